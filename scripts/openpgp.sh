# shellcheck shell=bash
# OpenPGP signatures of a release, by gpg and debsign, with the key of whoever runs it.
# Sourced by scripts/release.sh and .ci/testbeds.sh.
#
# openpgp_choose_key: picks the key to sign with: the one ARMVIEW_SIGNING_KEY names, else
# gpg's default secret key, in the keyring of GNUPGHOME (else ~/.gnupg). It signs a few bytes
# with it, so that a key that cannot sign (expired, no passphrase given) stops the run
# before anything is built, and sets openpgp_key to the fingerprint of the (sub)key that
# signed, with "!" so that every signature is made by that one. It leaves openpgp_key empty,
# and returns 0, when no key is named and the keyring holds no secret key; it fails when the
# named key cannot sign.
# openpgp_sign FILE: FILE.asc, an armored detached signature of FILE.
# openpgp_debsign CHANGES: debsign signs the source upload's .dsc and .changes in place.
# openpgp_export FILE: the public key of openpgp_key into FILE (a keyring for gpgv).
# openpgp_wrap: the command (an array) each gpg runs under, for the caller to set: under
# sudo, the user who ran sudo, with their own home (openpgp_as_sudo_user), since their
# keyring and agent are theirs and root would leave root's files in it.

openpgp_key=''
openpgp_wrap=()
# uid:gid of the user signed for, when not this one.
openpgp_owner=''

# Its temporary files go to a folder of that user's in TMPDIR.
openpgp_as_sudo_user() {
  [ -n "${SUDO_UID:-}" ] && [ "$(id -u)" -eq 0 ] || return 0
  local home tmp
  home=$(getent passwd "$SUDO_UID" | cut -d: -f6)
  tmp=$(mktemp -d)
  openpgp_owner=$SUDO_UID:${SUDO_GID:-$SUDO_UID}
  chown "$openpgp_owner" "$tmp"
  openpgp_wrap=(setpriv --reuid="$SUDO_UID" --regid="${SUDO_GID:-$SUDO_UID}" --init-groups env HOME="$home" TMPDIR="$tmp")
}

# The keyring gpg would use, as the signer sees it.
openpgp_home() {
  # shellcheck disable=SC2016 # expanded by the signer's shell
  "${openpgp_wrap[@]}" bash -c 'echo "${GNUPGHOME:-$HOME/.gnupg}"'
}

openpgp_choose_key() {
  local home status user=()
  openpgp_key=''
  home=$(openpgp_home)
  if [ -z "${ARMVIEW_SIGNING_KEY:-}" ]; then
    # Looking into a keyring that is not there would make one.
    [ -d "$home" ] && "${openpgp_wrap[@]}" gpg --batch --list-secret-keys --with-colons 2>/dev/null | grep -q '^sec:' ||
      return 0
  else
    user=(--local-user "$ARMVIEW_SIGNING_KEY")
  fi
  status=$(printf 'armview\n' | "${openpgp_wrap[@]}" gpg --batch "${user[@]}" --status-fd 1 --sign -o /dev/null 2>&1) || {
    echo "$status" >&2
    echo "openpgp: the key ${ARMVIEW_SIGNING_KEY:-that gpg takes by default} in $home cannot sign" >&2
    return 1
  }
  openpgp_key=$(awk '$2 == "SIG_CREATED" {print $NF}' <<<"$status")
  [ -n "$openpgp_key" ] || {
    echo "$status" >&2
    echo "openpgp: gpg signed, but did not say with which key" >&2
    return 1
  }
  openpgp_key+='!'
}

openpgp_sign() {
  # The signer only reads and writes through this shell, so it needs no right to the folder.
  "${openpgp_wrap[@]}" gpg --batch --local-user "$openpgp_key" --armor --detach-sign -o - <"$1" >"$1.asc.new" &&
    mv "$1.asc.new" "$1.asc"
}

# debsign rewrites the files in place: signing for another user, the upload's folder becomes
# theirs first.
openpgp_debsign() {
  [ -z "$openpgp_owner" ] || chown -R "$openpgp_owner" "$(dirname "$1")"
  # --no-conf: the signer's ~/.devscripts would pick another key or program.
  local output
  output=$("${openpgp_wrap[@]}" debsign --no-conf -k"$openpgp_key" "$1" 2>&1) || {
    echo "$output" >&2
    return 1
  }
}

openpgp_export() {
  "${openpgp_wrap[@]}" gpg --batch --export "$openpgp_key" >"$1"
}
