#!/usr/bin/env bash
# Installs the Debian packages that are missing, skipping those already present.
#   deps.sh play   what building the game (release, no tests) and playing it need
#   deps.sh        that and everything the tests, the benchmarks and the fuzzers need
set -euo pipefail
play=(
  g++ cmake ninja-build pkg-config
  zlib1g-dev libminizip-dev libjpeg62-turbo-dev libvorbis-dev libsdl2-dev libfluidsynth-dev
  python3 python3-pil fonts-dejavu-core
  timgm6mb-soundfont
)
develop=(
  build-essential
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  libpixman-1-dev libmpg123-dev
  lame twolame mpg123
  sox vorbis-tools
  zip unzip imagemagick
  libjpeg-turbo-progs libsdl2-image-dev
  xvfb xauth xdotool openbox python3-xlib x11-utils xserver-xorg-video-dummy
  python3-numpy
  midicsv
)
case "${1:-all}" in
  play) packages=("${play[@]}") ;;
  all) packages=("${play[@]}" "${develop[@]}") ;;
  *) echo "usage: $0 [play]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
