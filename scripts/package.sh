#!/usr/bin/env bash
# Makes a Debian binary package of armview for the Debian release this runs on:
# build-package/armview_VERSION_ARCH.deb, whose path is the last line printed.
# Installs what is missing (scripts/setup.sh), builds in Release with Debian's hardening
# flags, installs into a staging tree with the same rules as `cmake --install`, and lets
# dpkg-shlibdeps work out the libraries the package depends on. Run as root.
# PACKAGE_BUILD_DIR picks another build directory.
# `package.sh windows` makes the Windows installer and zip instead (scripts/package-windows.sh).
# `package.sh ARCH` (arm64, or armhf) makes the package for that Debian architecture: on a
# machine of another, cross-built (packaging/<GNU triplet>.cmake, the libraries of ARCH
# installed beside this machine's), with ARCH's hardening flags and libraries.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" = windows ]; then
  exec bash "$root/scripts/package-windows.sh"
fi
umask 022

native=$(dpkg --print-architecture)
arch=${1:-$native}
build=$root/build-package
[ "$arch" = "$native" ] || build=$root/build-package-$arch
build=${PACKAGE_BUILD_DIR:-$build}
mkdir -p "$build"
bash "$root/scripts/setup.sh" build "$arch"
cross=()
if [ "$arch" != "$native" ]; then
  # Every dpkg tool below (dpkg-buildflags, dpkg-shlibdeps, dpkg-gencontrol) then works for ARCH.
  eval "$(dpkg-architecture -a"$arch" -s 2>/dev/null)"
  toolchain=$root/packaging/$DEB_HOST_GNU_TYPE.cmake
  [ -f "$toolchain" ] || {
    echo "package: no toolchain file for $arch ($toolchain)" >&2
    exit 1
  }
  cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
fi
strip=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-strip

# A native package: this tree is its own upstream, and the changelog's newest entry is the
# release, for the build (CMake reads it too) and the package alike.
# The files in the package carry the entry's time, so that rebuilds are identical.
release=$(cmake -P "$root/cmake/release.cmake")
read -r version SOURCE_DATE_EPOCH _ <<<"$release"
export SOURCE_DATE_EPOCH

# Given on the command line, not through the environment, which CMake reads only once; and
# CMake reads no CPPFLAGS, which carry _FORTIFY_SOURCE. The tree's path is mapped away by the
# build (ARMVIEW_PREFIX_MAP) rather than by dpkg-buildflags, whose option a space in the path
# would split.
eval "$(DEB_BUILD_MAINT_OPTIONS='hardening=+all reproducible=-fixfilepath,-fixdebugpath' dpkg-buildflags --export=sh)"
# compile_commands.json shows the compile lines (.ci/package-check.sh checks the flags there).
cmake -S "$root" -B "$build" "${cross[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DARMVIEW_PREFIX_MAP="$root=." \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >"$build/configure.log" 2>&1 ||
  { tail -n 30 "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j2

# dpkg-shlibdeps and dpkg-gencontrol work in a directory with debian/control; the package's
# tree is debian/armview there, where dpkg-shlibdeps expects it.
work=$build/deb
stage=$work/debian/armview
rm -rf "$work"
mkdir -p "$stage"
DESTDIR=$stage cmake --install "$build" >/dev/null
# As Debian's own packaging strips: debug symbols and the sections nobody reads at run time.
"$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$stage/usr/bin/armview"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/armview"

mkdir -p "$stage/DEBIAN" # also how dpkg-shlibdeps finds the package's root
cp "$root/packaging/control" "$work/debian/control"
(
  cd "$work"
  dpkg-shlibdeps -Tdebian/substvars debian/armview/usr/bin/armview
  dpkg-gencontrol -parmview -Tdebian/substvars -fdebian/files -P"$stage" \
    -l"$root/packaging/changelog"
)
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

# Every file carries the release's date itself: dpkg-deb only clamps later times to it.
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb=$build/armview_${version}_${arch}.deb
rm -f "$build"/armview_*.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package: $(dpkg-deb -f "$deb" Package Version Architecture Depends | tr '\n' ' ')"
echo "$deb"
