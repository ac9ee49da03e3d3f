#!/usr/bin/env bash
# The Debian packages of one release, built and checked with Debian's own tools:
# - sbuild builds the source package (SOURCE.dsc) in a clean root of RELEASE with only its
#   declared Build-Depends, and runs that release's lintian on the result, at --pedantic
#   (debian/source/lintian-overrides says why for what it still reports);
# - blhc finds the release's hardening flags in every compile and link line of the build
#   log, and hardening-check their effects in the program;
# - piuparts installs the package into a clean root, removes and purges it, and finds
#   nothing left behind;
# - autopkgtest runs debian/tests against the installed package: armview draws the arm on
#   an X server and ends on Escape with status 0;
# - reprotest builds it once more in a clean root, in another folder, as another user, host
#   name, locale, time zone, umask, processor count and kernel version, and the .debs must
#   be sbuild's, byte for byte.
# RELEASE:ARCH (bookworm:arm64) does the same for another architecture: cross-built, and
# installed into a root of this machine's architecture with ARCH added (multiarch), where
# the test runs armview under qemu's user mode (there is no binfmt_misc to do it).
# Usage: bash .ci/package-check.sh RELEASE[:ARCH] SOURCE.dsc OUT. The packages, the build
# log and the tools' logs go to OUT. Run as root: sbuild, autopkgtest and reprotest run as
# the user ARMVIEW_CI_USER (default ci-builder, made when missing) in user namespaces of
# its own, piuparts as root.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/debian-root.sh
. "$repo/.ci/debian-root.sh"
[ $# -eq 3 ] || {
  echo "usage: package-check.sh RELEASE[:ARCH] SOURCE.dsc OUT" >&2
  exit 2
}
release=$1 dsc=$(realpath "$2") out=$3
dist=${release%%:*} arch=$(dpkg --print-architecture) host=()
if [[ $release == *:* ]]; then
  arch=${release#*:}
  host=(--host="$arch")
fi
start=$SECONDS
say() { echo "package-check: [$((SECONDS - start)) s] $release: $*"; }
fail() {
  echo "package-check: FAIL: $release: $*" >&2
  exit 1
}

# reprotest's root, removed on every path.
repro_root=''
trap '[ -z "$repro_root" ] || release_root_cleanup "$repro_root"' EXIT

tarball=$(release_tarball "$release") || fail "no root"
rm -rf "$out"
mkdir -p "$out/source"
cp "$dsc" "${dsc%.dsc}.tar.xz" "$out/source/"
dsc=$out/source/$(basename "$dsc")

say "sbuild in a clean root (log: $out/build/sbuild.log)"
# The .changes of these builds name the changelog's distribution, which is Debian's: on
# Ubuntu that is a fault only of an upload, and an upload names its series itself.
lint=(--pedantic --display-info --fail-on=none)
! is_ubuntu "$dist" || lint+=(--suppress-tags=bad-distribution-in-changes-file)
sbuild_package "$release" "$dsc" "$out/build" "${lint[@]}" || {
  tail -n 40 "$out/build/sbuild.log"
  fail "sbuild failed"
}
deb=$(find "$out/build" -name "armview_*_$arch.deb")
[ -f "$deb" ] || fail "sbuild made no armview_*_$arch.deb"
find "$out/build" -name 'armview-dbgsym_*' | grep -q . || fail "sbuild made no -dbgsym package"
say "built $(basename "$deb"); Depends: $(dpkg-deb -f "$deb" Depends)"
lintian=$(sed -n '/^Running lintian\.\.\./,/^+---/p' "$out/build/sbuild.log" | sed '1d;$d' | grep -v '^$' || true)
# Any tag fails, at any level (lintian itself fails only when it cannot check), but three
# kinds, each no fault of the package:
# - an override that serves another release's lintian;
# - Ubuntu 22.04's lintian reads the detached debug file's program headers as a program's
#   (later lintian versions do not);
# - Ubuntu 26.04's lintian finds Priority: optional and Rules-Requires-Root: no redundant,
#   as its dpkg takes them as given; the older releases' do not (their lintian asks for
#   both), and an override of those tags is an error to the older lintian versions.
tags=$(grep -E '^[EWIPX]: armview' <<<"$lintian" | grep -v ' unused-override ' |
  grep -vE '^W: armview-dbgsym: elf-error In program headers: Unable to find program interpreter name \[usr/lib/debug/' |
  grep -vE '^P: armview source: redundant-(priority-optional|rules-requires-root-no)-field \[debian/control:[0-9]+\]$' || true)
if ! grep -qx 'I: Lintian run was successful.' <<<"$lintian" || [ -n "$tags" ]; then
  echo "$lintian"
  fail "lintian reports tags"
fi
say "lintian --pedantic: no tags ($(grep -c ' unused-override ' <<<"$lintian" || true) overrides for other releases unused)"

# The build log is sbuild's output; blhc reads the architecture from its summary.
blhc --bindnow "$out/build/sbuild.log" >"$out/blhc.log" 2>&1 || {
  head -n 20 "$out/blhc.log"
  fail "blhc: flags missing in the build log"
}
say "blhc --bindnow: every compile and link line has the hardening flags"
# Control-flow protection is not asked of the program: the C start files of the releases
# that give -fcf-protection are not marked, so that no program built there is.
dpkg-deb -x "$deb" "$out/tree"
hardening-check --nocfprotection "$out/tree/usr/bin/armview" >"$out/hardening.log" 2>&1 || {
  cat "$out/hardening.log"
  fail "hardening-check"
}
say "hardening-check:$(tail -n +2 "$out/hardening.log" | sed 's/^ */ /; s/$/;/' | tr -d '\n')"

say "piuparts (log: $out/piuparts.log)"
# Debian 12's piuparts on a Debian 13 root finds debconf's own scratch folder left (a
# difference of the two debconf versions, not of the package).
piuparts --basetgz="$tarball" --distribution="$dist" --keep-sources-list --no-upgrade-test \
  --ignore=/var/cache/debconf/tmp.ci/ "$deb" >"$out/piuparts.log" 2>&1 || {
  tail -n 40 "$out/piuparts.log"
  fail "piuparts failed"
}
say "piuparts: $(grep -m1 -o 'PASS: All tests.*' "$out/piuparts.log")"

say "autopkgtest (log: $out/autopkgtest.log)"
setup=()
[ ${#host[@]} -eq 0 ] || setup=(--setup-commands='DEBIAN_FRONTEND=noninteractive apt-get install -y -q qemu-user')
as_ci_user autopkgtest -U "${setup[@]}" "$deb" "$dsc" -- unshare --tarball "$tarball" \
  >"$out/autopkgtest.log" 2>&1 || {
  tail -n 40 "$out/autopkgtest.log"
  fail "autopkgtest failed"
}
say "autopkgtest: $(grep -E '^draws +PASS' "$out/autopkgtest.log"); $(grep -m1 '^draws: the window' "$out/autopkgtest.log" || true)"

say "reprotest (log: $out/reprotest.log)"
# sbuild's packages are the control build; reprotest makes one more, in a clean root with
# the same Build-Depends (a chroot: its unshare mode is not among reprotest's servers), and
# varies all it can but two: the clock (faketime), which the tools' own stamps do not
# survive, and file order (disorderfs), which needs FUSE.
# reprotest keeps a build's artifacts under source-root/.
mkdir -p "$out/control/source-root"
find "$out/build" -maxdepth 1 \( -name '*.deb' -o -name '*.ddeb' \) -exec cp -t "$out/control/source-root" {} +
repro_root=$(mktemp -d "${ARMVIEW_CI_ROOTS:-/tmp}/reprotest-root.XXXXXX")
debian_root "$release" "$repro_root" || fail "no root for reprotest"
# reprotest keeps the build's environment through `sudo -E`, which Ubuntu 26.04's default
# sudo (sudo-rs) ignores: where the original is there too (sudo.ws), it is the one taken.
in_root "$repro_root" bash -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q sudo &&
  if [ -x /usr/bin/sudo.ws ]; then update-alternatives --set sudo /usr/bin/sudo.ws; fi' \
  >"$out/reprotest-sudo.log" 2>&1 || fail "cannot install sudo for reprotest: $(tail -n 5 "$out/reprotest-sudo.log")"
preset="_.prepend.testbed_init('apt-get update -q && useradd -m builder2; ')"
if [ ${#host[@]} -gt 0 ]; then
  preset="_.prepend.testbed_init('apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q crossbuild-essential-$arch && useradd -m builder2; ')"
  preset+=".str_replace.testbed_build_pre('build-dep', 'build-dep -a $arch').append.build_command(' -a$arch')"
fi
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin reprotest --control-build "$out/control" --store-dir "$out/reprotest" \
  --variations=+all,-time,-fileordering --vary=user_group.available+=builder2:builder2 --vary=domain_host.use_sudo=1 \
  --auto-preset-expr "$preset" --no-diffoscope --verbosity 1 \
  "$dsc" '*.*deb' -- chroot "$repro_root" >"$out/reprotest.log" 2>&1 || {
  tail -n 40 "$out/reprotest.log"
  fail "reprotest: the packages differ, or it could not build"
}
say "reprotest: $(grep -m1 -E 'Reproduction successful|reproducible' "$out/reprotest.log" || true)"
(cd "$out/control/source-root" && sha256sum -- *deb | sed 's/^/package-check: /')
release_root_cleanup "$repro_root"
repro_root=''
say "passed"
