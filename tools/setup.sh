#!/usr/bin/env bash
# Installs the Debian packages that building and testing Vexil need.
# Idempotent: packages already present are skipped, and apt is not touched
# when nothing is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev mold
  clang-format
  libasound2-dev libjack-jackd2-dev jackd2
  qt6-base-dev fonts-dejavu-core
  # The window on an X display (XWayland included), and a virtual display for the screenshot.
  qt6-qpa-plugins xvfb
  clang libclang-rt-14-dev
  libsndfile1-dev
  libfluidsynth-dev
  librubberband-dev libaubio-dev
  midicsv
  # The resampler benchmark's reference only; the program never links it.
  libsamplerate0-dev
  # MP3 mixdowns; the tests decode them back with FFmpeg's libraries.
  libmp3lame-dev
  libavcodec-dev libavformat-dev
  # Reading and decoding media files in the system filter graph.
  libswresample-dev libavutil-dev
  # The music font is made at build time from Emmentaler with fontTools.
  lilypond-fonts python3-fonttools
  # The hyphenation library's word lists are made at build time from the US
  # English word list and patterns with libhyphen.
  libhyphen-dev hyphen-en-us wamerican
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
