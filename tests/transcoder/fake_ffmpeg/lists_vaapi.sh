#!/bin/sh
# Offers the VA-API encoder. Its one-second trial encode records its
# arguments and fails when FAKE_TRIAL_FAILS is set.
if [ "$2" = "-encoders" ]; then
  echo " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)"
  exit 0
fi
printf '%s\n' "$@" > "$FAKE_ARGS_FILE"
[ -z "$FAKE_TRIAL_FAILS" ]
