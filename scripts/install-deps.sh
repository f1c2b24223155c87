#!/usr/bin/env bash
# Installs every package that building, running and testing the program needs,
# from Debian 12's archive. Safe to run again: packages already present are skipped.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # page retrieval and decoding
  libcurl4-openssl-dev libicu-dev
  # window and embedded browser
  qt6-base-dev qt6-webengine-dev libqt6webenginewidgets6 libqt6opengl6-dev libxcb1-dev
  fonts-noto-cjk
  # the audio of a saved song (remux, tags, cover)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev zlib1g-dev
  xvfb xauth x11-utils imagemagick
  # the notification test's own session bus
  dbus-daemon
  # a window manager that frames the window in the small-screen tests
  openbox
  # robustness checks, the tree's formatting and desktop metadata
  clang-14 libclang-rt-14-dev clang-format appstream desktop-file-utils
  # the Debian package and its man pages; the curl command line for bench_get
  dpkg-dev file lintian help2man curl
  # the peers that bench_get and bench_remux measure against
  wget2 aria2 ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
