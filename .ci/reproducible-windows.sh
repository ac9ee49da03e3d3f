#!/usr/bin/env bash
# Builds armview.exe, its installer, its zip and its Windows Installer package once more with
# Debian's reprotest, and compares them byte for byte with a first build's:
#   .ci/reproducible-windows.sh EXE SETUP ZIP MSI [SIGNED_EXE SIGNED_SETUP SIGNED_ZIP SIGNED_MSI]
# as .ci/run gives those of its Windows leg (root, /root/armview, TZ <-12>12, umask 022,
# every processor, in a fresh Debian 13 root). reprotest builds a fresh clone of this commit
# in another fresh Debian 13 root (its chroot server), in another folder, as another user
# (builder2), under another host and domain name, locale (et_EE.UTF-8), time zone, umask,
# HOME, kernel personality and environment, with address space randomisation, on another
# number of processors, and a clock a year or so ahead (faketime). Left out or lost:
# - file order (disorderfs): disorderfs runs as the builder, and the testbed has no
#   /dev/fuse.
# - PATH: asked for, but the build runs under sudo, whose secure_path (Debian's default)
#   sets its own; without it the builder would also get reprotest's helpers, which call
#   sudo, which it may not.
# Our own code is kept for what reprotest cannot do here, the processor: its num_cpus variation
# pins the build with `taskset -c` to processors it numbers 0 to nproc-1, not to those
# this may run on, so under an outer taskset it would move the build onto processor 0,
# another build's. A taskset in the root's /usr/local/bin maps its numbers onto the
# processors allowed.
# With the four signed files too, and ARMVIEW_CODESIGN_PKCS12 and ARMVIEW_CODESIGN_PASSWORD
# as they were signed with (without a timestamp): the second build makes the unsigned files,
# keeps them aside in the tree and then signs the same build's (scripts/package-windows.sh
# run twice, one compile), and both sets must be the first's.
# Run as root. FLTK_SOURCE (required): FLTK's source, as for scripts/package-windows.sh.
# The logs and the builds go to a folder of the run's (TMPDIR, under .ci/run), else to
# /var/cache/armview-ci/reproducible-windows (ARMVIEW_CI_CACHE), cleared when the next run
# starts;
# ARMVIEW_REPRO_CPU: the processors of the build, for taskset -c (default the first this may
# run on).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/testbeds.sh
. "$repo/.ci/testbeds.sh"

[ $# -eq 4 ] || [ $# -eq 8 ] || {
  echo "usage: $0 EXE SETUP ZIP MSI [SIGNED_EXE SIGNED_SETUP SIGNED_ZIP SIGNED_MSI]" >&2
  exit 2
}
names=(armview.exe setup.exe zip msi)
given=("$@")
[ $# -eq 4 ] || names+=("signed armview.exe" "signed setup.exe" "signed zip" "signed msi")
start=$SECONDS
say() { echo "reproducible: [$((SECONDS - start)) s] $*"; }
fail() {
  echo "reproducible: FAIL: $*" >&2
  exit 1
}
for file in "${given[@]}"; do
  [ -f "$file" ] || fail "no such file: $file"
done
[ -n "${FLTK_SOURCE:-}" ] || fail "FLTK_SOURCE is not set: it names FLTK's source, as for scripts/package-windows.sh"
[ -e "$FLTK_SOURCE" ] || fail "FLTK_SOURCE: no such file or folder: $FLTK_SOURCE"
command -v reprotest >/dev/null || fail "reprotest is not installed"
cpu=${ARMVIEW_REPRO_CPU:-$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')}
# What the build installs for itself when missing: the builder cannot (it has no sudo).
tools=$(sed -n 's/^ *install_missing --no-install-recommends //p' "$repo/scripts/package-windows.sh")
[ -n "$tools" ] || fail "no install_missing line in scripts/package-windows.sh"
# Its lines each, the signing's among them: one list.
tools=$(tr '\n' ' ' <<<"$tools")
if [ $# -eq 8 ]; then
  [ -r "${ARMVIEW_CODESIGN_PKCS12:-}" ] || fail "the signed files need the certificate they were signed with: ARMVIEW_CODESIGN_PKCS12"
fi

[ -n "${ARMVIEW_RUN_FOLDER:-}" ] || run_folder "$ci_cache/reproducible-windows"
work=$(mktemp -d)
log=$work/reprotest.log
cleanup() {
  local status=$?
  if [ $status -eq 0 ]; then
    rm -rf --one-file-system "$work"
  else
    echo "reproducible: the files and logs are in $work" >&2
  fi
}
trap cleanup EXIT

# reprotest keeps a build's artifacts under source-root/, at their paths in the tree: the
# last build's in build-windows/, the unsigned kept aside in unsigned/ when both are made.
control=$work/control/source-root
built=(build-windows/stage/armview.exe build-windows/"$(basename "$2")" build-windows/"$(basename "$3")"
  build-windows/"$(basename "$4")")
kept=(unsigned/armview.exe unsigned/"$(basename "$2")" unsigned/"$(basename "$3")" unsigned/"$(basename "$4")")
if [ $# -eq 4 ]; then paths=("${built[@]}"); else paths=("${kept[@]}" "${built[@]}"); fi
for i in "${!paths[@]}"; do
  mkdir -p "$(dirname "$control/${paths[$i]}")"
  cp "${given[$i]}" "$control/${paths[$i]}"
done
commit=$(git -C "$repo" rev-parse HEAD)
git clone -q "$repo" "$work/source"
git -C "$work/source" checkout -q "$commit"
fltk=$(basename "$FLTK_SOURCE")
cp -a "$FLTK_SOURCE" "$work/source/$fltk"
# The signing's certificate and password, in the tree the build is given, read by the build's
# own commands.
if [ $# -eq 8 ]; then
  mkdir -m 0700 "$work/source/codesign"
  cp "$ARMVIEW_CODESIGN_PKCS12" "$work/source/codesign/certificate.p12"
  (umask 077 && printf '%s' "${ARMVIEW_CODESIGN_PASSWORD:-}" >"$work/source/codesign/password")
fi

cat >"$work/taskset" <<'SHIM'
#!/bin/bash
# taskset -a -c LIST COMMAND..., LIST counting the processors allowed from 0.
set -euo pipefail
[ $# -ge 4 ] && [ "$1" = -a ] && [ "$2" = -c ] || exec /usr/bin/taskset "$@"
allowed=()
while read -r key value; do
  [ "$key" = Cpus_allowed_list: ] || continue
  for range in ${value//,/ }; do
    for ((c = ${range%-*}; c <= ${range#*-}; c++)); do allowed+=("$c"); done
  done
done </proc/self/status
list=()
for i in ${3//,/ }; do list+=("${allowed[$i]}"); done
exec /usr/bin/taskset -a -c "$(IFS=,; echo "${list[*]}")" "${@:4}"
SHIM

# The builder's tools, and reprotest's own (sudo, locales, disorderfs...), before the build.
init="apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $tools"
init+=" sudo locales-all fakeroot util-linux disorderfs hostname && useradd -m builder2"
# What the build saw, at the top of its log (expanded by the build's shell).
# shellcheck disable=SC2016
build='echo "the build: $(id -un) on $(uname -n), processors $(sed -n "s/^Cpus_allowed_list:\s*//p" /proc/self/status) ($(nproc)), umask $(umask), LC_ALL=${LC_ALL:-} TZ=${TZ:-} HOME=$HOME PATH=$PATH, in $PWD" >&2 &&'
build+=" export FLTK_SOURCE=\"\$PWD\"/$(printf %q "$fltk") && bash scripts/package.sh windows"
if [ $# -eq 8 ]; then
  # shellcheck disable=SC2016 # expanded by the build's shell
  build+=' && mkdir unsigned && cp build-windows/stage/armview.exe build-windows/*-win64* unsigned/ &&
    ARMVIEW_CODESIGN_PKCS12=$PWD/codesign/certificate.p12 ARMVIEW_CODESIGN_PASSWORD=$(cat codesign/password) ARMVIEW_CODESIGN_TIMESTAMP= bash scripts/package.sh windows'
fi
artifacts=${paths[*]}

say "reprotest: commit ${commit:0:12}, processors $cpu (log: $log)"
began=$SECONDS
status=0
export REPRO_CPU=$cpu REPRO_WORK=$work REPRO_INIT=$init REPRO_BUILD=$build REPRO_ARTIFACTS=$artifacts REPRO_LOG=$log
# shellcheck disable=SC2016 # run in the testbed's namespaces, with its root as $1
in_testbed trixie 'install -m 0755 "$REPRO_WORK/taskset" "$1/usr/local/bin/taskset" &&
  taskset -c "$REPRO_CPU" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  reprotest --control-build "$REPRO_WORK/control" --store-dir "$REPRO_WORK/store" \
  --variations=+all,-fileordering --vary=user_group.available+=builder2:builder2 --vary=domain_host.use_sudo=1 \
  --testbed-init "$REPRO_INIT" --no-diffoscope --verbosity 1 \
  -c "$REPRO_BUILD" "$REPRO_WORK/source" "$REPRO_ARTIFACTS" -- chroot "$1" >"$REPRO_LOG" 2>&1' || status=$?
say "reprotest: $((SECONDS - began)) s, exit status $status"
grep -m1 '^the build: ' "$log" | sed 's/^/reproducible: /' || true

second=$work/store/experiment-1/source-root
if [ $status -ne 0 ] && [ ! -d "$second/build-windows" ]; then
  tail -n 40 "$log"
  fail "the build failed (exit status $status)"
fi
# On success reprotest keeps only the first build's files: they are the second's too.
for i in "${!names[@]}"; do
  first=$control/${paths[$i]}
  if [ $status -eq 0 ] || cmp -s "$first" "$second/${paths[$i]}"; then
    say "${names[$i]}: identical, $(stat -c %s "$first") bytes, SHA-256 $(sha256sum <"$first" | cut -c1-16)…"
  else
    say "${names[$i]}: DIFFERS (${paths[$i]})"
  fi
done
if [ $status -ne 0 ]; then
  grep -E '^(Only in|(Binary files|Files) .* differ)' "$log" | sed 's/^/reproducible: /' || true
  fail "reprotest found differences (exit status $status; store: $work/store)"
fi
say "all ${#names[@]} identical"
