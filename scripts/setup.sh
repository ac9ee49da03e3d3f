#!/usr/bin/env bash
# Installs what armview needs to build, run and test on Debian 12 (FLTK 1.3) or Debian 13
# (FLTK 1.4), and only what is missing: quick and quiet when everything is there already.
# Run as root, or as a user with sudo (it installs through sudo). Works with no locale and no
# display set. `setup.sh run` installs only what building and running armview need, without
# the packages those only recommend (scripts/run.sh).
# `setup.sh [build] ARCH` (arm64, armhf) installs instead what cross-building for that
# Debian architecture on this machine needs, adding it to dpkg's (multiarch), and for the
# tests qemu to run what is built; on a machine of that architecture it is the same as none.
set -euo pipefail

. /etc/os-release
# What building with the toolkit takes beyond its -dev package, which only recommends it:
# FLTK 1.3's CMake files name fluid (a missing one stops CMake), and FLTK 1.4's headers
# include Cairo's, which the build finds through pkg-config.
case "${VERSION_CODENAME:-}" in
bookworm) fltk=libfltk1.3-dev fltk_build=(fluid) clang=(clang-14 libclang-rt-14-dev) ;;
*) fltk=libfltk1.4-dev fltk_build=(pkg-config) clang=(clang-19 libclang-rt-19-dev) ;;
esac
[ "${VERSION_CODENAME:-}" = bookworm ] || [ "${VERSION_CODENAME:-}" = trixie ] ||
  echo "setup: Debian 12 (bookworm) or 13 (trixie) expected, found ${PRETTY_NAME:-unknown}; trying Debian 13's packages" >&2

# `setup.sh build` installs only what building the program needs (scripts/package.sh).
build=(build-essential cmake pkg-config git "$fltk" libgl-dev libglu1-mesa-dev)
packages=(
  "${build[@]}" libxtst-dev
  libgtest-dev libbenchmark-dev
  # an X server with GLX rendered by Mesa's llvmpipe, a Wayland compositor nested in it,
  # and the tools the tests drive them with
  xvfb xauth libgl1-mesa-dri mesa-utils x11-utils xdotool imagemagick openbox
  weston procps
  # the benchmarks' driver (bench/bench.py)
  python3
  # install check, memory checks, sanitizer and fuzz builds
  desktop-file-utils appstream man-db valgrind "${clang[@]}"
)

# FLTK 1.4's Wayland windows get their title bar from a libdecor plugin, which the toolkit's
# libraries only recommend (the Wayland tests click its close button; run.sh installs
# without recommends).
[ "$fltk" = libfltk1.4-dev ] && packages+=(libdecor-0-plugin-1-gtk)

only_build=false
install_options=()
if [ "${1:-}" = build ]; then
  only_build=true
  shift
  packages=("${build[@]}")
elif [ "${1:-}" = run ]; then
  shift
  # Mesa's drivers draw where the machine has no GL of its own (a virtual screen, say).
  packages=(build-essential cmake "${fltk_build[@]}" "$fltk" libgl-dev libglu1-mesa-dev libgl1-mesa-dri)
  install_options=(--no-install-recommends)
fi

arch=${1:-}
native=$(dpkg --print-architecture)
add_arch=false
if [ -n "$arch" ] && [ "$arch" != "$native" ]; then
  # Tools of this machine, the libraries to link (and for dpkg-shlibdeps) of the other.
  packages=(build-essential cmake pkg-config git dpkg-dev "crossbuild-essential-$arch"
    "$fltk:$arch" "libgl-dev:$arch" "libglu1-mesa-dev:$arch")
  $only_build || packages+=("libxtst-dev:$arch" "libgtest-dev:$arch" "libgl1-mesa-dri:$arch" qemu-user
    xvfb xauth libgl1-mesa-dri mesa-utils x11-utils)
  # FLTK 1.4's Wayland windows get their title bar from a libdecor plugin, which the
  # libraries only recommend (the Wayland tests click its close button).
  if ! $only_build && [ "$fltk" = libfltk1.4-dev ]; then packages+=("libdecor-0-plugin-1-gtk:$arch"); fi
  dpkg --print-foreign-architectures | grep -qx "$arch" || add_arch=true
  # What the libraries of ARCH only recommend would not be used here.
  install_options=(--no-install-recommends)
fi

# shellcheck source=scripts/install_missing.sh
. "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
$add_arch && as_root dpkg --add-architecture "$arch"
install_missing "${install_options[@]}" "${packages[@]}"
