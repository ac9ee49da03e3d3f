#!/usr/bin/env bash
# Installs what armview needs to build, run and test on Debian 12, and only what is missing:
# quick and quiet when everything is there already. Run as root (or with sudo available).
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  libfltk1.3-dev libgl-dev libglu1-mesa-dev libxtst-dev
  libgtest-dev libbenchmark-dev
  # an X server with GLX rendered by Mesa's llvmpipe, and the tools the tests drive it with
  xvfb xauth libgl1-mesa-dri mesa-utils x11-utils xdotool imagemagick openbox
  # install check, memory checks, sanitizer and fuzz builds
  desktop-file-utils valgrind clang-14 libclang-rt-14-dev
)

# One query for all: dpkg-query fails on names it has never seen, which just count as missing.
status=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
installed=" $(sed -n 's/^installed //p' <<<"$status" | tr '\n' ' ')"
missing=()
for package in "${packages[@]}"; do
  [[ $installed == *" $package "* ]] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing packages (${missing[*]}) and not root: run this script as root" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q "${missing[@]}"
