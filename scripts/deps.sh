#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the game need, skipping those already present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  zlib1g-dev libminizip-dev libjpeg62-turbo-dev libvorbis-dev libsdl2-dev
  libpixman-1-dev libmpg123-dev
  lame twolame mpg123
  sox vorbis-tools
  zip unzip python3 python3-pil imagemagick
  libjpeg-turbo-progs libsdl2-image-dev
  xvfb xauth xdotool
  fonts-dejavu-core
  python3-numpy
  libfluidsynth-dev timgm6mb-soundfont midicsv
)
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
