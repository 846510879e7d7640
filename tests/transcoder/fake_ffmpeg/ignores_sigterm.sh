#!/bin/sh
# Ready at once, then deaf to SIGTERM: only SIGKILL ends it.
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
trap '' TERM
for playlist; do :; done
printf 'ts' > "$(dirname "$playlist")/segment-000000.ts"
printf '#EXTM3U\n' > "$playlist"
: > "$FAKE_PID_DIR/$$"
while :; do sleep 0.2; done
