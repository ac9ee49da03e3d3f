# shellcheck shell=bash
# Sourced by the scripts that install what they need from the system's apt archive (Debian,
# Ubuntu, or a system derived from them).

# as_root COMMAND...: runs COMMAND as root: directly, or through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: $* needs root: run this script as root" >&2
    return 1
  fi
}

# require_apt: stops, naming what to install by hand, where there is no apt-get and dpkg to
# install with: package names elsewhere are not Debian's, and guessing them helps nobody.
require_apt() {
  command -v apt-get >/dev/null && command -v dpkg >/dev/null && return 0
  cat >&2 <<'MESSAGE'
setup: this system has no apt-get and dpkg, so nothing can be installed for you. Install
with the system's own package manager a C++17 compiler, CMake (3.22 or newer), and the
development packages of FLTK (1.4, or 1.3 with its fluid), OpenGL and GLU; then build with
  cmake -S . -B build && cmake --build build
MESSAGE
  exit 1
}

# apt_update: apt-get update, once per run. apt_lists: makes sure apt knows the archive's
# packages (a fresh system may have no lists at all).
apt_updated=false
apt_update() {
  $apt_updated && return 0
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  apt_updated=true
}
apt_lists() {
  compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || apt_update
}

# installed PACKAGE: whether PACKAGE (of this machine's architecture, or of none) is
# installed.
installed() {
  # shellcheck disable=SC2016 # a dpkg-query format
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -qE "^installed ($(dpkg --print-architecture)|all)$"
}

# available PACKAGE: whether the archive offers PACKAGE (a real package, not only a name
# others provide).
available() {
  apt_lists
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null)
  [[ $policy == *$'\n  Candidate: '[^\(]* ]]
}

# install_missing [APT-OPTION...] PACKAGE...: installs those of the packages that are not
# installed yet, and does nothing (quickly and quietly) when all are. A name with an
# architecture (libfoo:arm64) asks for that one; without, this machine's (or an
# architecture-independent one): a cross-build's libfoo:arm64 is no use to a native build.
# Words that start with "-" go to apt-get install.
install_missing() {
  require_apt
  local options=() packages=() word
  for word in "$@"; do
    if [[ $word == -* ]]; then options+=("$word"); else packages+=("$word"); fi
  done
  # One query for all: dpkg-query fails on names it has never seen, which just count as
  # missing.
  local status installed missing=() package native
  native=$(dpkg --print-architecture)
  # shellcheck disable=SC2016 # a dpkg-query format
  status=$(dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture}\n' "${packages[@]}" 2>/dev/null || true)
  installed=" $(sed -n 's/^installed //p' <<<"$status" | tr '\n' ' ')"
  for package in "${packages[@]}"; do
    if [[ $package == *:* ]]; then
      [[ $installed == *" $package "* ]] || missing+=("$package")
    else
      [[ $installed == *" $package:$native "* || $installed == *" $package:all "* ]] || missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  apt_update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${options[@]}" "${missing[@]}"
}
