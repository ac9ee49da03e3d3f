#!/usr/bin/env bash
# The release's choice of OpenPGP key (scripts/openpgp.sh): the named key or gpg's default
# secret key signs, a key that cannot sign stops it, and with no secret key the release goes
# on unsigned without making a keyring where there was none.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if ! command -v gpg >/dev/null || ! command -v gpgv >/dev/null; then
  echo "SKIP: gpg and gpgv are not installed (scripts/setup.sh installs them)"
  exit 77
fi
tmp=$(mktemp -d)
# gpg starts an agent per keyring: as root, each gpg runs in a pid namespace of its own, so
# that its agent ends with it even if this test is killed; otherwise the agents are stopped
# on the way out.
wrap=()
[ "$(id -u)" -ne 0 ] || wrap=(unshare --pid --fork --kill-child)
cleanup() {
  local home
  for home in "$tmp"/*/; do GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# keyring NAME UID...: a keyring with a secret signing key for each UID, in that order.
keyring() {
  local home=$tmp/$1 uid
  shift
  mkdir -m 0700 "$home"
  for uid in "$@"; do
    GNUPGHOME=$home "${wrap[@]}" gpg --batch --passphrase '' --quick-generate-key "$uid" ed25519 sign 1d >/dev/null 2>&1
  done
}
fingerprint() { GNUPGHOME=$tmp/$1 gpg --batch --with-colons --list-keys "$2" 2>/dev/null | awk -F: '$1 == "fpr" {print $10; exit}'; }

# choose HOME NAME: openpgp_choose_key with the keyring HOME (none: ~/.gnupg, of a HOME with
# none) and ARMVIEW_SIGNING_KEY=NAME, in
# a shell of its own; prints its status, then the key it chose.
choose() {
  (
    export GNUPGHOME=$1 ARMVIEW_SIGNING_KEY=$2 HOME=$tmp/home
    [ -n "$1" ] || unset GNUPGHOME
    . "$root/scripts/openpgp.sh"
    openpgp_wrap=("${wrap[@]}")
    status=0
    openpgp_choose_key 2>"$tmp/stderr" || status=$?
    echo "$status ${openpgp_key:--}"
  )
}

keyring two 'First <first@armview.invalid>' 'Second <second@armview.invalid>'
first=$(fingerprint two first@armview.invalid)
second=$(fingerprint two second@armview.invalid)
keyring public
GNUPGHOME=$tmp/two gpg --batch --export "$first" | GNUPGHOME=$tmp/public gpg --batch --import 2>/dev/null
mkdir "$tmp/home"

# keyring, ARMVIEW_SIGNING_KEY, what is chosen ("status key", - for none)
cases=(
  "$tmp/two||0 $first!"
  "$tmp/two|second@armview.invalid|0 $second!"
  "$tmp/two|$second|0 $second!"
  "$tmp/two|nobody@armview.invalid|1 -"
  "$tmp/public||0 -"
  "$tmp/public|first@armview.invalid|1 -"
  "$tmp/none||0 -"
  "||0 -"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r home name want <<<"$entry"
  got=$(choose "$home" "$name")
  [ "$got" = "$want" ] || fail "keyring ${home:-~/.gnupg}, ARMVIEW_SIGNING_KEY '$name': '$got', not '$want' ($(cat "$tmp/stderr"))"
  [[ $want != 1* ]] || grep -q "cannot sign" "$tmp/stderr" || fail "keyring ${home:-~/.gnupg}, '$name': no message: $(cat "$tmp/stderr")"
done
[ ! -e "$tmp/none" ] || fail "looking for a key made the keyring $tmp/none"
[ ! -e "$tmp/home/.gnupg" ] || fail "looking for a key made ~/.gnupg"

# What openpgp_sign makes is a detached signature by the chosen key, and by no other.
echo "some release" >"$tmp/file"
(
  export GNUPGHOME=$tmp/two ARMVIEW_SIGNING_KEY=second@armview.invalid
  . "$root/scripts/openpgp.sh"
  openpgp_wrap=("${wrap[@]}")
  openpgp_choose_key
  openpgp_sign "$tmp/file"
  openpgp_export "$tmp/second.gpg"
)
GNUPGHOME=$tmp/two gpg --batch --export "$first" >"$tmp/first.gpg"
gpgv --keyring "$tmp/second.gpg" "$tmp/file.asc" "$tmp/file" 2>/dev/null || fail "the signature does not verify with the chosen key"
! gpgv --keyring "$tmp/first.gpg" "$tmp/file.asc" "$tmp/file" 2>/dev/null || fail "the signature verifies with the other key"
grep -q '^-----BEGIN PGP SIGNATURE-----$' "$tmp/file.asc" || fail "the signature is not armored"
echo "openpgp: ${#cases[@]} keyrings and names chosen as expected; the signature is the chosen key's"
