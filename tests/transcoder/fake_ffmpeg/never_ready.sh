#!/bin/sh
# Runs without ever writing a stream.
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
: > "$FAKE_PID_DIR/$$"
exec sleep 30
