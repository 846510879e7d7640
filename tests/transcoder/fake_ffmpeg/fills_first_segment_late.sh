#!/bin/sh
# Writes the playlist next to an empty first segment, and the segment's
# bytes only a second later.
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
for playlist; do :; done
segment="$(dirname "$playlist")/segment-000000.ts"
: > "$segment"
printf '#EXTM3U\n' > "$playlist"
sleep 1
printf 'ts' > "$segment"
exec sleep 30
