#!/usr/bin/env bash
# The window while it plays, on a private Xvfb display, casting to a simulated
# TV in a private network (needs root).
#   tests/e2e/playing_screenshot.sh BUILD_DIR OUTPUT.png
set -euo pipefail
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; fi
build="$(cd "${1:?usage: playing_screenshot.sh BUILD_DIR OUTPUT.png}" && pwd)"
output="$(realpath -m "${2:?usage: playing_screenshot.sh BUILD_DIR OUTPUT.png}")"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/e2e-shot-XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }

mkdir -m 700 "$work/runtime"
# The display's socket file under /tmp/.X11-unix is reachable from inside
# the network namespace.
DISPLAY=":$(cat "$work/display")" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  "$here/../netns/run-in-netns" \
  --sim-binary "$build/tools/cast-receiver-sim/reelhome-cast-sim" \
  --sim "Living Room|Chromecast Ultra|5f0c1d2e3a4b4c5d8e9f00112233bb01" \
  --sim "bedroom||5f0c1d2e3a4b4c5d8e9f00112233bb02" \
  -- "$build/tests/e2e/e2e_playing_shot" "$output"
echo "saved $output"
