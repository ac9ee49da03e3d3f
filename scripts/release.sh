#!/usr/bin/env bash
# Makes every file a release ships, from the commit checked out here, in one folder:
#   release/armview-VERSION/debian12/armview_VERSION_{amd64,arm64}.deb
#   release/armview-VERSION/debian13/armview_VERSION_{amd64,arm64,armhf}.deb
#   release/armview-VERSION/ubuntu22.04/armview_VERSION_amd64.deb (and ubuntu24.04, ubuntu26.04)
#   release/armview-VERSION/windows/armview-VERSION-win64{-setup.exe,.zip,.msi}
#   release/armview-VERSION/SHA256SUMS, RELEASE-NOTES.txt (the changelog's newest entry)
# whose path is the last line printed. Each file is built as CI builds it: in a fresh root of
# its Debian or Ubuntu release (the Windows files in Debian 13's), from a clone of this commit, by
# scripts/package.sh. The builds are reproducible, so two runs give the same folder, byte for
# byte. Uncommitted changes are not in it. Run as root on an amd64 Debian machine, with
# debootstrap (installed when missing) and Debian's and Ubuntu's archives at hand. RELEASE_DIR picks
# another folder than release/; FLTK_SOURCE as for scripts/package-windows.sh.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/debian-root.sh
. "$root/.ci/debian-root.sh"
[ "$(id -u)" -eq 0 ] || {
  echo "release: run as root (it makes and enters Debian roots)" >&2
  exit 1
}
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  echo "release: uncommitted changes are left out: the files are built from $(git -C "$root" rev-parse --short HEAD)" >&2

commit=$(git -C "$root" rev-parse HEAD)
read -r version epoch _ <<<"$(cmake -P "$root/cmake/release.cmake")"
out=${RELEASE_DIR:-$root/release}/armview-$version
fltk_source=${FLTK_SOURCE:-$root/../shared/vendor/fltk-1.4.5-source.tar.gz}
[ -f "$fltk_source" ] || {
  echo "release: no FLTK source at $fltk_source: set FLTK_SOURCE (bash scripts/package.sh windows says where to get it)" >&2
  exit 1
}
work=$(mktemp -d /tmp/armview-release.XXXXXX)
trap 'set +e; for r in "$work"/root-*; do release_root_cleanup "$r"; done; rm -rf "$work"' EXIT
start=$SECONDS
say() { echo "release: [$((SECONDS - start)) s] $*"; }

# build RELEASE ARCH DEST: scripts/package.sh ARCH (windows, or empty for amd64) in a fresh
# root of RELEASE; copies what it makes into DEST.
build() {
  local release=$1 arch=$2 dest=$3 r=$work/root-$1-${2:-native} log=$work/$1-${2:-amd64}.log
  debian_root "$release" "$r"
  own_archives "$r"
  git clone -q "$root" "$r/src/armview"
  git -C "$r/src/armview" checkout -q "$commit"
  local command="bash scripts/package.sh $arch"
  if [ "$arch" = windows ]; then
    cp "$fltk_source" "$r/src/fltk-1.4.5-source.tar.gz"
    command="FLTK_SOURCE=/src/fltk-1.4.5-source.tar.gz $command"
  fi
  say "$release ${arch:-amd64}: building (log: $log)"
  in_root "$r" bash -c "cd /src/armview && $command" >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    echo "release: $release ${arch:-amd64}: the build failed" >&2
    exit 1
  }
  mkdir -p "$dest"
  if [ "$arch" = windows ]; then
    # The installer's, the zip's and the .msi's paths are the log's last three lines.
    local path
    while read -r path; do
      cp "$r$path" "$dest/"
    done < <(tail -n 3 "$log")
  else
    cp "$r$(tail -n 1 "$log")" "$dest/"
  fi
  release_root_cleanup "$r"
}

rm -rf "$out"
mkdir -p "$out"
build bookworm '' "$out/debian12"
build bookworm arm64 "$out/debian12"
build trixie '' "$out/debian13"
build trixie arm64 "$out/debian13"
build trixie armhf "$out/debian13"
build jammy '' "$out/ubuntu22.04"
build noble '' "$out/ubuntu24.04"
build resolute '' "$out/ubuntu26.04"
build trixie windows "$out/windows"

# The newest entry, as written: from its heading to its trailer.
sed -n '1,/^ -- /p' "$root/packaging/changelog" >"$out/RELEASE-NOTES.txt"
(cd "$out" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  xargs -d '\n' sha256sum) >"$out/SHA256SUMS"
find "$out" -exec touch -h -d "@$epoch" {} +
(cd "$out" && sha256sum --quiet -c SHA256SUMS)
say "armview $version from $(git -C "$root" rev-parse --short HEAD): $(wc -l <"$out/SHA256SUMS") files, SHA256SUMS checked"
echo "$out"
