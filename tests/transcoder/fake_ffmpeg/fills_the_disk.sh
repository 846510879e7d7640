#!/bin/sh
# A conversion that writes a 1 MiB segment every 0.3 s until it is ended or
# the disk is full.
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
for playlist; do :; done
dir="$(dirname "$playlist")"
: > "$FAKE_PID_DIR/$$"
n=0
while head -c 1048576 /dev/zero > "$dir/segment-$(printf %06d $n).ts"; do
  printf '#EXTM3U\n' > "$playlist"
  n=$((n + 1))
  sleep 0.3
done
exit 1
