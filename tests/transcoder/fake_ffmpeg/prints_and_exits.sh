#!/bin/sh
# Writes the bytes of $FAKE_STDERR_FILE to its error output and exits
# without producing a stream.
if [ "$2" = "-encoders" ]; then
  echo " V....D libx264              libx264 H.264 / AVC"
  exit 0
fi
cat "$FAKE_STDERR_FILE" >&2
exit 1
