#!/bin/sh
# Setup Reelhome: installs what Reelhome needs from the system when it is
# missing. FFmpeg (ffmpeg and ffprobe) converts the movies a TV cannot play as
# they are; on Linux, avahi-daemon is how Reelhome finds the TVs.
#
# Double-click it on a Mac, or run it in a terminal on Linux:
#   sh "Setup Reelhome.command"
# Neither it nor Reelhome is signed by an Apple developer, so macOS 15 and
# later refuse the first double-click of each. Then click Done, open System
# Settings → Privacy & Security, click Open Anyway beside its name at the
# bottom, and confirm with your password; it opens from then on.
# It asks before it installs or starts anything and changes nothing when all
# is in place.

set -u
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0; fi

system=$(uname -s)

# Programs a user's search path may lack: Homebrew's on a Mac (a double-click
# runs this without the user's shell set-up), the administrator's on Linux.
case "$system" in
  Darwin) system_path=/opt/homebrew/bin:/usr/local/bin ;;
  *) system_path=/usr/sbin:/sbin ;;
esac
system_path=${REELHOME_SETUP_SYSTEM_PATH-$system_path}
if [ -n "$system_path" ]; then
  PATH="$PATH:$system_path"
fi

say() {
  printf '%s\n' "$*"
}

# A Terminal window opened by a double-click may close as soon as the script
# ends; keep it until the user has read the outcome.
finish() {
  if [ "$system" = Darwin ] && [ -t 0 ]; then
    printf '\nPress Return to close this window.'
    read -r _ || true
  fi
  exit "$1"
}

fail() {
  printf '\nSetup stopped: %s\n' "$*" >&2
  finish 1
}

ask() {
  printf '%s [y/N] ' "$1"
  answer=
  read -r answer || answer=
  case "$answer" in
    [yY]*) return 0 ;;
  esac
  return 1
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    fail "installing needs administrator rights, and sudo is not available. Run this script as root."
  fi
}

ffmpeg_ready() {
  command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1
}

report_ffmpeg() {
  if ffmpeg_ready; then
    say "FFmpeg is ready: $(command -v ffmpeg)"
  else
    fail "FFmpeg is not ready: ffmpeg or ffprobe cannot be found."
  fi
}

# Control-click → Open no longer gets past Gatekeeper on macOS 15; the
# Privacy & Security pane does.
first_open_advice() {
  say ""
  say "The first time you open Reelhome, macOS may say that it cannot check it for malicious software."
  say "Click Done, then open System Settings → Privacy & Security, scroll down and click Open Anyway"
  say "beside the message about Reelhome, and confirm. After that Reelhome opens with a double-click."
}

setup_macos() {
  if ffmpeg_ready; then
    report_ffmpeg
    first_open_advice
    return
  fi
  brew=$(command -v brew) ||
    fail "FFmpeg is not installed, and Homebrew, which installs it, is not installed either. Install Homebrew from https://brew.sh, then run this script again."
  say "FFmpeg is not installed. Reelhome needs it to play movies that the TV cannot play as they are."
  ask "Install FFmpeg with Homebrew now?" ||
    fail "nothing was installed, so FFmpeg is not ready. Run this script again to install it."
  "$brew" install ffmpeg || fail "Homebrew could not install FFmpeg (see its messages above)."
  report_ffmpeg
  first_open_advice
}

setup_linux() {
  if command -v apt-get >/dev/null 2>&1; then
    manager=apt-get ffmpeg_package=ffmpeg avahi_package=avahi-daemon
  elif command -v dnf >/dev/null 2>&1; then
    manager=dnf ffmpeg_package=ffmpeg avahi_package=avahi
  elif command -v pacman >/dev/null 2>&1; then
    manager=pacman ffmpeg_package=ffmpeg avahi_package=avahi
  else
    manager='' ffmpeg_package=ffmpeg avahi_package=avahi-daemon
  fi

  packages=
  if ! ffmpeg_ready; then
    say "FFmpeg is not installed. Reelhome needs it to play movies that the TV cannot play as they are."
    packages=$ffmpeg_package
  fi
  if ! command -v avahi-daemon >/dev/null 2>&1; then
    say "avahi-daemon is not installed. Reelhome finds TVs through it."
    packages="${packages:+$packages }$avahi_package"
  fi

  if [ -n "$packages" ]; then
    [ -n "$manager" ] ||
      fail "no package manager that this script knows (apt-get, dnf or pacman) was found. Install FFmpeg and avahi-daemon with your system's own tools."
    ask "Install $packages with $manager now? (It may ask for your password.)" ||
      fail "nothing was installed. Run this script again to install $packages."
    # The package names are single words, split apart on purpose.
    # shellcheck disable=SC2086
    case "$manager" in
      apt-get)
        as_root apt-get update && as_root apt-get install -y $packages ;;
      dnf)
        as_root dnf install -y $packages ;;
      pacman)
        as_root pacman -S --needed --noconfirm $packages ;;
    esac || {
      if [ "$manager" = dnf ]; then
        fail "dnf could not install $packages (see its messages above). On Fedora, FFmpeg comes from RPM Fusion: https://rpmfusion.org"
      fi
      fail "$manager could not install $packages (see its messages above)."
    }
  fi

  command -v avahi-daemon >/dev/null 2>&1 || fail "avahi-daemon cannot be found after installing it."
  if avahi-daemon --check >/dev/null 2>&1; then
    say "avahi-daemon is running."
  else
    say "avahi-daemon is not running, so Reelhome cannot find any TV."
    command -v systemctl >/dev/null 2>&1 ||
      fail "systemctl is not available here. Start avahi-daemon with your system's service manager."
    ask "Start avahi-daemon now and at every start of this computer?" ||
      fail "avahi-daemon was not started. Run this script again to start it."
    as_root systemctl enable --now avahi-daemon ||
      fail "avahi-daemon could not be started (see the messages above)."
    avahi-daemon --check >/dev/null 2>&1 || fail "avahi-daemon was started but is not running."
    say "avahi-daemon is running."
  fi
  report_ffmpeg
}

case "$system" in
  Darwin) setup_macos ;;
  Linux) setup_linux ;;
  *) fail "this script knows macOS and Linux, not $system. Install FFmpeg with your system's own tools." ;;
esac
say "Reelhome is ready to use."
finish 0
