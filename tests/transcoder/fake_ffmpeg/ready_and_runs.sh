#!/bin/sh
# Makes a playable stream at once and then keeps converting.
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
for playlist; do :; done
printf 'ts' > "$(dirname "$playlist")/segment-000000.ts"
printf '#EXTM3U\n' > "$playlist"
: > "$FAKE_PID_DIR/$$"
exec sleep 60
