#!/usr/bin/env bash
# Signs one Windows file in place, an .exe or an .msi, with osslsigncode (Authenticode, SHA-256):
#   codesign.sh FILE [NAME]
# NAME is what its messages call it (default FILE's name).
# ARMVIEW_CODESIGN_PKCS12 names the certificate, its chain and its key (a PKCS#12 file), read
# where it is; ARMVIEW_CODESIGN_PASSWORD is its password (none when unset or empty), which
# osslsigncode reads from a pipe: it is in no program's arguments and in no file.
# The signature carries SOURCE_DATE_EPOCH (required) as its time, so the same file signed
# with the same key and certificate gives the same bytes, unless a timestamp is asked for (the
# token holds the server's time and serial number) or the key is ECDSA (each of its
# signatures differs). The timestamp server is ARMVIEW_CODESIGN_TIMESTAMP when that is set,
# empty for none, else CODESIGN_TIMESTAMP_URL of packaging/home.conf. A server that fails or
# does not answer within a minute leaves FILE signed without a timestamp, said on stderr;
# when ARMVIEW_CODESIGN_STATE names a folder (a build's own, as scripts/package-windows.sh
# gives), that is noted there, and the later files of the build are not tried with it again.
set -euo pipefail
[ $# -eq 1 ] || [ $# -eq 2 ] || {
  echo "usage: $0 FILE [NAME]" >&2
  exit 2
}
file=$1
name=${2:-$(basename "$file")}
fail() {
  echo "codesign: $name: $*" >&2
  exit 1
}
[ -f "$file" ] || fail "no such file"
pkcs12=${ARMVIEW_CODESIGN_PKCS12:-}
[ -n "$pkcs12" ] || fail "ARMVIEW_CODESIGN_PKCS12 is not set"
[ -r "$pkcs12" ] || fail "cannot read ARMVIEW_CODESIGN_PKCS12 ($pkcs12)"
: "${SOURCE_DATE_EPOCH:?codesign.sh: SOURCE_DATE_EPOCH must be set}"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing (Debian package osslsigncode)"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
home() { sed -n "s/^$1=//p" "$root/packaging/home.conf"; }
if [ -n "${ARMVIEW_CODESIGN_TIMESTAMP+set}" ]; then
  timestamp=$ARMVIEW_CODESIGN_TIMESTAMP
else
  timestamp=$(home CODESIGN_TIMESTAMP_URL)
fi
state=${ARMVIEW_CODESIGN_STATE:-}
# Why a file asked to have a timestamp has none.
missed=''
if [ -n "$timestamp" ] && [ -n "$state" ] && [ -e "$state/timestamp-failed" ]; then
  missed="$timestamp did not answer for $(cat "$state/timestamp-failed"), and is not tried again"
  timestamp=''
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# sign [OPTION...]: FILE signed into $tmp/signed, osslsigncode's messages into $tmp/log.
sign() {
  local password=${ARMVIEW_CODESIGN_PASSWORD:-} given=()
  # osslsigncode reads no empty password from its input: none is then given at all.
  [ -z "$password" ] || given=(-readpass -)
  rm -f "$tmp/signed"
  printf '%s' "$password" | timeout 60 osslsigncode sign -pkcs12 "$pkcs12" "${given[@]}" -h sha256 \
    -n "$(home NAME)" -i "$(home HOMEPAGE)" -time "$SOURCE_DATE_EPOCH" "$@" \
    -in "$file" -out "$tmp/signed" >"$tmp/log" 2>&1
}
if [ -n "$timestamp" ] && sign -ts "$timestamp"; then
  how="timestamp from $timestamp"
else
  # With a timestamp asked for, the same without it tells whether the server failed.
  sign || { cat "$tmp/log" >&2 && fail "osslsigncode could not sign it"; }
  if [ -n "$timestamp" ]; then
    missed="$timestamp failed or did not answer"
    [ -z "$state" ] || echo "$name" >"$state/timestamp-failed"
  fi
  how='no timestamp'
fi
# Written over, so that the file keeps its mode (the zip records it) and its owner.
cat "$tmp/signed" >"$file"
if [ -n "$missed" ]; then
  echo "codesign: $name signed (Authenticode, SHA-256) WITHOUT a timestamp: $missed" >&2
else
  echo "codesign: $name signed (Authenticode, SHA-256), $how"
fi
