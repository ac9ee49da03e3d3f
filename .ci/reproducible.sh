#!/usr/bin/env bash
# Builds the shipped files again and compares them byte for byte with another build:
#   .ci/reproducible.sh deb RELEASE[:ARCH] [DEB]  the Debian package of RELEASE (bookworm, trixie,
#                                                 jammy, noble, resolute), for ARCH (arm64:
#                                                 cross-built) or this machine's
#   .ci/reproducible.sh windows [EXE SETUP ZIP MSI]
#                                                 armview.exe, its installer, its zip and its
#                                                 Windows Installer package
# Given the files of a first build (as .ci/run gives those of .ci/package-check.sh and of its
# Windows leg), it makes one build more; given none, it makes both. The two builds differ in
# all that must not matter: each runs in a fresh root of its release (Debian 13 for Windows),
# from a clone of this commit, at another time, and:
#                first                                second
#   folder       /src/armview (package-check),        "/var/tmp/else where/a deeper/tree"
#                /root/armview (Windows)
#   user         root                                 an ordinary user, installing through sudo
#   host name    this machine's                       elsewhere-builder (its own UTS namespace)
#   locale       none (C)                             et_EE.UTF-8 (its own collation)
#   time zone    Etc/GMT+12                           Etc/GMT-14
#   processors   every one                            one (taskset)
#   umask        022                                  077
# The umask is varied around the scripts, which set their own (022) on purpose: the files'
# modes are the package's, not the builder's.
# The zones are written in POSIX form (<-12>12, <+14>-14), which needs no tzdata in the root.
# Where files differ, diffoscope (installed then, in the second root) says how, and the
# script fails. Run as root. ARMVIEW_CI_ROOTS: the folder for the roots (default
# /tmp/repro-roots); ARMVIEW_REPRO_CPU: the second build's processor (default the first this
# may run on); FLTK_SOURCE as for scripts/package-windows.sh.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/debian-root.sh
. "$repo/.ci/debian-root.sh"

usage() {
  echo "usage: $0 deb RELEASE[:ARCH] [DEB] | $0 windows [EXE SETUP ZIP MSI]" >&2
  exit 2
}
kind=${1:-}
case $kind in
deb)
  [ $# -eq 2 ] || [ $# -eq 3 ] || usage
  release=${2%%:*}
  arch=${2#"$release"}
  arch=${arch#:}
  names=(package)
  given=("${@:3}")
  ;;
windows)
  [ $# -eq 1 ] || [ $# -eq 5 ] || usage
  release=trixie
  arch=''
  names=(armview.exe setup.exe zip msi)
  given=("${@:2}")
  ;;
*) usage ;;
esac

roots=${ARMVIEW_CI_ROOTS:-/tmp/repro-roots}
# The one processor of the second build: ARMVIEW_REPRO_CPU, or the first this may use.
cpu=${ARMVIEW_REPRO_CPU:-$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')}
mkdir -p "$roots"
work=$(mktemp -d "$roots/reproducible-$kind.XXXXXX")
start=$SECONDS
say() { echo "reproducible: [$((SECONDS - start)) s] $*"; }
fail() {
  echo "reproducible: FAIL: $*" >&2
  exit 1
}
cleanup() {
  local status=$? r
  set +e
  for r in "$work"/root-*; do release_root_cleanup "$r"; done
  if [ $status -eq 0 ]; then
    rm -rf "$work"
  else
    echo "reproducible: the builds' files and logs are in $work" >&2
  fi
}
trap cleanup EXIT

commit=$(git -C "$repo" rev-parse HEAD)
fltk_source=${FLTK_SOURCE:-$repo/../shared/vendor/fltk-1.4.5-source.tar.gz}
[ -f "$fltk_source" ] || fltk_source=/work/shared/vendor/fltk-1.4.5-source.tar.gz

# build NAME FOLDER TZ UMASK [elsewhere]: builds in a fresh root $work/root-NAME, from a clone
# at FOLDER made with UMASK, and copies the files compared to $work/NAME/ in the order of
# names. With "elsewhere", as an ordinary user with sudo, under another host name and locale,
# on one processor.
build() {
  local name=$1 folder=$2 tz=$3 mask=$4 elsewhere=${5:-} root=$work/root-$1 began=$SECONDS
  debian_root "$release" "$root"
  mkdir -p "$(dirname "$root$folder")"
  (umask "$mask" && git clone -q "$repo" "$root$folder" && git -C "$root$folder" checkout -q "$commit")
  local command="bash scripts/package.sh $arch"
  if [ "$kind" = windows ]; then
    cp "$fltk_source" "$root/var/tmp/fltk-1.4.5-source.tar.gz"
    chmod 0644 "$root/var/tmp/fltk-1.4.5-source.tar.gz"
    command="FLTK_SOURCE=/var/tmp/fltk-1.4.5-source.tar.gz bash scripts/package.sh windows"
  fi
  local run=(in_root "$root" env TZ="$tz")
  if [ "$elsewhere" = elsewhere ]; then
    in_root "$root" bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends sudo locales' \
      >"$work/$name-user.log" 2>&1 || fail "$name build: cannot install sudo and locales: $(tail -n 5 "$work/$name-user.log")"
    # Debian's locale-gen reads /etc/locale.gen, Ubuntu's takes the locale's name.
    echo 'et_EE.UTF-8 UTF-8' >"$root/etc/locale.gen"
    in_root "$root" locale-gen et_EE.UTF-8 >>"$work/$name-user.log" 2>&1
    in_root "$root" locale -a | grep -qix 'et_EE.utf8' || fail "$name build: no et_EE.UTF-8 locale was made"
    in_root "$root" useradd -m -s /bin/bash builder
    echo 'builder ALL=(ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/builder"
    chmod 0440 "$root/etc/sudoers.d/builder"
    in_root "$root" chown -R builder:builder "$folder"
    run=(unshare --uts sh -c 'hostname elsewhere-builder && exec "$@"' sh
      taskset -c "$cpu" chroot --userspec=builder:builder "$root" /usr/bin/env -i HOME=/home/builder USER=builder
      LOGNAME=builder PATH=/usr/local/bin:/usr/bin:/bin LANG=et_EE.UTF-8 LC_ALL=et_EE.UTF-8 TZ="$tz")
  fi
  say "$name build: $release root, \"$folder\", TZ=$tz, umask $mask${elsewhere:+, as a user with sudo on another host, locale and processor count} (log: $work/$name.log)"
  "${run[@]}" bash -c "umask $mask && date && hostname && id -un && nproc && locale | grep LC_COLLATE && cd $(printf %q "$folder") && $command" \
    >"$work/$name.log" 2>&1 || {
    tail -n 40 "$work/$name.log"
    fail "$name build failed"
  }
  mkdir -p "$work/$name"
  local last
  if [ "$kind" = deb ]; then
    last=$(tail -n 1 "$work/$name.log")
    cp "$root$last" "$work/$name/"
  else
    # The installer's, the zip's and the .msi's paths are the log's last three lines.
    local path
    cp "$root$folder/build-windows/stage/armview.exe" "$work/$name/"
    while read -r path; do
      cp "$root$path" "$work/$name/"
    done < <(tail -n 3 "$work/$name.log")
  fi
  say "$name build: $((SECONDS - began)) s; it began: $(head -n 5 "$work/$name.log" | paste -sd' ')"
}

# The files of a build in $work/NAME, in the order of names.
files() {
  if [ "$kind" = deb ]; then
    echo "$work/$1"/*.deb
  else
    echo "$work/$1"/armview.exe "$work/$1"/*-setup.exe "$work/$1"/*.zip "$work/$1"/*.msi
  fi
}

if [ ${#given[@]} -gt 0 ]; then
  mkdir -p "$work/first"
  cp "${given[@]}" "$work/first/"
else
  build first /src/armview '<-12>12' 022
fi
build second '/var/tmp/else where/a deeper/tree' '<+14>-14' 077 elsewhere

read -r -a first < <(files first)
read -r -a second < <(files second)
if [ ${#first[@]} -ne ${#names[@]} ] || [ ${#second[@]} -ne ${#names[@]} ]; then
  fail "expected ${#names[@]} files, found: ${first[*]} / ${second[*]}"
fi
differ=()
for i in "${!names[@]}"; do
  if cmp -s "${first[$i]}" "${second[$i]}"; then
    say "${names[$i]}: identical, $(stat -c %s "${first[$i]}") bytes, SHA-256 $(sha256sum <"${first[$i]}" | cut -c1-16)…"
  else
    say "${names[$i]}: DIFFERS ($(basename "${first[$i]}"))"
    differ+=("$i")
  fi
done
[ ${#differ[@]} -eq 0 ] && {
  say "all ${#names[@]} identical"
  exit 0
}

say "installing diffoscope in the second root to show how they differ"
root=$work/root-second
in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends diffoscope-minimal \
  >"$work/diffoscope-install.log" 2>&1 || {
  in_root "$root" apt-get update -q >/dev/null 2>&1
  in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends diffoscope-minimal \
    >"$work/diffoscope-install.log" 2>&1
} || echo "reproducible: cannot install diffoscope: $(tail -n 5 "$work/diffoscope-install.log")" >&2
for i in "${differ[@]}"; do
  mkdir -p "$root/tmp/compare/first" "$root/tmp/compare/second"
  cp "${first[$i]}" "$root/tmp/compare/first/"
  cp "${second[$i]}" "$root/tmp/compare/second/"
  name=$(basename "${first[$i]}")
  echo "== diffoscope ${names[$i]} (first 200 lines)"
  in_root "$root" diffoscope --text - "/tmp/compare/first/$name" "/tmp/compare/second/$name" 2>&1 | head -n 200 || true
done
fail "${#differ[@]} of ${#names[@]} files differ between the two builds"
