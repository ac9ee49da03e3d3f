#!/usr/bin/env bash
# The Windows build checked under Wine 10, in Debian 13:
#   .ci/windows-check.sh EXE SETUP ZIP MSI
# runs, as root, in a fresh Debian 13 testbed (.ci/testbeds.sh): a clone of this commit, the
# four files copied in, and then this script with --inside there.
#   .ci/windows-check.sh --inside EXE SETUP ZIP MSI
# runs in a Debian 13 system, from a checkout: installs what is missing (scripts/setup.sh,
# Wine, the tools that read Windows executables and make a scratch .msi), builds the tests
# with the Windows files given, and runs CTest's "wine" label: the end-to-end tests against
# armview.exe under Wine, at 96, 144 and 192 DPI, the installer and zip checks
# (tests/wine_install.sh), the Windows Installer package's (tests/wine_msi.sh), and DLLs
# planted beside the program, the installer and the package (tests/wine_planted_dlls.sh).
# BUILD_DIR names the build folder (default build-wine): CI's Debian 13 testbed runs it in
# the build/ its first leg made, so that the test programs are built once.
# ARMVIEW_CODESIGN_CA names the certificate the files were signed with: the installer and
# package checks then verify each one's signature against it (osslsigncode), and the signing
# script is checked on its own (tests/codesign.sh).
# Exit status: ctest's; with CI=true a skipped test fails it too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [ "${1:-}" = --inside ]; then
  shift
  [ $# -eq 4 ] || {
    echo "usage: $0 --inside EXE SETUP ZIP MSI" >&2
    exit 2
  }
  . /etc/os-release
  [ "${VERSION_CODENAME:-}" = trixie ] ||
    echo "windows-check: Debian 13 expected (Debian 12's Wine 8 leaves the GL view black), found ${PRETTY_NAME:-unknown}" >&2
  bash scripts/setup.sh
  # mingw's C compiler makes the marker DLLs that tests/wine_planted_dlls.sh plants; wixl,
  # msitools and faketime the newer package that tests/wine_msi.sh upgrades to.
  # shellcheck source=scripts/install_missing.sh
  . scripts/install_missing.sh
  install_missing --no-install-recommends wine wine64 libgl1-mesa-dri binutils-mingw-w64-x86-64 \
    gcc-mingw-w64-x86-64-win32 icoutils unzip wixl msitools faketime
  ca=${ARMVIEW_CODESIGN_CA:-}
  if [ -n "$ca" ]; then
    install_missing --no-install-recommends osslsigncode openssl
    ca=$(realpath "$ca")
  fi
  exe=$(realpath "$1") setup=$(realpath "$2") zip=$(realpath "$3") msi=$(realpath "$4")
  # shellcheck source=scripts/common.sh
  BUILD_DIR=${BUILD_DIR:-build-wine} . scripts/common.sh
  configure_and_build -DBUILD_TESTING=ON -DARMVIEW_WINDOWS_EXE="$exe" -DARMVIEW_WINDOWS_SETUP="$setup" \
    -DARMVIEW_WINDOWS_ZIP="$zip" -DARMVIEW_WINDOWS_MSI="$msi" -DARMVIEW_WINDOWS_CODESIGN_CA="$ca"
  echo "windows-check: $(wine --version 2>/dev/null)"
  run_ctest -L wine
  exit
fi

[ $# -eq 4 ] || {
  echo "usage: $0 EXE SETUP ZIP MSI" >&2
  exit 2
}
for f in "$@"; do
  [ -f "$f" ] || {
    echo "windows-check: no such file: $f" >&2
    exit 2
  }
done
# shellcheck source=.ci/testbeds.sh
. .ci/testbeds.sh
run_folder "${ARMVIEW_CI_WORK:-$ci_cache/windows-check}"
git clone -q "$(pwd)" "$TMPDIR/armview"
git -C "$TMPDIR/armview" checkout -q "$(git rev-parse HEAD)"
mkdir "$TMPDIR/windows-files"
cp "$@" "$TMPDIR/windows-files/"
ca=''
if [ -n "${ARMVIEW_CODESIGN_CA:-}" ]; then
  cp "$ARMVIEW_CODESIGN_CA" "$TMPDIR/windows-files/codesign-ca.pem"
  ca=/root/windows-files/codesign-ca.pem
fi
# shellcheck disable=SC2016 # run in the testbed
testbed trixie "$TMPDIR/out" "cd armview && CI=$(printf %q "${CI:-}") ARMVIEW_CODESIGN_CA=$ca bash .ci/windows-check.sh --inside"' \
  /root/windows-files/armview.exe /root/windows-files/*-setup.exe /root/windows-files/*.zip /root/windows-files/*.msi' \
  "$TMPDIR/armview" "$TMPDIR/windows-files"
