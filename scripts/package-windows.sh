#!/usr/bin/env bash
# Makes armview for 64-bit Windows, cross-built on Debian with mingw-w64:
#   build-windows/armview-VERSION-win64-setup.exe  an installer (NSIS)
#   build-windows/armview-VERSION-win64.zip        the portable program
# whose paths are the last two lines printed. Run as root (installs what is missing).
# FLTK_SOURCE: FLTK 1.4's source, a release tarball or an unpacked folder; default the
# 1.4.5 tarball beside the repository (../shared/vendor/). Nothing is downloaded.
# WINDOWS_BUILD_DIR picks another build directory; FLTK_WINDOWS_CACHE another place to keep
# the built toolkit (default inside the build directory), which is reused while the source's
# checksum and the compiler stay the same.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${WINDOWS_BUILD_DIR:-$root/build-windows}
cache=${FLTK_WINDOWS_CACHE:-$build/fltk}
toolchain=$root/packaging/windows/mingw-w64.cmake
umask 022

# The one FLTK release this is known to build with, and its published tarball's checksum.
known_tarball=fltk-1.4.5-source.tar.gz
known_sha256=5613ac7880f2c53af25f800abf5b69141a3ab889431933a03733d223b74cad74
source=${FLTK_SOURCE:-$root/../shared/vendor/$known_tarball}
if [ ! -e "$source" ]; then
  echo "package: no FLTK source at $source; set FLTK_SOURCE to FLTK 1.4's release tarball or folder" >&2
  exit 1
fi
source=$(realpath "$source")

# shellcheck source=scripts/install_missing.sh
. "$root/scripts/install_missing.sh"
install_missing --no-install-recommends cmake make mingw-w64 nsis zip

# Every file in the installer and the zip carries the date of packaging/changelog's latest
# entry, as in the Debian package, and the linker writes it as armview.exe's PE timestamp.
released=$(sed -n 's/^ -- .*>  //p' "$root/packaging/changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -d "${released:?no date in packaging/changelog}" +%s)
export SOURCE_DATE_EPOCH

# The toolkit, built once per source and compiler.
compiler=$(x86_64-w64-mingw32-g++-win32 -dumpfullversion)
if [ -f "$source" ]; then
  sha=$(sha256sum "$source" | cut -d' ' -f1)
  if [ "$(basename "$source")" = "$known_tarball" ] && [ "$sha" != "$known_sha256" ]; then
    echo "package: $source is not the published $known_tarball (SHA-256 $sha)" >&2
    exit 1
  fi
  key=$sha
else
  key=$(realpath "$source" | sha256sum | cut -d' ' -f1)
fi
# Built with its folders mapped away, so that no build path is left in its objects.
key=$(printf '%s %s %s %s' "$key" "$compiler" "$(sha256sum <"$toolchain")" file-prefix-map-in-env | sha256sum | cut -c1-16)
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
  # Through the environment, which CMake adds to the toolchain file's (hardening) flags;
  # -DCMAKE_C_FLAGS would replace them.
  map="-ffile-prefix-map=$fltk_src=fltk -ffile-prefix-map=$fltk=fltk"
  CFLAGS=$map CXXFLAGS=$map cmake -S "$fltk_src" -B "$fltk/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$fltk/prefix" \
    -DFLTK_BUILD_SHARED_LIBS=OFF -DFLTK_BUILD_GL=ON -DFLTK_BUILD_TEST=OFF \
    -DFLTK_BUILD_EXAMPLES=OFF -DFLTK_BUILD_FLUID=OFF -DFLTK_BUILD_FLTK_OPTIONS=OFF \
    -DFLTK_BUILD_HTML_DOCS=OFF -DFLTK_BUILD_PDF_DOCS=OFF -DFLTK_BUILD_FORMS=OFF \
    >"$fltk/configure.log" 2>&1 || { tail -n 30 "$fltk/configure.log" >&2; exit 1; }
  cmake --build "$fltk/build" -j2 >"$fltk/build.log" 2>&1 || { tail -n 30 "$fltk/build.log" >&2; exit 1; }
  cmake --install "$fltk/build" >/dev/null
  rm -rf "$fltk/build" "$fltk/src"
  touch "$fltk/.complete"
fi

# The program. __FILE__ names its sources relative to the tree, wherever that is (through the
# environment, as for the toolkit).
CXXFLAGS="-ffile-prefix-map=$root=. -ffile-prefix-map=$build=build" \
  cmake -S "$root" -B "$build/armview" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DFLTK_DIR="$fltk/prefix/CMake" >/dev/null
cmake --build "$build/armview" -j2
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
# The release's version, as the build took it from packaging/changelog.
cached() { sed -n "s/^$1:INTERNAL=//p" "$build/armview/CMakeCache.txt"; }
version=$(cached ARMVIEW_VERSION)

stage=$build/stage
rm -rf "$stage"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/armview.exe" "$build/armview/armview.exe"
# Windows line ends, so that every editor shows the texts as they are meant.
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE.txt"
sed "s/@VERSION@/$version/; s/\$/\r/" "$root/packaging/windows/README.txt" >"$stage/README.txt"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*

zip=$build/armview-$version-win64.zip
setup=$build/armview-$version-win64-setup.exe
rm -f "$zip" "$setup"
# zip stores local times and the order it is given: UTC, and the names sorted; -X leaves out
# the owner and the extra time fields.
(cd "$stage" && printf '%s\n' * | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zip")
makensis -V2 -DVERSION="$version" -DVERSION_QUAD="$(cached ARMVIEW_VERSION_QUAD)" -DSTAGE="$stage" -DICON="$root/src/armview.ico" \
  -DOUTFILE="$setup" "$root/packaging/windows/armview.nsi"

echo "package: armview $version for Windows, $(stat -c %s "$stage/armview.exe") bytes; imports" \
  "$(x86_64-w64-mingw32-objdump -p "$stage/armview.exe" | sed -n 's/.*DLL Name: //p' | sort -f | paste -sd' ')"
echo "$setup"
echo "$zip"
