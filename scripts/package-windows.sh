#!/usr/bin/env bash
# Makes armview for 64-bit Windows, cross-built on Debian with mingw-w64:
#   build-windows/armview-VERSION-win64-setup.exe  an installer (NSIS)
#   build-windows/armview-VERSION-win64.zip        the portable program
#   build-windows/armview-VERSION-win64.msi        the Windows Installer package (wixl)
# whose paths are the last three lines printed, in that order. As root, or as a user with sudo
# (it installs what is missing through sudo).
# FLTK_SOURCE: FLTK 1.4's source, a release tarball or an unpacked folder; default the
# 1.4.5 tarball beside the repository (../shared/vendor/). Nothing is downloaded.
# WINDOWS_BUILD_DIR picks another build directory; FLTK_WINDOWS_CACHE another place to keep
# the built toolkit (default inside the build directory), which is reused while the source's
# checksum and the compiler stay the same. Either must be new or empty, or made by this
# script: one that holds anything else is refused (scripts/own_folder.sh).
# ARMVIEW_CODESIGN_PKCS12 (a code-signing certificate and its key, PKCS#12) and
# ARMVIEW_CODESIGN_PASSWORD (its password) sign armview.exe, the uninstaller, the installer
# and the .msi (packaging/windows/codesign.sh, which says how; ARMVIEW_CODESIGN_TIMESTAMP
# empty signs without a timestamp); without them the files are unsigned, and it says so.
set -euo pipefail

# Debian 12's dlltool makes delay-load thunks that lose floating-point arguments
# (packaging/windows/delay-import.cmake checks): said here, before anything is installed.
if grep -qx 'VERSION_CODENAME=bookworm' /etc/os-release 2>/dev/null; then
  echo "package: Debian 12's mingw-w64 dlltool (binutils 2.40) makes delay-load thunks that lose floating-point arguments (a black GL view): build the Windows files on Debian 13" >&2
  exit 1
fi

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
cache=${FLTK_WINDOWS_CACHE:-$build/fltk}
toolchain=$root/packaging/windows/mingw-w64.cmake
umask 022

# The one FLTK release this is known to build with, and the checksum of the tar in its source
# tarball as made from FLTK's release tag (the commands below). The tar is checked, not the
# .gz around it: gzip's output differs with its level and version for the same tar.
known_tarball='fltk-1.4.5-source.tar.gz'
known_tar_sha256=dec11d25adbb78efb0697909f8ce94cd9c3f12fe4860647ef39ed3114e8b4514
where_to_get_fltk() {
  cat >&2 <<MESSAGE
The Windows build needs FLTK 1.4.5's source as made from FLTK's release tag, a tar (SHA-256
$known_tar_sha256) compressed with gzip at any level. FLTK's published
$known_tarball (https://www.fltk.org/software.php) is a different file, not
made this way. Make it from FLTK's repository (https://github.com/fltk/fltk):
  git clone --depth 1 --branch release-1.4.5 https://github.com/fltk/fltk.git fltk-1.4.5-git
  git -C fltk-1.4.5-git archive --prefix=fltk-1.4.5/ release-1.4.5 | gzip -n >$known_tarball
  gzip -dc $known_tarball | sha256sum
then: FLTK_SOURCE=\$PWD/$known_tarball bash scripts/package.sh windows
MESSAGE
}
source=${FLTK_SOURCE:-$root/../shared/vendor/$known_tarball}
if [ ! -e "$source" ]; then
  echo "package: no FLTK source at $source" >&2
  where_to_get_fltk
  exit 1
fi
source=$(realpath "$source")
# A tarball is trusted by its tar's checksum alone, whatever its name; a folder is taken as it is.
if [ -f "$source" ]; then
  if ! key=$(gzip -dc -- "$source" 2>/dev/null | sha256sum | cut -d' ' -f1); then
    echo "package: $source is not a whole gzip-compressed file" >&2
    where_to_get_fltk
    exit 1
  fi
  if [ "$key" != "$known_tar_sha256" ]; then
    echo "package: $source is not FLTK 1.4.5's source (the SHA-256 of its tar is $key)" >&2
    where_to_get_fltk
    exit 1
  fi
else
  key=$(sha256sum <<<"$source" | cut -d' ' -f1)
fi

# shellcheck source=scripts/own_folder.sh
. "$root/scripts/own_folder.sh"
own_folder "$build" "$cache"
# shellcheck source=scripts/install_missing.sh
. "$root/scripts/install_missing.sh"
install_missing --no-install-recommends cmake make mingw-w64 nsis zip wixl msitools faketime
pkcs12=${ARMVIEW_CODESIGN_PKCS12:-}
if [ -n "$pkcs12" ]; then
  # Said before the build rather than after it.
  [ -r "$pkcs12" ] || {
    echo "package: cannot read ARMVIEW_CODESIGN_PKCS12 ($pkcs12)" >&2
    exit 1
  }
  install_missing --no-install-recommends osslsigncode
  # This build's signing: once its timestamp server has failed, the files after go without.
  export ARMVIEW_CODESIGN_STATE=$build/codesign
  rm -rf "$ARMVIEW_CODESIGN_STATE"
  mkdir "$ARMVIEW_CODESIGN_STATE"
fi
codesign=$root/packaging/windows/codesign.sh

# Every file in the installer and the zip carries the release's time (NEWS), and the linker
# writes it as armview.exe's PE timestamp.
info=$(bash "$root/scripts/release_info.sh")
SOURCE_DATE_EPOCH=${info#* }
export SOURCE_DATE_EPOCH

# The toolkit, built once per source and compiler.
compiler=$(x86_64-w64-mingw32-g++-win32 -dumpfullversion)
# Built with its folders mapped away, so that no build path is left in its objects.
key=$(printf '%s %s %s %s' "$key" "$compiler" "$(sha256sum <"$toolchain" "$root/cmake/prefix-map.cmake")" file-prefix-map-as-options |
  sha256sum | cut -c1-16)
fltk=$cache/$key
if [ ! -e "$fltk/.complete" ]; then
  echo "package: building FLTK for Windows from $source (a few minutes)"
  rm -rf "$fltk"
  mkdir -p "$fltk"
  if [ -f "$source" ]; then
    mkdir "$fltk/src"
    tar -xzf "$source" -C "$fltk/src" --strip-components=1
    fltk_src=$fltk/src
  else
    fltk_src=$source
  fi
  # As options of their own, after the toolchain file's (hardening) flags.
  cmake -S "$fltk_src" -B "$fltk/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PROJECT_FLTK_INCLUDE="$root/cmake/prefix-map.cmake" -DARMVIEW_PREFIX_MAP="$fltk_src=fltk;$fltk=fltk" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$fltk/prefix" \
    -DFLTK_BUILD_SHARED_LIBS=OFF -DFLTK_BUILD_GL=ON -DFLTK_BUILD_TEST=OFF \
    -DFLTK_BUILD_EXAMPLES=OFF -DFLTK_BUILD_FLUID=OFF -DFLTK_BUILD_FLTK_OPTIONS=OFF \
    -DFLTK_BUILD_HTML_DOCS=OFF -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_BUILD_FORMS=OFF \
    >"$fltk/configure.log" 2>&1 || { tail -n 30 "$fltk/configure.log" >&2; exit 1; }
  cmake --build "$fltk/build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$fltk/build.log" 2>&1 || { tail -n 30 "$fltk/build.log" >&2; exit 1; }
  cmake --install "$fltk/build" >/dev/null
  rm -rf "$fltk/build" "$fltk/src"
  touch "$fltk/.complete"
fi

# The program. __FILE__ names its sources relative to the tree, wherever that is.
cmake -S "$root" -B "$build/armview" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DARMVIEW_PREFIX_MAP="$root=.;$build=build" \
  -DCMAKE_BUILD_TYPE=Release -DFLTK_DIR="$fltk/prefix/CMake" >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log" >&2; exit 1; }
cmake --build "$build/armview" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The hardening that the toolchain file asks for, as linked: the stack protector's check and
# fortified calls (__*_chk), their run-time (libssp) inside the program rather than a DLL.
symbols=$(x86_64-w64-mingw32-nm "$build/armview/armview.exe")
if ! grep -q ' T __stack_chk_fail$' <<<"$symbols" || ! grep -q ' [BDT] __stack_chk_guard$' <<<"$symbols"; then
  echo "package: armview.exe has no stack protector" >&2
  exit 1
fi
grep -qE ' T __(mem|str|sn?printf|vsn?printf)[a-z]*_chk$' <<<"$symbols" ||
  { echo "package: armview.exe has no fortified calls" >&2; exit 1; }
if x86_64-w64-mingw32-objdump -p "$build/armview/armview.exe" | grep -qi 'DLL Name: libssp'; then
  echo "package: armview.exe needs libssp's DLL" >&2
  exit 1
fi
# The release's version, as the build took it from NEWS.
cached() { sed -n "s/^$1:INTERNAL=//p" "$build/armview/CMakeCache.txt"; }
version=$(cached ARMVIEW_VERSION)

stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/armview.exe" "$build/armview/armview.exe"
# Signed before the zip and the installers take it.
[ -z "$pkcs12" ] || bash "$codesign" "$stage/armview.exe"
# Windows line ends, so that every editor shows the texts as they are meant.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/; s/\$/\r/" "$root/packaging/windows/README.txt" >"$stage/README.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*

zip=$build/armview-$version-win64.zip
setup=$build/armview-$version-win64-setup.exe
msi=$build/armview-$version-win64.msi
rm -f "$zip" "$setup" "$msi"
# zip stores local times and the order it is given: UTC, and the names sorted; -X leaves out
# the owner and the extra time fields.
(cd "$stage" && printf '%s\n' * | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zip")
# makensis signs the uninstaller it writes into the installer (!uninstfinalize).
nsis_codesign=()
[ -z "$pkcs12" ] || nsis_codesign=(-DCODESIGN="$codesign")
makensis -V2 "${nsis_codesign[@]}" -DVERSION="$version" -DVERSION_QUAD="$(cached ARMVIEW_VERSION_QUAD)" -DSTAGE="$stage" -DICON="$root/src/armview.ico" \
  -DOUTFILE="$setup" "$root/packaging/windows/armview.nsi"
bash "$root/packaging/windows/msi.sh" "$stage" "$version" "$root/src/armview.ico" "$msi"
if [ -n "$pkcs12" ]; then
  bash "$codesign" "$setup"
  bash "$codesign" "$msi"
  echo "package: the Windows files are signed with $pkcs12 (the codesign lines above)"
else
  echo "package: the Windows files are unsigned (ARMVIEW_CODESIGN_PKCS12 not set)"
fi

echo "package: armview $version for Windows, $(stat -c %s "$stage/armview.exe") bytes; imports" \
  "$(x86_64-w64-mingw32-objdump -p "$stage/armview.exe" | sed -n 's/.*DLL Name: //p' | sort -f | paste -sd' ')"
echo "$setup"
echo "$zip"
echo "$msi"
