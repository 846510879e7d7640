#!/bin/sh
# Never finishes listing its encoders.
if [ "$2" = "-encoders" ]; then
  exec sleep 30
fi
exit 1
