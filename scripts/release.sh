#!/usr/bin/env bash
# Makes every file a release ships, from the commit checked out here, in one folder:
#   release/armview-VERSION/armview-VERSION.tar.xz (the upstream tarball) and its .asc
#   release/armview-VERSION/source/armview_VERSION-N.dsc, .debian.tar.xz, armview_VERSION.orig.tar.xz{,.asc}
#   release/armview-VERSION/debian12/armview_VERSION-N_{amd64,arm64}.{deb,buildinfo}
#   release/armview-VERSION/debian13/armview_VERSION-N_{amd64,arm64,armhf}.{deb,buildinfo}
#   release/armview-VERSION/ubuntu22.04/armview_VERSION-N_amd64.{deb,buildinfo} (and 24.04, 26.04)
#   release/armview-VERSION/windows/armview-VERSION-win64{-setup.exe,.zip,.msi}
#   release/armview-VERSION/uploads/debian/ and uploads/ubuntuYY.MM/ (22.04, 24.04, 26.04): the
#     source-only uploads, each .dsc, .debian.tar.xz, the same .orig.tar.xz (and .asc) and a
#     _source.changes ready for dput (source_uploads in .ci/testbeds.sh)
#   release/armview-VERSION/winget/*.yaml (winget's manifests for the installer and the .msi)
#   release/armview-VERSION/SHA256SUMS (and .asc), RELEASE-NOTES.txt (the newest entry of NEWS)
# whose path is the last line printed. Each package is built as CI builds it: the source
# package by dpkg-source from the upstream tarball (Debian's upload; each Ubuntu series' is
# the same with a changelog entry of its own), then by sbuild in a clean root of its
# release from its Build-Depends alone; the Windows files by scripts/package.sh in a fresh
# Debian 13 testbed, from a clone of this commit. The builds are reproducible, so two runs
# give the same files, byte for byte, but for each .buildinfo, which records when and with
# which packages its build ran. Uncommitted changes are not in it.
# Run on an amd64 Debian machine with Debian's and Ubuntu's archives at hand, as root or as a
# user with sudo (it runs itself through sudo, and the files are then the user's), from a
# checkout in any folder; it installs mmdebstrap, sbuild and what else it needs when missing.
# The systems it builds in are testbeds of Debian's tools (.ci/testbeds.sh); what they leave
# when the release is killed goes to its own folder, /var/cache/armview-ci/release
# (ARMVIEW_CI_CACHE), cleared when the next release starts.
# Signed with an OpenPGP key in gpg's keyring (GNUPGHOME, else ~/.gnupg; of the user who ran
# sudo, as that user): the one ARMVIEW_SIGNING_KEY names, else gpg's default secret key. It
# signs the upstream tarball (.asc beside it, in the source package too), each upload (debsign)
# and SHA256SUMS (SHA256SUMS.asc). Without a secret key the release is made unsigned, and says
# so.
# The Windows files are signed when given a code-signing certificate: ARMVIEW_CODESIGN_PKCS12
# and ARMVIEW_CODESIGN_PASSWORD, as for scripts/package-windows.sh.
# RELEASE_DIR picks another folder than release/; FLTK_SOURCE as for
# scripts/package-windows.sh. A release folder of an earlier release of the same version is
# replaced, and only once the new one is whole; one that holds other files is refused.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  # gpg's agent asks for a passphrase on the terminal it is told of.
  if [ -z "${GPG_TTY:-}" ] && tty -s; then
    GPG_TTY=$(tty)
    export GPG_TTY
  fi
  # It installs the tools it needs and makes the user sbuild builds as.
  exec sudo --preserve-env=RELEASE_DIR,FLTK_SOURCE,ARMVIEW_CI_CACHE,ARMVIEW_CI_USER,GNUPGHOME,GPG_TTY,ARMVIEW_SIGNING_KEY,ARMVIEW_CODESIGN_PKCS12,ARMVIEW_CODESIGN_PASSWORD,ARMVIEW_CODESIGN_TIMESTAMP \
    bash "$root/scripts/release.sh" "$@"
fi
# Through sudo, the checkout is another user's, which git reads only when told to, and
# without optional locks: git status would otherwise write root's index into it.
git() { command git --no-optional-locks -c safe.directory="$root" "$@"; }
# shellcheck source=.ci/testbeds.sh
. "$root/.ci/testbeds.sh"
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
  echo "release: uncommitted changes are left out: the files are built from $(git -C "$root" rev-parse --short HEAD)" >&2

commit=$(git -C "$root" rev-parse HEAD)
# The upstream release, as NEWS gives it (scripts/release_info.sh).
info=$(git -C "$root" show "$commit:NEWS" | bash "$root/scripts/release_info.sh" -)
version=${info% *}
epoch=${info#* }
out=${RELEASE_DIR:-$root/release}/armview-$version
fltk_source=${FLTK_SOURCE:-}
[ -f "$fltk_source" ] || {
  echo "release: no FLTK source at '$fltk_source': set FLTK_SOURCE (bash scripts/package.sh windows says where to get it)" >&2
  exit 1
}
# shellcheck source=scripts/install_missing.sh
. "$root/scripts/install_missing.sh"
# msitools: the winget manifests read the .msi's ProductCode.
# gnupg and devscripts (debsign): the signatures.
install_missing --no-install-recommends mmdebstrap sbuild uidmap dpkg-dev git msitools python3 gnupg devscripts
# A release folder is this script's when it holds only SHA256SUMS, its signature and the
# files it lists.
if [ -e "$out" ]; then
  ours=$([ -f "$out/SHA256SUMS" ] && (cd "$out" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc | sed 's|^\./||' | LC_ALL=C sort |
    cmp -s - <(sed 's/^[0-9a-f]*  //' SHA256SUMS | LC_ALL=C sort)) && echo yes || true)
  [ "$ours" = yes ] || {
    echo "release: $out holds files that are not an earlier release's: move them, or set RELEASE_DIR" >&2
    exit 1
  }
fi
work=$ci_cache/release
run_folder "$work"
start=$SECONDS
say() { echo "release: [$((SECONDS - start)) s] $*"; }
# The key is tried before anything is built: one that cannot sign stops the release here.
openpgp_as_sudo_user
openpgp_choose_key || exit 1
if [ -n "$openpgp_key" ]; then
  say "OpenPGP: signing with ${openpgp_key%!} from $(openpgp_home)"
else
  say "OpenPGP: no secret key in $(openpgp_home) and no ARMVIEW_SIGNING_KEY: the uploads, the upstream tarball and SHA256SUMS will be unsigned"
fi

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

# windows DEST: scripts/package.sh windows in a fresh Debian 13 testbed, from a clone of
# this commit; the installer, the zip and the .msi into DEST. With ARMVIEW_CODESIGN_PKCS12,
# signed: the certificate and its password go in as files of a private folder, removed after.
windows() {
  local log=$work/windows.log in=("$work/armview" "$work/fltk-1.4.5-source.tar.gz") sign=''
  git clone -q "$root" "$work/armview"
  git -C "$work/armview" checkout -q "$commit"
  cp "$fltk_source" "$work/fltk-1.4.5-source.tar.gz"
  if [ -n "${ARMVIEW_CODESIGN_PKCS12:-}" ]; then
    mkdir -m 0700 "$work/codesign"
    trap 'rm -rf "$work/codesign"' EXIT
    cp "$ARMVIEW_CODESIGN_PKCS12" "$work/codesign/certificate.p12"
    (umask 077 && printf '%s' "${ARMVIEW_CODESIGN_PASSWORD:-}" >"$work/codesign/password")
    in+=("$work/codesign")
    # shellcheck disable=SC2016 # run in the testbed
    sign='ARMVIEW_CODESIGN_PKCS12=/root/codesign/certificate.p12 ARMVIEW_CODESIGN_PASSWORD=$(cat /root/codesign/password) &&
      export ARMVIEW_CODESIGN_PKCS12 ARMVIEW_CODESIGN_PASSWORD && '
    [ -z "${ARMVIEW_CODESIGN_TIMESTAMP+set}" ] ||
      sign+="export ARMVIEW_CODESIGN_TIMESTAMP=$(printf %q "$ARMVIEW_CODESIGN_TIMESTAMP") && "
  fi
  say "windows: building (log: $log)"
  local status=0
  # shellcheck disable=SC2016 # run in the testbed
  testbed trixie "$work/windows" "$sign"'cd armview && FLTK_SOURCE=/root/fltk-1.4.5-source.tar.gz bash scripts/package.sh windows &&
    mkdir -p /root/out && cp build-windows/*-win64-setup.exe build-windows/*-win64.zip build-windows/*-win64.msi /root/out/' \
    "${in[@]}" >"$log" 2>&1 || status=$?
  rm -rf "$work/codesign"
  trap - EXIT
  if [ $status -ne 0 ]; then
    tail -n 30 "$log" >&2
    echo "release: the Windows build failed" >&2
    exit 1
  fi
  # Signed or not, as the build said.
  grep -E '^(codesign|package): .*(signed|unsigned)' "$log" | sed 's/^/release: windows: /' || true
  mkdir -p "$1"
  cp "$work/windows"/* "$1/"
}

# Made in the work folder and moved into place when whole, so that a release that stops
# halfway leaves the earlier one as it was.
final=$out
out=$work/armview-$version
mkdir -p "$out/source"
# The source package is Debian's upload: every .deb is built from it.
source_uploads "$commit" "$work/uploads" || {
  echo "release: the source uploads could not be made" >&2
  exit 1
}
cp -a "$work/uploads" "$out/uploads"
src=$work/uploads/debian
dsc=$(find "$src" -name '*.dsc')
cp "$dsc" "${dsc%.dsc}.debian.tar.xz" "$src/armview_$version.orig.tar.xz"* "$out/source/"
# The upstream tarball for people, the same bytes as the Debian source's .orig.
cp "$src/armview_$version.orig.tar.xz" "$out/armview-$version.tar.xz"
[ -z "$openpgp_key" ] || cp "$src/armview_$version.orig.tar.xz.asc" "$out/armview-$version.tar.xz.asc"
package bookworm "$out/debian12"
package bookworm:arm64 "$out/debian12"
package trixie "$out/debian13"
package trixie:arm64 "$out/debian13"
package trixie:armhf "$out/debian13"
package jammy "$out/ubuntu22.04"
package noble "$out/ubuntu24.04"
package resolute "$out/ubuntu26.04"
windows "$out/windows"
# winget's three manifests, for the installer and the .msi as the release folder has them.
# -B: run through sudo, Python would leave root's bytecode in the user's checkout.
python3 -B "$root/packaging/windows/winget.py" --version "$version" --date "$(date -u -d "@$epoch" +%F)" "$out/winget" \
  "$out/windows/armview-$version-win64-setup.exe" "$out/windows/armview-$version-win64.msi"

# The newest entry of NEWS, as written.
git -C "$root" show "$commit:NEWS" | awk 'NR > 1 && /^armview [0-9]/ {exit} {print}' >"$out/RELEASE-NOTES.txt"
(cd "$out" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  xargs -d '\n' sha256sum) >"$out/SHA256SUMS"
if [ -n "$openpgp_key" ]; then
  openpgp_sign "$out/SHA256SUMS"
  "${openpgp_wrap[@]}" gpg --batch --verify "$out/SHA256SUMS.asc" "$out/SHA256SUMS" 2>/dev/null || {
    echo "release: SHA256SUMS.asc does not verify" >&2
    exit 1
  }
fi
find "$out" -exec touch -h -d "@$epoch" {} +
(cd "$out" && sha256sum --quiet -c SHA256SUMS)
# Run through sudo, the files are the user's.
[ -z "${SUDO_UID:-}" ] || chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$out"
[ ! -e "$final" ] || rm -rf --one-file-system "$final"
if [ ! -d "$(dirname "$final")" ]; then
  mkdir -p "$(dirname "$final")"
  [ -z "${SUDO_UID:-}" ] || chown "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$(dirname "$final")"
fi
cp -a "$out" "$final"
out=$final
say "armview $version from ${commit:0:7}: $(wc -l <"$out/SHA256SUMS") files, SHA256SUMS checked"
if [ -n "$openpgp_key" ]; then
  say "OpenPGP: signed by ${openpgp_key%!}: the uploads (.dsc and .changes), the upstream tarball (.asc) and SHA256SUMS (.asc)"
else
  say "OpenPGP: unsigned: the uploads, the upstream tarball and SHA256SUMS (no key: see docs/publishing.md)"
fi
echo "$out"
