#!/usr/bin/env bash
# Builds the shipped files again and compares them byte for byte with another build:
#   .ci/reproducible.sh deb RELEASE[:ARCH] [DEB]  the Debian package of RELEASE (bookworm, trixie),
#                                                 for ARCH (arm64: cross-built) or this machine's
#   .ci/reproducible.sh windows [EXE SETUP ZIP]   armview.exe, its installer and its zip
# Given the files of a first build (as .ci/run gives those of .ci/package-check.sh and of its
# Windows leg), it makes one build more; given none, it makes both. The two builds differ in
# all that must not matter: each runs in a fresh root of its release (Debian 13 for Windows),
# from a clone of this commit in another folder, with another time zone and umask, at
# another time:
#   first:  /src/armview (package-check) or /root/armview (Windows), TZ Etc/GMT+12, umask 022
#   second: /var/tmp/elsewhere/a-deeper/tree, TZ Etc/GMT-14, umask 077
# The zones are written in POSIX form (<-12>12, <+14>-14), which needs no tzdata in the root.
# Where files differ, diffoscope (installed then, in the second root) says how, and the
# script fails. Run as root. ARMVIEW_CI_ROOTS: the folder for the roots (default
# /tmp/repro-roots); FLTK_SOURCE as for scripts/package-windows.sh.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/debian-root.sh
. "$repo/.ci/debian-root.sh"

usage() {
  echo "usage: $0 deb RELEASE[:ARCH] [DEB] | $0 windows [EXE SETUP ZIP]" >&2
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
  [ $# -eq 1 ] || [ $# -eq 4 ] || usage
  release=trixie
  arch=''
  names=(armview.exe setup.exe zip)
  given=("${@:2}")
  ;;
*) usage ;;
esac

roots=${ARMVIEW_CI_ROOTS:-/tmp/repro-roots}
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

# build NAME FOLDER TZ UMASK: builds in a fresh root $work/root-NAME, from a clone at FOLDER
# made with UMASK, and copies the files compared to $work/NAME/ in the order of names.
build() {
  local name=$1 folder=$2 tz=$3 mask=$4 root=$work/root-$1 began=$SECONDS
  debian_root "$release" "$root"
  # apt locks its download folder while it runs: the root gets its own, holding links to the
  # cached packages, so that other roots' apt cannot block it (as in .ci/package-check.sh).
  local archives=$root/var/cache/apt/archives
  umount "$archives"
  mkdir -p "$archives/partial"
  find "$ci_cache/$release-archives" -maxdepth 1 -name '*.deb' -exec ln -t "$archives" {} + 2>/dev/null ||
    find "$ci_cache/$release-archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$archives" {} +
  (umask "$mask" && git clone -q "$repo" "$root$folder" && git -C "$root$folder" checkout -q "$commit")
  local command="bash scripts/package.sh $arch"
  if [ "$kind" = windows ]; then
    cp "$fltk_source" "$root/root/fltk-source.tar.gz"
    command="FLTK_SOURCE=/root/fltk-source.tar.gz bash scripts/package.sh windows"
  fi
  say "$name build: $release root, $folder, TZ=$tz, umask $mask (log: $work/$name.log)"
  in_root "$root" env TZ="$tz" bash -c "umask $mask && date && cd $folder && $command" >"$work/$name.log" 2>&1 || {
    tail -n 40 "$work/$name.log"
    fail "$name build failed"
  }
  mkdir -p "$work/$name"
  local last
  if [ "$kind" = deb ]; then
    last=$(tail -n 1 "$work/$name.log")
    cp "$root$last" "$work/$name/"
  else
    cp "$root$folder/build-windows/stage/armview.exe" "$root$(tail -n 2 "$work/$name.log" | head -n 1)" \
      "$root$(tail -n 1 "$work/$name.log")" "$work/$name/"
  fi
  say "$name build: $((SECONDS - began)) s, started $(head -n 1 "$work/$name.log")"
}

# The files of a build in $work/NAME, in the order of names.
files() {
  if [ "$kind" = deb ]; then
    echo "$work/$1"/*.deb
  else
    echo "$work/$1"/armview.exe "$work/$1"/*-setup.exe "$work/$1"/*.zip
  fi
}

if [ ${#given[@]} -gt 0 ]; then
  mkdir -p "$work/first"
  cp "${given[@]}" "$work/first/"
else
  build first /src/armview '<-12>12' 022
fi
build second /var/tmp/elsewhere/a-deeper/tree '<+14>-14' 077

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
