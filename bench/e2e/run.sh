#!/usr/bin/env bash
# The window's benchmarks against one simulated TV in a private network
# namespace (needs root; skipped otherwise):
#   e2e_cast_start_bench  time from "Cast movie" to the TV receiving LOAD
#   e2e_cast_soak_bench   50 cast -> restart -> stop rounds leaving nothing behind
#   bench/e2e/run.sh BUILD_DIR
set -uo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; fi
build="$(cd "${1:?usage: bench/e2e/run.sh BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
sim="$build/tools/cast-receiver-sim/reelhome-cast-sim"
status=0
for name in e2e_cast_start_bench e2e_cast_soak_bench; do
  bench="$build/bench/e2e/$name"
  for f in "$bench" "$sim"; do
    [ -x "$f" ] || { echo "bench/e2e: $f is not built" >&2; exit 1; }
  done
  echo "-- $name"
  QT_QPA_PLATFORM=offscreen "$here/../../tests/netns/run-in-netns" \
    --sim-binary "$sim" --sim "Bench TV|Chromecast|0b0e0c0a5e5e4a11b2c3d4e5f6a7b8c9" -- "$bench"
  result=$?
  if [ $result -eq 77 ]; then
    echo "bench/e2e: skipped (private network namespaces need root)"
    exit 0
  fi
  [ $result -eq 0 ] || status=$result
done
exit $status
