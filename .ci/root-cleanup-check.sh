#!/usr/bin/env bash
# release_root_cleanup never deletes through a mount: a root under a folder whose path holds
# a space, with a scratch folder bound into it twice (one bind inside the other, as the
# roots have /dev and /dev/pts), is removed and the scratch folder's files survive; and
# where the binds cannot be taken off (umount made to do nothing), the root is refused and
# kept, the files still there. Run as root.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/debian-root.sh
. "$repo/.ci/debian-root.sh"

base=$(mktemp -d "/tmp/ci roots.XXXXXX")
scratch=$(mktemp -d /tmp/ci-scratch.XXXXXX)
cleanup() {
  local mnt
  while read -r mnt; do umount -l "$mnt" 2>/dev/null || true; done < <(mounts_under "$base")
  [ -n "$(mounts_under "$base")" ] || rm -rf --one-file-system "$base"
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "root-cleanup: FAIL: $*" >&2
  failures=$((failures + 1))
}

make_root() {
  mkdir -p "$1/mnt/scratch" "$1/etc"
  echo root >"$1/etc/file"
  mount --bind "$scratch" "$1/mnt/scratch"
  mount --bind "$scratch/inner" "$1/mnt/scratch/inner"
}
scratch_intact() { [ -f "$scratch/file" ] && [ -f "$scratch/inner/file" ]; }
mkdir -p "$scratch/inner"
echo kept >"$scratch/file"
echo kept >"$scratch/inner/file"

# 1. Everything unbinds: the root goes, the scratch folder's files stay.
root="$base/root one"
make_root "$root"
release_root_cleanup "$root" || fail "the root with binds that come off was not removed"
[ ! -e "$root" ] || fail "$root is still there"
scratch_intact || fail "files of the bound folder were deleted"

# 2. The binds stay (umount does nothing): the root is refused, and nothing under it deleted.
root="$base/root two"
make_root "$root"
status=0
(umount() { :; } && release_root_cleanup "$root") 2>"$base/refused.log" || status=$?
[ $status -ne 0 ] || fail "a root still mounted was reported removed"
grep -q 'still mounted' "$base/refused.log" || fail "the refusal does not say why: $(cat "$base/refused.log")"
[ -f "$root/etc/file" ] || fail "files of a refused root were deleted"
scratch_intact || fail "files of the bound folder were deleted"

[ $failures -eq 0 ] && echo "root-cleanup: a root under '$base' removed with its binds' files intact, and one still mounted refused"
