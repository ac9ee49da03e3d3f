#!/usr/bin/env bash
# Makes every file a release ships, from the commit checked out here, in one folder:
#   release/armview-VERSION/source/armview_VERSION.dsc, armview_VERSION.tar.xz
#   release/armview-VERSION/debian12/armview_VERSION_{amd64,arm64}.{deb,buildinfo}
#   release/armview-VERSION/debian13/armview_VERSION_{amd64,arm64,armhf}.{deb,buildinfo}
#   release/armview-VERSION/ubuntu22.04/armview_VERSION_amd64.{deb,buildinfo} (and 24.04, 26.04)
#   release/armview-VERSION/windows/armview-VERSION-win64{-setup.exe,.zip,.msi}
#   release/armview-VERSION/SHA256SUMS, RELEASE-NOTES.txt (the changelog's newest entry)
# whose path is the last line printed. Each package is built as CI builds it: the source
# package by dpkg-source, then by sbuild in a clean root of its release from its
# Build-Depends alone; the Windows files by scripts/package.sh in a fresh Debian 13 root,
# from a clone of this commit. The builds are reproducible, so two runs give the same files,
# byte for byte, but for each .buildinfo, which records when and with which packages its
# build ran. Uncommitted changes are not in it. Run as root on an amd64 Debian machine with
# mmdebstrap and sbuild (installed when missing), and Debian's and Ubuntu's archives at hand.
# RELEASE_DIR picks another folder than release/; FLTK_SOURCE as for
# scripts/package-windows.sh.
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
version=$(git -C "$root" show "$commit:debian/changelog" | dpkg-parsechangelog -l- -SVersion)
epoch=$(git -C "$root" show "$commit:debian/changelog" | dpkg-parsechangelog -l- -STimestamp)
out=${RELEASE_DIR:-$root/release}/armview-$version
fltk_source=${FLTK_SOURCE:-}
[ -f "$fltk_source" ] || {
  echo "release: no FLTK source at '$fltk_source': set FLTK_SOURCE (bash scripts/package.sh windows says where to get it)" >&2
  exit 1
}
# shellcheck source=scripts/install_missing.sh
. "$root/scripts/install_missing.sh"
install_missing --no-install-recommends mmdebstrap sbuild uidmap dpkg-dev git
work=$(mktemp -d /tmp/armview-release.XXXXXX)
# sbuild and autopkgtest run as an ordinary user, who must reach the packages in here.
chmod 0755 "$work"
trap 'set +e; for r in "$work"/root-*; do release_root_cleanup "$r"; done; rm -rf "$work"' EXIT
start=$SECONDS
say() { echo "release: [$((SECONDS - start)) s] $*"; }

# package RELEASE[:ARCH] DEST: sbuild's armview package of RELEASE and its .buildinfo, into
# DEST.
package() {
  local build=$work/build-${1/:/-}
  say "$1: sbuild (log: $build/sbuild.log)"
  sbuild_package "$1" "$dsc" "$build" || {
    tail -n 30 "$build/sbuild.log" >&2
    echo "release: $1: the build failed" >&2
    exit 1
  }
  mkdir -p "$2"
  cp "$build"/armview_*.deb "$build"/armview_*.buildinfo "$2/"
}

# windows DEST: scripts/package.sh windows in a fresh Debian 13 root; the installer, the
# zip and the .msi into DEST.
windows() {
  local r=$work/root-windows log=$work/windows.log path
  debian_root trixie "$r"
  git clone -q "$root" "$r/src/armview"
  git -C "$r/src/armview" checkout -q "$commit"
  cp "$fltk_source" "$r/src/fltk-1.4.5-source.tar.gz"
  say "windows: building (log: $log)"
  in_root "$r" bash -c "cd /src/armview && FLTK_SOURCE=/src/fltk-1.4.5-source.tar.gz bash scripts/package.sh windows" >"$log" 2>&1 || {
    tail -n 30 "$log" >&2
    echo "release: the Windows build failed" >&2
    exit 1
  }
  mkdir -p "$1"
  # The installer's, the zip's and the .msi's paths are the log's last three lines.
  while read -r path; do
    cp "$r$path" "$1/"
  done < <(tail -n 3 "$log")
  release_root_cleanup "$r"
}

rm -rf "$out"
mkdir -p "$out/source"
dsc=$(source_package "$commit" "$work/source")
cp "$dsc" "${dsc%.dsc}.tar.xz" "$out/source/"
package bookworm "$out/debian12"
package bookworm:arm64 "$out/debian12"
package trixie "$out/debian13"
package trixie:arm64 "$out/debian13"
package trixie:armhf "$out/debian13"
package jammy "$out/ubuntu22.04"
package noble "$out/ubuntu24.04"
package resolute "$out/ubuntu26.04"
windows "$out/windows"

# The newest entry, as written: from its heading to its trailer.
git -C "$root" show "$commit:debian/changelog" | sed -n '1,/^ -- /p' >"$out/RELEASE-NOTES.txt"
(cd "$out" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  xargs -d '\n' sha256sum) >"$out/SHA256SUMS"
find "$out" -exec touch -h -d "@$epoch" {} +
(cd "$out" && sha256sum --quiet -c SHA256SUMS)
say "armview $version from ${commit:0:7}: $(wc -l <"$out/SHA256SUMS") files, SHA256SUMS checked"
echo "$out"
