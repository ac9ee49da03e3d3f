# shellcheck shell=bash
# Sourced by the scripts that install what they need from Debian's archive.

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

# install_missing [APT-OPTION...] PACKAGE...: installs those of the packages that are not
# installed yet, and does nothing (quickly and quietly) when all are. A name with an
# architecture (libfoo:arm64) asks for that one; without, this machine's (or an
# architecture-independent one): a cross-build's libfoo:arm64 is no use to a native build.
# Words that start with "-" go to apt-get install.
install_missing() {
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
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${options[@]}" "${missing[@]}"
}
