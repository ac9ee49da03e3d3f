# shellcheck shell=bash
# Fresh Debian and Ubuntu systems for CI and the release, made and entered only by Debian's
# own tools, each in namespaces of its own: a root lives as long as the tool's process, so a
# run that is killed leaves no mount and no process behind. Sourced by .ci/run, the scripts
# in .ci/ and scripts/release.sh.
#
# release_tarball RELEASE[:ARCH]: prints the path of a minimal root of RELEASE (bookworm,
# trixie, unstable, or Ubuntu's jammy, noble, resolute, with universe), a .tar.gz made by
# mmdebstrap once (unstable's once a week) and kept in the cache (ARMVIEW_CI_CACHE, default
# /var/cache/armview-ci). With ARCH, dpkg in the root has that architecture too
# (multiarch), for the packages of another.
# sbuild, piuparts, autopkgtest and the testbeds below start from these tarballs.
# run_folder DIR: makes DIR the run's own folder, cleared of what an earlier run left (a run
# that was killed leaves its tools' unpacked roots there), and points TMPDIR into it, so
# that everything the tools leave goes there; ARMVIEW_RUN_FOLDER names it for the scripts a
# run calls. One run at a time holds it.
# in_testbed RELEASE COMMAND [HOOK-OPTION...]: mmdebstrap (unshare mode) unpacks a fresh root
# of RELEASE from its tarball, with /proc, /sys and /dev of its own, and runs the bash code
# COMMAND on this machine, inside mmdebstrap's namespaces, with the root's path as $1
# (data for COMMAND goes in exported variables, never into its text). HOOK-OPTIONs are more
# of mmdebstrap's hooks, run before COMMAND. Status: COMMAND's.
# testbed RELEASE OUT SCRIPT [IN...]: runs the bash code SCRIPT as root inside a fresh root of
# RELEASE, in /root with a bare environment, after copying each IN (a file or folder of this
# machine) into /root; whatever SCRIPT leaves in /root/out is then copied to OUT. Status:
# SCRIPT's.
# source_package COMMIT DIR: makes armview's source package of COMMIT (of this repository)
# in the new folder DIR with dpkg-source, and prints the .dsc's path.
# source_uploads COMMIT DIR: the source-only uploads of COMMIT into the new folder
# DIR: DIR/debian/ the source package (source_package) and its _source.changes, with the
# .orig; DIR/ubuntuYY.MM/ for each Ubuntu series the same source with a changelog entry
# of its own on top (version VERSION~ubuntuYY.MM.1, the series as distribution), against
# the same .orig.tar.xz, whose .changes lists the .orig for the first series only, as
# Launchpad keeps one .orig per version upstream. With a key chosen (openpgp_choose_key in
# scripts/openpgp.sh), the .orig's signature is in each source and debsign signs each upload;
# without, each .changes takes `debsign` as it is.
# sbuild_package RELEASE[:ARCH] DSC DIR [resolve|first]: sbuild builds DSC in a clean root of
# RELEASE (cross-built for ARCH) into the new folder DIR, from its Build-Depends alone, their
# alternatives resolved as apt does (resolve, the default) or the first of each taken
# (first); its log is DIR/sbuild.log.
# lint_in_testbed [--suppress=TAGS] RELEASE LOG FILE...: RELEASE's lintian on .dsc and
# .changes files, in a testbed of the release (more at the function).
# as_ci_user COMMAND...: runs COMMAND as the ordinary user sbuild and autopkgtest need
# (ARMVIEW_CI_USER, default ci-builder, made when missing), in a bare environment, from a
# folder that user can enter, with TMPDIR kept.

ci_cache=${ARMVIEW_CI_CACHE:-/var/cache/armview-ci}
# shellcheck source=scripts/openpgp.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/openpgp.sh"
# Which suites are Ubuntu's cannot be probed before the root exists: the one table of names,
# each series with its release number (the uploads' versions and folders name it).
ubuntu_series=(jammy:22.04 noble:24.04 resolute:26.04)
ubuntu_suites=" ${ubuntu_series[*]%%:*} "
is_ubuntu() { [[ $ubuntu_suites == *" $1 "* ]]; }

# Prints the path of Ubuntu's archive keyring. Debian 13 packages it and Debian 12 does not:
# there it is fetched from Debian 13's archive with apt-get (which checks it as any package)
# into the cache, from the host's own Debian mirror.
ubuntu_keyring() {
  local keyring=/usr/share/keyrings/ubuntu-archive-keyring.gpg
  if [ -f "$keyring" ]; then
    echo "$keyring"
    return
  fi
  local cached=$ci_cache/ubuntu-keyring$keyring
  if [ ! -f "$cached" ]; then
    local tmp site
    tmp=$(mktemp -d)
    # shellcheck disable=SC2016 # an apt-get format
    site=$(apt-get indextargets --format '$(SITE)' 'Created-By: Packages' | grep -m1 '/debian$') || {
      echo "ci: no Debian mirror in this machine's apt sources, for Ubuntu's keyring" >&2
      rm -rf "$tmp"
      return 1
    }
    mkdir -p "$tmp/lists/partial" "$tmp/cache/archives/partial"
    echo "deb $site trixie main" >"$tmp/sources.list"
    local apt=(-o Dir::Etc::SourceList="$tmp/sources.list" -o Dir::Etc::SourceParts=/nonexistent
      -o Dir::State::Lists="$tmp/lists" -o Dir::Cache="$tmp/cache")
    if ! (apt-get "${apt[@]}" update -q >"$tmp/log" 2>&1 &&
      cd "$tmp" && apt-get "${apt[@]}" download ubuntu-keyring >>"$tmp/log" 2>&1 &&
      dpkg-deb -x ubuntu-keyring_*.deb "$tmp/tree"); then
      cat "$tmp/log" >&2
      rm -rf "$tmp"
      return 1
    fi
    mkdir -p "$(dirname "$cached")"
    cp "$tmp/tree$keyring" "$cached"
    rm -rf "$tmp"
  fi
  echo "$cached"
}

release_tarball() {
  local release=${1%%:*} arch='' name=${1/:/-}
  [[ $1 == *:* ]] && arch=${1#*:}
  local tarball=$ci_cache/$name.tar.gz options=(--variant=minbase)
  # mmdebstrap takes the format from the name's ending.
  local part=$ci_cache/$name.part.tar.gz
  mkdir -p "$ci_cache"
  # One at a time: checks that run side by side may want the same root, or Ubuntu's
  # keyring, at once.
  (
    flock 9 || exit 1
    # unstable moves on every day: its root is made again once a week old.
    [ -e "$tarball" ] && { [ "$release" != unstable ] || [ -z "$(find "$tarball" -mtime +6)" ]; } && exit 0
    if ! command -v mmdebstrap >/dev/null; then
      apt-get update -q >/dev/null
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends mmdebstrap >/dev/null || exit 1
    fi
    # sbuild resolves a cross-build's dependencies with the root's own apt solver, which is
    # in apt-utils (without, it brings the host's, built for another apt). ARCH's C library
    # is there from the start: apt will not remove it again (piuparts would), as it is
    # essential for ARCH.
    [ -z "$arch" ] || options+=(--architectures="$(dpkg --print-architecture),$arch"
      --include="apt-utils,libc6:$arch,libgcc-s1:$arch")
    # The mirror here serves unstable as a snapshot, whose Release file has expired (its
    # Valid-Until): apt takes it only when told, for this root alone.
    [ "$release" != unstable ] || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    if is_ubuntu "$release"; then
      # Ubuntu's required packages leave apt out.
      # shellcheck disable=SC2054 # one option, whose value has commas
      options+=(--components=main,universe --keyring="$(ubuntu_keyring)" --include=apt,ubuntu-keyring) || exit 1
    fi
    echo "ci: mmdebstrap $1 into $tarball" >&2
    # Its default mirrors are the distribution's own, with the -updates and -security pockets.
    if ! mmdebstrap "${options[@]}" "$release" "$part" >"$ci_cache/$name-mmdebstrap.log" 2>&1; then
      tail -n 30 "$ci_cache/$name-mmdebstrap.log" >&2
      echo "ci: no $1 root: mmdebstrap failed (is its archive reachable from here?)" >&2
      rm -f "$part"
      exit 1
    fi
    mv "$part" "$tarball"
  ) 9>"$ci_cache/tarball.lock" >&2 || return 1
  echo "$tarball"
}

# The mount points at or under the folder $1. /proc/self/mountinfo writes a space (or tab,
# newline, backslash) in a path as an octal escape, which printf %b reads.
mounts_under() {
  local mnt
  while read -r _ _ _ _ mnt _; do
    mnt=$(printf '%b' "$mnt")
    if [[ $mnt == "$1" || $mnt == "$1"/* ]]; then echo "$mnt"; fi
  done </proc/self/mountinfo
}

run_folder() {
  local dir=$1 fd
  mkdir -p "$dir"
  exec {fd}>"$dir/.lock"
  flock -n "$fd" || {
    echo "ci: another run is using $dir" >&2
    return 1
  }
  # The tools mount only in namespaces of their own; should anything be mounted here even so,
  # nothing is deleted through it.
  if [ -n "$(mounts_under "$(realpath "$dir")")" ]; then
    echo "ci: $dir is not cleared: something is mounted under it: $(mounts_under "$(realpath "$dir")" | paste -sd' ')" >&2
    return 1
  fi
  find "$dir" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf --one-file-system {} +
  # Open to the build user and to the roots' own users (mmdebstrap's unshare mode asks it).
  chmod 0755 "$dir"
  mkdir -m 1777 "$dir/tmp"
  export TMPDIR=$dir/tmp ARMVIEW_RUN_FOLDER=$dir
}

in_testbed() {
  local release=$1 status
  ARMVIEW_TESTBED_TARBALL=$(release_tarball "$release") || return 1
  ARMVIEW_TESTBED_COMMAND=$2
  ARMVIEW_TESTBED_STATUS=$(mktemp)
  # mmdebstrap clears TMPDIR for its hooks: COMMAND gets it back.
  ARMVIEW_TESTBED_TMPDIR=${TMPDIR:-/tmp}
  export ARMVIEW_TESTBED_TARBALL ARMVIEW_TESTBED_COMMAND ARMVIEW_TESTBED_STATUS ARMVIEW_TESTBED_TMPDIR
  shift 2
  # The root's /dev is mmdebstrap's own (its device nodes bound in its mount namespace); every
  # installed system names localhost, which mmdebstrap leaves out (sudo -h localhost needs it).
  # COMMAND's status goes to a file, so that the hooks after it (copying out) still run.
  # A COMMAND that enters the root does so with chroot in these namespaces, as mmdebstrap's
  # hooks do: the root, its mounts and its processes end with mmdebstrap.
  # shellcheck disable=SC2016 # mmdebstrap's hooks are sh code, expanded there
  mmdebstrap --quiet --mode=unshare --variant=custom --skip=update,cleanup \
    --setup-hook='tar -C "$1" --exclude="./dev/*" -xzf "$ARMVIEW_TESTBED_TARBALL" &&
      { [ -e "$1/etc/hosts" ] || echo "127.0.0.1 localhost" >"$1/etc/hosts"; }' \
    "$@" \
    --customize-hook='TMPDIR=$ARMVIEW_TESTBED_TMPDIR bash -c "$ARMVIEW_TESTBED_COMMAND" testbed "$1"
      echo $? >"$ARMVIEW_TESTBED_STATUS"' \
    "${testbed_after[@]}" \
    "${release%%:*}" /dev/null || {
    echo "ci: mmdebstrap could not make a $release testbed" >&2
    return 1
  }
  status=$(cat "$ARMVIEW_TESTBED_STATUS")
  rm -f "$ARMVIEW_TESTBED_STATUS"
  return "${status:-1}"
}
testbed_after=()

testbed() {
  local release=$1 out=$2 stage status=0 item
  ARMVIEW_TESTBED_SCRIPT=$3
  export ARMVIEW_TESTBED_SCRIPT
  shift 3
  # mmdebstrap's copying hooks take paths split at spaces: everything goes through a folder
  # of plain names, reached from the folder mmdebstrap starts in.
  stage=$(mktemp -d)
  mkdir "$stage/in" "$stage/out"
  for item in "$@"; do cp -a -- "$item" "$stage/in/"; done
  # shellcheck disable=SC2016 # the testbed's hooks are sh and bash code, expanded there
  (cd "$stage" && testbed_after=(--customize-hook='sync-out /root/out out') && in_testbed "$release" \
    'mkdir -p "$1/root/out" && chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root && $ARMVIEW_TESTBED_SCRIPT"' \
    --customize-hook='sync-in in /root') || status=$?
  mkdir -p "$out"
  cp -a "$stage/out/." "$out/"
  rm -rf "$stage"
  return $status
}

source_package() {
  local commit=$1 dir=$2 repo info upstream version tree tarball
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  info=$(git -C "$repo" show "$commit:NEWS" | bash "$repo/scripts/release_info.sh" -) || return 1
  upstream=${info% *}
  version=$(git -C "$repo" show "$commit:debian/changelog" | dpkg-parsechangelog -l- -SVersion) || return 1
  tree=$dir/armview-$upstream
  mkdir "$dir" "$tree" || return 1
  git -C "$repo" archive "$commit" | tar -x -C "$tree" || return 1
  # A 3.0 (quilt) source: the upstream tarball of the commit (all but debian/) as the
  # .orig.tar.xz, and debian/ in a tarball of its own. The files and the tarballs carry the
  # release's time, so that every run makes the same.
  tarball=$(bash "$repo/scripts/upstream_tarball.sh" "$tree" "$dir") || return 1
  mv "$tarball" "$dir/armview_$upstream.orig.tar.xz" || return 1
  # With a key chosen (openpgp_choose_key), the upstream tarball's signature goes into the
  # source package beside it.
  [ -z "$openpgp_key" ] || openpgp_sign "$dir/armview_$upstream.orig.tar.xz" || return 1
  (cd "$dir" && SOURCE_DATE_EPOCH=${info#* } dpkg-source -b "armview-$upstream" >/dev/null) || return 1
  rm -rf "${tree:?}"
  echo "$dir/armview_$version.dsc"
}

# The files a .dsc or .changes lists, with their paths, beside it.
listed_files() {
  local dir
  dir=$(dirname "$1")
  awk '/^Files:/ {f = 1; next} !/^ / {f = 0} f {print $NF}' "$1" | sed "s|^|$dir/|"
}

# source_changes TREE DIR OPTION: the source-only .changes of the unpacked source TREE into
# DIR, which holds its .dsc (and the .orig.tar.xz); OPTION -sa lists the .orig, -sd not.
# Its date is the changelog's, so it is the same every time.
source_changes() {
  local version
  version=$(dpkg-parsechangelog -l "$1/debian/changelog" -SVersion) || return 1
  (cd "$1" && quiet dpkg-genchanges -S "$3" -u"$2" -O"$2/armview_${version}_source.changes")
}

# quiet COMMAND...: runs COMMAND, showing its output only when it fails.
quiet() {
  local output
  output=$("$@" 2>&1) || {
    echo "$output" >&2
    return 1
  }
}

source_uploads() {
  local commit=$1 dir=$2 repo dsc debian upstream epoch version maintainer timestamp scratch entry series number first=-sa
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir "$dir" || return 1
  dsc=$(source_package "$commit" "$dir/debian") || return 1
  debian=$(dirname "$dsc")
  read -r upstream epoch < <(git -C "$repo" show "$commit:NEWS" | bash "$repo/scripts/release_info.sh" -) || return 1
  scratch=$(mktemp -d)
  quiet dpkg-source --no-copy -x "$dsc" "$scratch/armview-$upstream" || return 1
  source_changes "$scratch/armview-$upstream" "$debian" -sa || return 1
  version=$(dpkg-parsechangelog -l "$scratch/armview-$upstream/debian/changelog" -SVersion)
  maintainer=$(dpkg-parsechangelog -l "$scratch/armview-$upstream/debian/changelog" -SMaintainer)
  # A second later than the Debian entry: lintian asks each entry to be newer than the last,
  # and the day, which the program's version and manual page show, stays the release's.
  timestamp=$(($(dpkg-parsechangelog -l "$scratch/armview-$upstream/debian/changelog" -STimestamp) + 1))
  ln -s "$debian/armview_$upstream.orig.tar.xz"* "$scratch/"
  cp "$scratch/armview-$upstream/debian/changelog" "$scratch/changelog"
  for entry in "${ubuntu_series[@]}"; do
    series=${entry%%:*} number=${entry#*:}
    printf 'armview (%s) %s; urgency=medium\n\n  * Build for Ubuntu %s.\n\n -- %s  %s\n\n' \
      "$version~ubuntu$number.1" "$series" "$number" "$maintainer" "$(date -u -R -d "@$timestamp")" |
      cat - "$scratch/changelog" >"$scratch/armview-$upstream/debian/changelog"
    mkdir "$dir/ubuntu$number" || return 1
    # The .orig Launchpad has from the first series' upload is the one every later one names.
    (cd "$scratch" && SOURCE_DATE_EPOCH=$epoch dpkg-source -b "armview-$upstream" >/dev/null &&
      mv armview_*~ubuntu*.dsc armview_*~ubuntu*.debian.tar.xz "$dir/ubuntu$number/") || return 1
    cp "$debian/armview_$upstream.orig.tar.xz"* "$dir/ubuntu$number/"
    source_changes "$scratch/armview-$upstream" "$dir/ubuntu$number" "$first" || return 1
    first=-sd
  done
  rm -rf "${scratch:?}"
  [ -z "$openpgp_key" ] || for entry in "$dir"/*/*_source.changes; do
    openpgp_debsign "$entry" || return 1
  done
}

# lint_in_testbed [--suppress=TAGS] RELEASE LOG FILE...: RELEASE's lintian, in a testbed of
# the release, on each FILE (a .dsc or .changes, with the files it lists), at --pedantic
# with info tags; any tag fails, at any level, but for TAGS (commas between) and those below,
# which are no fault of the package on RELEASE. Its output goes to LOG, after a line
# "lintian left out: TAGS". Status: lintian's.
lint_in_testbed() {
  local more='' release dist log stage suppress file listed one status=0
  [[ ${1:-} != --suppress=* ]] || {
    more=${1#--suppress=}
    shift
  }
  release=$1 log=$2
  dist=${release%%:*}
  shift 2
  # - one source serves Debian 12 and 13 and Ubuntu 22.04 to 26.04, whose lintian versions
  #   know different newest policies: it follows the newest of them, 4.7.2, which is newer
  #   than the older ones know and may be older than a newer one's (an override in the
  #   package would be unused, and so a tag, on every other release);
  # - likewise the watch file's format: version 4, the newest that every release's uscan
  #   reads (Debian 12's and Ubuntu 22.04's know no 5), which Ubuntu 26.04's lintian finds old;
  # - Ubuntu 26.04's and unstable's lintian find Priority: optional and Rules-Requires-Root:
  #   no redundant, as their dpkg takes them as given; the older releases' do not (their
  #   lintian asks for both), and an override of those tags is an error to the older lintian
  #   versions;
  # - unstable's lintian asks for debhelper compat 14, which Debian 12's debhelper (13.11)
  #   does not know.
  suppress=newer-standards-version,out-of-date-standards-version,older-debian-watch-file-standard
  case $dist in resolute | unstable) suppress+=,redundant-priority-optional-field,redundant-rules-requires-root-no-field ;; esac
  [ "$dist" != unstable ] || suppress+=,package-uses-old-debhelper-compat-version
  [ -z "$more" ] || suppress+=,$more
  stage=$(mktemp -d)
  mkdir "$stage/lint"
  # One folder of the files and what they list: lintian reads every .dsc and .changes there.
  for file in "$@"; do
    mapfile -t listed < <(listed_files "$file")
    for one in "$file" "${listed[@]}"; do
      [ -e "$stage/lint/$(basename "$one")" ] || cp "$one" "$stage/lint/" || status=1
    done
  done
  echo "lintian left out: $suppress" >"$log"
  # shellcheck disable=SC2016 # run in the testbed
  [ $status -ne 0 ] || testbed "$dist" "$stage/out" 'apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
      --no-install-recommends lintian >/dev/null && lintian --version && cd lint &&
    lintian --pedantic --display-info --fail-on=error,warning,info,pedantic --suppress-tags='"$suppress"' \
      ./*.dsc ./*.changes' "$stage/lint" >>"$log" 2>&1 || status=$?
  rm -rf "${stage:?}"
  return $status
}

ci_user=${ARMVIEW_CI_USER:-ci-builder}
as_ci_user() {
  # sbuild and autopkgtest make their user namespaces only for a user with subordinate ids
  # (useradd gives one), not for root.
  id "$ci_user" >/dev/null 2>&1 || useradd -m "$ci_user"
  grep -q "^$ci_user:" /etc/subuid || {
    echo "ci: $ci_user has no subordinate user ids (/etc/subuid)" >&2
    return 1
  }
  # sbuild reads its default build folder from the folder it starts in, which must be one the
  # user can enter (not a clone under /root, say).
  local home
  home=$(getent passwd "$ci_user" | cut -d: -f6)
  runuser -u "$ci_user" -- env -i -C "$home" HOME="$home" PATH=/usr/sbin:/usr/bin:/sbin:/bin ${TMPDIR:+TMPDIR="$TMPDIR"} "$@"
}

sbuild_package() {
  local release=$1 dsc=$2 dir=$3 alternatives=(--resolve-alternatives) host=() tarball distribution config
  # Alternatives are resolved as apt does, so that releases with FLTK 1.3 only take it, as
  # Launchpad and Debian's backports do; Debian's autobuilders for unstable take the first
  # of each, which must then be there.
  case ${4:-resolve} in
  resolve) ;;
  first) alternatives=(--no-resolve-alternatives) ;;
  *)
    echo "ci: sbuild_package: alternatives are 'resolve' or 'first', not '$4'" >&2
    return 1
    ;;
  esac
  [[ $release != *:* ]] || host=(--host="${release#*:}")
  tarball=$(release_tarball "$release") || return 1
  # The changelog's distribution, for the .changes.
  distribution=$(tar -xOJf "${dsc%.dsc}.debian.tar.xz" debian/changelog | dpkg-parsechangelog -l- -SDistribution) ||
    return 1
  mkdir "$dir" || return 1
  as_ci_user true || return 1
  chown "$ci_user" "$dir"
  # sbuild unpacks its root under /tmp unless told; it has no option for that, only a setting.
  local tmp=${TMPDIR:-/tmp}
  tmp=${tmp//\\/\\\\}
  config=$(mktemp)
  printf "\$unshare_tmpdir_template = '%s/tmp.sbuild.XXXXXXXXXX';\n1;\n" "${tmp//\'/\\\'}" >"$config"
  chmod 0644 "$config"
  as_ci_user env SBUILD_CONFIG="$config" sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$distribution" \
    "${host[@]}" --build-dir="$dir" "${alternatives[@]}" --no-apt-upgrade --no-apt-distupgrade --no-run-lintian \
    --no-run-piuparts --no-run-autopkgtest --nolog "$dsc" >"$dir/sbuild.log" 2>&1
}
