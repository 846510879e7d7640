#!/bin/sh
# Offers the VideoToolbox encoder but exits with an error status from the
# listing. As a conversion it records its arguments and is ready at once.
if [ "$2" = "-encoders" ]; then
  echo " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)"
  exit 1
fi
printf '%s\n' "$@" > "$FAKE_ARGS_FILE"
for playlist; do :; done
printf 'ts' > "$(dirname "$playlist")/segment-000000.ts"
printf '#EXTM3U\n' > "$playlist"
exec sleep 30
