#!/bin/sh
# Runs the window capture program on a private Xvfb display and checks that
# the close left no temporary folder behind. Exit 77 = skipped.
#   tests/app/window_screenshot.sh SHOT_PROGRAM OUTPUT.png
set -u
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; fi
shot_program="$1"
output="$2"
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed"; exit 77; }
command -v import >/dev/null 2>&1 || { echo "ImageMagick's import is not installed"; exit 77; }

work="$(mktemp -d "${TMPDIR:-/tmp}/reelhome-shot-XXXXXX")"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd lets Xvfb pick a free display number itself.
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

mkdir "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$(cat "$work/display")" TMPDIR="$work/tmp" QT_QPA_PLATFORM=xcb "$shot_program" "$output"
status=$?
[ $status -eq 0 ] || { echo "the window program ended with status $status"; exit 1; }
[ -s "$output" ] || { echo "no picture written"; exit 1; }
leftovers="$(ls "$work/tmp" | grep '^reelhome-')"
[ -z "$leftovers" ] || { echo "left behind after close: $leftovers"; exit 1; }
echo "window captured in $output"
