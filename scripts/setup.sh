#!/usr/bin/env bash
# Installs what armview needs to build, run and test, and only what is missing: quick and
# quiet when everything is there already. For Debian, Ubuntu and the systems derived from
# them (Raspberry Pi OS, say): it goes by what the system's archive offers, FLTK 1.4 where
# there is one, else 1.3, rather than by the system's name. As root, or as a user with sudo
# (it installs through sudo). Works with no locale and no display set.
# `setup.sh run` installs only what building and running armview need, without the packages
# those only recommend but for FLTK 1.4's libdecor plugin (scripts/run.sh).
# `setup.sh ARCH` (arm64, armhf) installs instead what cross-building for that
# Debian architecture on this machine needs, adding it to dpkg's (multiarch), and for the
# tests qemu to run what is built; on a machine of that architecture it is the same as none.
set -euo pipefail

# shellcheck source=scripts/install_missing.sh
. "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
require_apt

# The toolkit: the one installed, else the newest the archive has.
if installed libfltk1.4-dev; then
  fltk=libfltk1.4-dev
elif installed libfltk1.3-dev; then
  fltk=libfltk1.3-dev
elif available libfltk1.4-dev; then
  fltk=libfltk1.4-dev
elif available libfltk1.3-dev; then
  fltk=libfltk1.3-dev
else
  echo "setup: the archive has neither libfltk1.4-dev nor libfltk1.3-dev (on Ubuntu they are in universe: sudo add-apt-repository universe)" >&2
  exit 1
fi
# What building with the toolkit takes beyond its -dev package, which only recommends it:
# FLTK 1.3's CMake files name fluid (a missing one stops CMake), and FLTK 1.4's headers
# include Cairo's, which the build finds through pkg-config.
if [ "$fltk" = libfltk1.3-dev ]; then fltk_build=(fluid); else fltk_build=(pkg-config); fi

# A system that is neither Debian nor Ubuntu nor says it derives from them gets the same
# probing, and is told what it found.
# shellcheck source=/dev/null # the system's own
family=$(. /etc/os-release 2>/dev/null; echo " ${ID:-} ${ID_LIKE:-} ")
if [[ $family != *" debian "* && $family != *" ubuntu "* ]]; then
  # shellcheck source=/dev/null
  name=$(. /etc/os-release 2>/dev/null; echo "${PRETTY_NAME:-${ID:-an unnamed system}}")
  echo "setup: $name is not known to derive from Debian or Ubuntu; going by its archive, which has $fltk" >&2
fi

build=(build-essential cmake pkg-config git "$fltk" "${fltk_build[@]}" libgl-dev libglu1-mesa-dev)
packages=(
  "${build[@]}" libxtst-dev
  libgtest-dev libbenchmark-dev
  # an X server with GLX rendered by Mesa's llvmpipe, and the tools the tests drive it with
  # (x11-apps: xwd, for the package's test, which the suite runs too)
  xvfb xauth libgl1-mesa-dri mesa-utils x11-utils x11-apps xdotool imagemagick openbox procps
  # the benchmarks' driver (bench/bench.py), the test counts from CTest's reports
  # (scripts/junit.py) and the copies of the project's home (tools/home.py)
  python3
  # install check, memory checks
  desktop-file-utils appstream man-db valgrind
  # winget's manifests: a scratch .msi to read them from, validated against winget's schemas
  wixl msitools python3-yaml python3-jsonschema
  # the release's signatures (scripts/openpgp.sh); Debian 13's gnupg no longer brings gpgv
  gnupg gpgv
)

install_options=()
arch=''
case "${1:-}" in
run)
  # Mesa's drivers draw where the machine has no GL of its own (a virtual screen, say).
  packages=(build-essential cmake "${fltk_build[@]}" "$fltk" libgl-dev libglu1-mesa-dev libgl1-mesa-dri)
  # FLTK 1.4's Wayland windows get their title bar from a libdecor plugin, which its
  # libraries only recommend: without it there is nothing to move or close the window by.
  [ "$fltk" = libfltk1.4-dev ] && packages+=(libdecor-0-plugin-1-gtk)
  install_options=(--no-install-recommends)
  arch=${2:-}
  ;;
*) arch=${1:-} ;;
esac

if [ ${#install_options[@]} -eq 0 ]; then
  # The fuzzing compiler: the release's own clang, with its fuzzer and sanitizer runtime,
  # which newer releases package apart (libclang-rt-N-dev).
  # shellcheck disable=SC2016 # a dpkg-query format
  clang=$({ dpkg-query -W -f='${db:Status-Status} ${Package}\n' 'clang-[0-9]*' 2>/dev/null || true; } |
    sed -n 's/^installed \(clang-[0-9]*\)$/\1/p' | sort -V | tail -n 1)
  if [ -z "$clang" ]; then
    apt_lists
    clang=$({ apt-cache depends clang 2>/dev/null || true; } | sed -n 's/^ *Depends: \(clang-[0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  [ -n "$clang" ] || clang=clang
  packages+=("$clang")
  available "libclang-rt-${clang#clang-}-dev" && packages+=("libclang-rt-${clang#clang-}-dev")
  if [ "$fltk" = libfltk1.4-dev ]; then
    # A Wayland compositor for FLTK 1.4's Wayland tests, nested in the X server; the title
    # bar of its Wayland windows comes from a libdecor plugin, which the toolkit's libraries
    # only recommend (the Wayland tests click its close button; run.sh installs without
    # recommends); X-Resource tells them which clients the X server has.
    packages+=(weston libdecor-0-plugin-1-gtk libxres-dev)
  fi
fi

native=$(dpkg --print-architecture)
add_arch=false
if [ -n "$arch" ] && [ "$arch" != "$native" ]; then
  # Tools of this machine, the libraries to link of the other.
  packages=(build-essential cmake pkg-config git dpkg-dev "crossbuild-essential-$arch"
    "$fltk:$arch" "libgl-dev:$arch" "libglu1-mesa-dev:$arch")
  packages+=("libxtst-dev:$arch" "libgtest-dev:$arch" "libgl1-mesa-dri:$arch" qemu-user
    xvfb xauth libgl1-mesa-dri mesa-utils x11-utils)
  # FLTK 1.4's Wayland windows get their title bar from a libdecor plugin, which the
  # libraries only recommend (the Wayland tests click its close button); X-Resource as above.
  if [ "$fltk" = libfltk1.4-dev ]; then packages+=("libdecor-0-plugin-1-gtk:$arch" "libxres-dev:$arch"); fi
  dpkg --print-foreign-architectures | grep -qx "$arch" || add_arch=true
  # What the libraries of ARCH only recommend would not be used here.
  install_options=(--no-install-recommends)
fi

$add_arch && as_root dpkg --add-architecture "$arch"
install_missing "${install_options[@]}" "${packages[@]}"
