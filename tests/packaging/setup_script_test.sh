#!/usr/bin/env bash
# What the setup script would run on each platform, with and without FFmpeg
# and avahi-daemon, seen through stub commands on a search path of their own:
# nothing is installed or started.
#   setup_script_test.sh SCRIPT
set -uo pipefail

script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# make_stub NAME BODY: a program in the stub folder that records how it was
# called and then runs BODY.
make_stub() {
  printf '#!/bin/sh\necho "%s $*" >> "$STUB_LOG"\n%s\n' "$1" "$2" > "$stubs/$1"
  chmod +x "$stubs/$1"
}

# A package manager stub "installs" a package by leaving stubs of its programs.
install_body='for p in "$@"; do case "$p" in
  ffmpeg) for b in ffmpeg ffprobe; do printf "#!/bin/sh\n" > "$STUB_DIR/$b"; /bin/chmod +x "$STUB_DIR/$b"; done ;;
  avahi|avahi-daemon) /bin/cp "$STUB_DIR/.avahi-daemon" "$STUB_DIR/avahi-daemon" ;;
esac; done
[ ! -e "$STUB_DIR/.install-fails" ] || exit 100'

# run_case NAME SYSTEM "SETUP" ANSWERS EXPECTED_STATUS "EXPECTED_LOG" "EXPECTED_OUTPUT"
# SETUP names what is present: ffmpeg, brew, apt-get, dnf, pacman, avahi,
# avahi-running, root, install-fails, no-systemctl.
run_case() {
  local name="$1" system="$2" setup="$3" answers="$4" want_status="$5" want_log="$6" want_text="$7"
  stubs="$work/$name"
  mkdir -p "$stubs"
  : > "$stubs/.log"
  make_stub uname "echo $system"
  local uid=1000
  [[ " $setup " != *" root "* ]] || uid=0
  # uname and id are helpers, not decisions: keep them out of the log.
  printf '#!/bin/sh\necho %s\n' "$system" > "$stubs/uname"
  printf '#!/bin/sh\necho %s\n' "$uid" > "$stubs/id"
  chmod +x "$stubs/uname" "$stubs/id"
  make_stub sudo '"$@"'
  printf '#!/bin/sh\n[ "$1" != --check ] || [ -e "$STUB_DIR/.avahi-running" ]\n' > "$stubs/.avahi-daemon"
  chmod +x "$stubs/.avahi-daemon"
  [[ " $setup " != *" no-systemctl "* ]] &&
    make_stub systemctl '[ "$1 $2" != "enable --now" ] || : > "$STUB_DIR/.avahi-running"'
  for item in $setup; do
    case "$item" in
      ffmpeg) printf '#!/bin/sh\n' > "$stubs/ffmpeg"; printf '#!/bin/sh\n' > "$stubs/ffprobe"
              chmod +x "$stubs/ffmpeg" "$stubs/ffprobe" ;;
      brew) make_stub brew "shift; $install_body" ;;
      apt-get) make_stub apt-get "[ \"\$1\" = install ] || exit 0; shift 2; $install_body" ;;
      dnf) make_stub dnf "shift 2; $install_body" ;;
      pacman) make_stub pacman "shift 3; $install_body" ;;
      avahi) cp "$stubs/.avahi-daemon" "$stubs/avahi-daemon" ;;
      avahi-running) : > "$stubs/.avahi-running" ;;
      install-fails) : > "$stubs/.install-fails" ;;
    esac
  done

  local output status
  output=$(printf '%b' "$answers" | env -i PATH="$stubs" STUB_LOG="$stubs/.log" STUB_DIR="$stubs" \
           REELHOME_SETUP_SYSTEM_PATH= /bin/sh "$script" 2>&1)
  status=$?
  local log
  log=$(cat "$stubs/.log")
  local ok=1
  [ "$status" = "$want_status" ] || ok=0
  [ "$log" = "$(printf '%b' "$want_log")" ] || ok=0
  [ -z "$want_text" ] || [[ "$output" == *"$want_text"* ]] || ok=0
  if [ "$ok" = 1 ]; then
    echo "ok   $name"
  else
    failures=$((failures + 1))
    printf 'FAIL %s\n  status %s (want %s)\n  ran:\n%s\n  want:\n%b\n  output:\n%s\n' \
      "$name" "$status" "$want_status" "$log" "$want_log" "$output"
  fi
}

# name                 system  present                         answers  status  commands run                      says
run_case mac-ready     Darwin "ffmpeg brew"                    ""       0 "" "FFmpeg is ready"
run_case mac-install   Darwin "brew"                           "y\n"    0 "brew install ffmpeg" "FFmpeg is ready"
run_case mac-first-open Darwin "ffmpeg brew"                    ""       0 "" "Privacy & Security, scroll down and click Open Anyway"
run_case mac-declined  Darwin "brew"                           "n\n"    1 "" "FFmpeg is not ready"
run_case mac-no-brew   Darwin ""                               "y\n"    1 "" "https://brew.sh"
run_case mac-fails     Darwin "brew install-fails"             "y\n"    1 "brew install ffmpeg" "Homebrew could not install FFmpeg"
run_case linux-ready   Linux  "ffmpeg apt-get avahi avahi-running" "" 0 "" "FFmpeg is ready"
run_case apt-all       Linux  "apt-get"                        "y\ny\n" 0 \
  "sudo apt-get update\napt-get update\nsudo apt-get install -y ffmpeg avahi-daemon\napt-get install -y ffmpeg avahi-daemon\nsudo systemctl enable --now avahi-daemon\nsystemctl enable --now avahi-daemon" \
  "FFmpeg is ready"
run_case apt-as-root   Linux  "apt-get avahi avahi-running root" "y\n" 0 \
  "apt-get update\napt-get install -y ffmpeg" "FFmpeg is ready"
run_case dnf-stopped   Linux  "dnf avahi"                      "y\ny\n" 0 \
  "sudo dnf install -y ffmpeg\ndnf install -y ffmpeg\nsudo systemctl enable --now avahi-daemon\nsystemctl enable --now avahi-daemon" \
  "avahi-daemon is running"
run_case pacman-avahi  Linux  "pacman ffmpeg"                  "y\ny\n" 0 \
  "sudo pacman -S --needed --noconfirm avahi\npacman -S --needed --noconfirm avahi\nsudo systemctl enable --now avahi-daemon\nsystemctl enable --now avahi-daemon" \
  "FFmpeg is ready"
run_case only-start    Linux  "apt-get ffmpeg avahi"           "y\n"    0 \
  "sudo systemctl enable --now avahi-daemon\nsystemctl enable --now avahi-daemon" "avahi-daemon is running"
run_case linux-declined Linux "apt-get avahi avahi-running"    "n\n"    1 "" "nothing was installed"
run_case no-answer     Linux  "apt-get avahi avahi-running"    ""       1 "" "nothing was installed"
run_case apt-fails     Linux  "apt-get avahi avahi-running install-fails" "y\n" 1 \
  "sudo apt-get update\napt-get update\nsudo apt-get install -y ffmpeg\napt-get install -y ffmpeg" "apt-get could not install ffmpeg"
run_case dnf-fails     Linux  "dnf avahi avahi-running install-fails" "y\n" 1 \
  "sudo dnf install -y ffmpeg\ndnf install -y ffmpeg" "rpmfusion.org"
run_case no-manager    Linux  "avahi avahi-running"            "y\n"    1 "" "no package manager"
run_case no-systemctl  Linux  "apt-get ffmpeg avahi no-systemctl" "y\n" 1 "" "service manager"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
