#!/usr/bin/env bash
# The source-only uploads of this commit (source_uploads in .ci/testbeds.sh), checked as
# their archives would take them:
# - made twice unsigned, byte for byte the same, .changes included;
# - made signed, with a throwaway key (the .orig's signature in each source, each .dsc and
#   .changes by debsign), then verified by dscverify and gpgv;
# - every upload carries the same .orig.tar.xz, listed in the .changes of Debian's and of
#   the first Ubuntu series' only; the versions sort by series, all below Debian's;
# - Debian's (unstable) built by sbuild in a clean Debian 13 root, and in one of unstable, as
#   Debian's autobuilders build it, the first alternative of each Build-Depends taken; each
#   Ubuntu series' in a clean root of the series with the alternatives resolved, as
#   Launchpad builds it;
# - that release's lintian on each upload's .changes and .dsc, at --pedantic, in a testbed
#   of the release (lint_in_testbed): any tag fails.
# Usage: bash .ci/upload-check.sh OUT, as root; OUT is a new folder for the uploads, the
# builds and the logs. What the tools leave when killed goes to the run's folder (TMPDIR
# under .ci/run; else /var/cache/armview-ci/upload-check).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/testbeds.sh
. "$repo/.ci/testbeds.sh"
[ $# -eq 1 ] || {
  echo "usage: upload-check.sh OUT" >&2
  exit 2
}
out=$1
start=$SECONDS
say() { echo "upload-check: [$((SECONDS - start)) s] $*"; }
fail() {
  echo "upload-check: FAIL: $*" >&2
  exit 1
}

[ -n "${ARMVIEW_RUN_FOLDER:-}" ] || run_folder "$ci_cache/upload-check"
mkdir -p "$(dirname "$out")"
mkdir "$out" || fail "$out exists: name a new folder"
source_uploads HEAD "$out/unsigned" || fail "the uploads could not be made"
source_uploads HEAD "$out/again" || fail "the uploads could not be made a second time"
diff -r "$out/unsigned" "$out/again" >"$out/again.diff" || fail "two runs made different uploads: $(head -n 5 "$out/again.diff")"
rm -rf "${out:?}/again"
say "unsigned uploads made twice, the same bytes: $(cd "$out/unsigned" && find . -type f | LC_ALL=C sort | paste -sd' ')"

# Then as they go to the archives, signed (scripts/openpgp.sh), with a throwaway key made
# for this run, and checked as an archive checks them: dscverify on each .changes (its
# signature, the .dsc's, the checksum of each file), gpgv on the upstream tarball's.
export GNUPGHOME=$out/gnupg
mkdir -m 0700 "$GNUPGHOME"
unset ARMVIEW_SIGNING_KEY
# gpg starts an agent for the key: in a pid namespace of each call's, it ends with the call.
openpgp_wrap=(unshare --pid --fork --kill-child)
"${openpgp_wrap[@]}" gpg --batch --passphrase '' --quick-generate-key "armview CI, throwaway <ci@armview.invalid>" \
  ed25519 sign 1d >"$out/gnupg.log" 2>&1 || fail "no throwaway key: $(cat "$out/gnupg.log")"
openpgp_choose_key || fail "the throwaway key cannot sign"
[ -n "$openpgp_key" ] || fail "openpgp_choose_key found no key in $GNUPGHOME"
uploads=$out/uploads
source_uploads HEAD "$uploads" || fail "the signed uploads could not be made"
openpgp_export "$out/keyring.gpg"
for changes in "$uploads"/*/*_source.changes; do
  dscverify --no-default-keyrings --keyring "$out/keyring.gpg" "$changes" >"$out/dscverify.log" 2>&1 ||
    fail "dscverify: $(cat "$out/dscverify.log")"
  grep -q '^-----BEGIN PGP SIGNED MESSAGE-----$' "$(find "$(dirname "$changes")" -name '*.dsc')" ||
    fail "$(dirname "$changes"): the .dsc is not signed"
done
tarball=$(find "$uploads/debian" -name '*.orig.tar.xz')
gpgv --keyring "$out/keyring.gpg" "$tarball.asc" "$tarball" 2>"$out/gpgv.log" || fail "gpgv: $(cat "$out/gpgv.log")"
cmp "$tarball" "$out/unsigned/debian/${tarball##*/}" || fail "signing changed the upstream tarball"
say "signed with a throwaway key (${openpgp_key:0:16}…): each .changes and .dsc, the upstream tarball's .asc in each source; dscverify and gpgv accept them"

upstream=$(git -C "$repo" show HEAD:NEWS | bash "$repo/scripts/release_info.sh" -)
orig=armview_${upstream% *}.orig.tar.xz
# debian first, then the series oldest first: the order of the versions and of Launchpad's
# uploads.
folders=(debian)
for entry in "${ubuntu_series[@]}"; do folders+=("ubuntu${entry#*:}"); done
previous=''
for folder in "${folders[@]}"; do
  changes=$(find "$uploads/$folder" -name '*_source.changes')
  [ -f "$changes" ] || fail "$folder: no _source.changes"
  cmp "$uploads/debian/$orig" "$uploads/$folder/$orig" || fail "$folder: another $orig"
  cmp "$uploads/debian/$orig.asc" "$uploads/$folder/$orig.asc" || fail "$folder: another $orig.asc"
  version=$(sed -n 's/^Version: //p' "$changes")
  has_orig=no
  grep -q " $orig\$" "$changes" && has_orig=yes
  # Its signature goes with it.
  [ "$(grep -c " $orig\.asc\$" "$changes")" = "$(grep -c " $orig\$" "$changes")" ] ||
    fail "$folder: its .changes lists one of $orig and its .asc without the other"
  # Debian's upload and the first series' bring the .orig; the later series name it.
  want=no
  [[ $folder != ubuntu* || -z $previous || $previous == debian ]] && want=yes
  [ "$has_orig" = "$want" ] || fail "$folder: its .changes lists $orig: $has_orig, not $want"
  if [[ $folder == ubuntu* ]]; then
    dpkg --compare-versions "$version" lt "$(sed -n 's/^Version: //p' "$uploads/debian"/*_source.changes)" ||
      fail "$version does not sort below Debian's"
    [[ $previous == debian ]] || dpkg --compare-versions "$previous_version" lt "$version" ||
      fail "$version does not sort above $previous_version"
  fi
  say "$folder: $version, $(sed -n 's/^Distribution: //p' "$changes"), the .orig in the .changes: $has_orig"
  previous=$folder previous_version=$version
done

# lintian takes a Debian revision with two dots for a binary NMU's, and knows Ubuntu's
# only with more parts than ~ubuntuYY.MM.N has: the series' uploads are not binary NMUs.
ubuntu_suppress=binary-nmu-debian-revision-in-source
# build_and_lint FOLDER RELEASE ALTERNATIVES
build_and_lint() {
  local dsc changes suppress='' build=$out/build-$1-$2
  [[ $1 != ubuntu* ]] || suppress=$ubuntu_suppress
  dsc=$(find "$uploads/$1" -name '*.dsc') changes=$(find "$uploads/$1" -name '*_source.changes')
  say "$1: sbuild in a clean $2 root, alternatives: $3 (log: $build/sbuild.log)"
  sbuild_package "$2" "$dsc" "$build" "$3" || {
    tail -n 40 "$build/sbuild.log"
    fail "$1: sbuild failed in $2"
  }
  find "$build" -name 'armview_*.deb' | grep -q . || fail "$1: sbuild made no armview .deb in $2"
  say "$1: built $(cd "$build" && ls armview_*.deb) in $2"
  lint_in_testbed --suppress="$suppress" "$2" "$out/lintian-$1-$2.log" "$changes" "$dsc" || {
    cat "$out/lintian-$1-$2.log"
    fail "$1: $2's lintian reports tags"
  }
  say "$1: $2's lintian --pedantic: no tags ($(grep -m1 "^Lintian v" "$out/lintian-$1-$2.log"); $(head -n 1 "$out/lintian-$1-$2.log"))"
}
# Debian's upload goes to unstable: built as its autobuilders build it, in Debian 13 and in
# unstable itself, whose tarball is made again when a week old.
build_and_lint debian trixie first
build_and_lint debian unstable first
for entry in "${ubuntu_series[@]}"; do build_and_lint "ubuntu${entry#*:}" "${entry%%:*}" resolve; done
say "passed: ${#folders[@]} source uploads built and linted"
