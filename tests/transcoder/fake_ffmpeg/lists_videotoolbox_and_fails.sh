#!/bin/sh
# Offers the VideoToolbox encoder but exits with an error status from the
# listing. Its one-second trial encode records its arguments in
# FAKE_TRIAL_ARGS_FILE (when set) and fails when FAKE_TRIAL_FAILS is set. As
# a conversion it records its arguments and is ready at once.
if [ "$2" = "-encoders" ]; then
  echo " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)"
  exit 1
fi
for arg; do
  if [ "$arg" = "testsrc2=s=1280x720:r=25:d=1" ]; then
    [ -z "$FAKE_TRIAL_ARGS_FILE" ] || printf '%s\n' "$@" > "$FAKE_TRIAL_ARGS_FILE"
    [ -z "$FAKE_TRIAL_FAILS" ]
    exit
  fi
done
printf '%s\n' "$@" > "$FAKE_ARGS_FILE"
for playlist; do :; done
printf 'ts' > "$(dirname "$playlist")/segment-000000.ts"
printf '#EXTM3U\n' > "$playlist"
exec sleep 30
