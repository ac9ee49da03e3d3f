#!/usr/bin/env bash
# Makes the Windows Installer package from packaging/windows/armview.wxs with wixl:
#   msi.sh STAGE VERSION ICON OUT.msi
# STAGE holds armview.exe, LICENSE.txt and README.txt. SOURCE_DATE_EPOCH must be set: the
# package's summary carries it as its creation time.
# The same inputs give the same file, byte for byte. wixl writes the clock's time and a
# random package code into the summary; the time is pinned with faketime, and the package
# code is then derived from the package itself, so that it changes whenever any other byte
# does. The product code is derived from the version: each version is a product of its own
# (which a major upgrade needs), and a rebuild of one version is the same product.
set -euo pipefail
[ $# -eq 4 ] || {
  echo "usage: $0 STAGE VERSION ICON OUT.msi" >&2
  exit 2
}
stage=$1 version=$2 icon=$3 out=$4
: "${SOURCE_DATE_EPOCH:?msi.sh: SOURCE_DATE_EPOCH must be set}"
for tool in wixl msibuild faketime; do
  command -v "$tool" >/dev/null || {
    echo "msi.sh: $tool is missing (Debian packages wixl, msitools, faketime)" >&2
    exit 1
  }
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Windows Installer compares three numbers (at most 255, 255, 65535) and ignores a fourth: two
# versions differing there only would install side by side.
IFS=. read -r major minor build <<<"$version"
if ! [[ $version =~ ^[0-9]+(\.[0-9]+){0,2}$ ]] || [ "$major" -gt 255 ] ||
  [ "${minor:-0}" -gt 255 ] || [ "${build:-0}" -gt 65535 ]; then
  echo "msi.sh: $version is not a Windows Installer version (at most three numbers, 255.255.65535)" >&2
  exit 1
fi

# A name-based UUID (version 5's layout) from the SHA-256 of what is given.
uuid_of() {
  local h
  h=$(sha256sum | cut -c1-32 | tr '[:lower:]' '[:upper:]')
  printf '%s-%s-5%s-%X%s-%s\n' "${h:0:8}" "${h:8:4}" "${h:13:3}" $((0x${h:16:1} & 0x3 | 0x8)) "${h:17:3}" "${h:20:12}"
}
product_code=$(printf 'armview product %s' "$version" | uuid_of)

# Frozen at the release's time, in UTC, for every program that writes the summary.
export TZ=UTC
pinned=(faketime -f "$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')")
tmp=$out.tmp
rm -f "$tmp"
"${pinned[@]}" wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
  -D Stage="$stage" -D Icon="$icon" -o "$tmp" "$here/armview.wxs"
# The summary as wixl wrote it, less its random package code.
summary=("armview $version" "The armview authors" "x64;1033")
"${pinned[@]}" msibuild "$tmp" -s "${summary[@]}" "{00000000-0000-0000-0000-000000000000}"
package_code=$(uuid_of <"$tmp")
"${pinned[@]}" msibuild "$tmp" -s "${summary[@]}" "{$package_code}"
mv "$tmp" "$out"
