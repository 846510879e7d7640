#!/usr/bin/env bash
# Every developer-facing program answers --help with its usage on standard
# output and status 0, without starting any work.
#   tests/tools/help_test.sh SOURCE_DIR SIMULATOR_BINARY
set -uo pipefail
source_dir="${1:?usage: help_test.sh SOURCE_DIR SIMULATOR_BINARY}"
simulator="${2:?usage: help_test.sh SOURCE_DIR SIMULATOR_BINARY}"

programs=(
  "$simulator"
  "$source_dir/scripts/dev"
  "$source_dir/Setup Reelhome.command"
  "$source_dir/tools/try-with-simulator"
  "$source_dir/tests/netns/run-in-netns"
  "$source_dir/bench/run-all"
  "$source_dir/fuzz/run-all"
  "$source_dir/tests/app/window_screenshot.sh"
  "$source_dir/tests/e2e/playing_screenshot.sh"
)
for script in "$source_dir"/bench/*/run.sh; do programs+=("$script"); done

failures=0
for program in "${programs[@]}"; do
  for flag in --help -h; do
    output="$("$program" "$flag" 2>&1 >/dev/null)"
    [ -z "$output" ] || { echo "FAIL: $program $flag wrote to standard error: $output"; failures=$((failures + 1)); }
    output="$("$program" "$flag" 2>/dev/null)"
    status=$?
    if [ $status -ne 0 ]; then
      echo "FAIL: $program $flag ended with status $status"; failures=$((failures + 1))
    elif ! grep -q "${program##*/}" <<<"$output"; then
      echo "FAIL: $program $flag printed no usage naming the program:"; echo "$output"; failures=$((failures + 1))
    fi
  done
done
[ $failures -eq 0 ] && echo "all ${#programs[@]} programs print their usage"
exit $((failures > 0))
