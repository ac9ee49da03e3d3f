#!/usr/bin/env bash
# Debian and Ubuntu roots for CI and the release. Sourced by .ci/run and the scripts in .ci/.
#
# release_tarball RELEASE[:ARCH]: prints the path of a minimal root of RELEASE (bookworm,
# trixie, or Ubuntu's jammy, noble, resolute, with universe), a .tar.gz made by mmdebstrap
# once and kept in the cache (ARMVIEW_CI_CACHE, default /var/cache/armview-ci). With ARCH,
# dpkg in the root has that architecture too (multiarch), for the packages of another.
# sbuild, piuparts and autopkgtest start from these tarballs.
# debian_root RELEASE DIR: makes DIR a fresh root of RELEASE from its tarball, with /proc,
# /sys, /dev, /dev/pts and /tmp/.X11-unix bound in, for the legs that run the README's
# commands as on a fresh machine.
# in_root DIR COMMAND...: runs COMMAND as root in DIR with a bare environment.
# source_package COMMIT DIR: makes armview's source package of COMMIT (of this repository)
# in DIR with dpkg-source, and prints the .dsc's path.
# sbuild_package RELEASE[:ARCH] DSC DIR [LINTIAN-OPTION...]: sbuild builds DSC in a clean
# root of RELEASE (cross-built for ARCH) into DIR, from its Build-Depends alone, and runs
# the release's lintian with the options given (none: no lintian); its log is DIR/sbuild.log.
# as_ci_user COMMAND...: runs COMMAND as the ordinary user sbuild and autopkgtest need
# (ARMVIEW_CI_USER, default ci-builder, made when missing), in a bare environment.
# release_root_cleanup DIR: ends what still runs in DIR, unbinds and removes it; it goes on
# past every failure, so that a trap calling it under `set -e` always completes, and removes
# nothing while anything is still mounted under DIR.

ci_cache=${ARMVIEW_CI_CACHE:-/var/cache/armview-ci}
# Which suites are Ubuntu's cannot be probed before the root exists: the one table of names.
ubuntu_suites=' jammy noble resolute '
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
    [ -e "$tarball" ] && exit 0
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

debian_root() {
  local release=$1 dir=$2 tarball
  tarball=$(release_tarball "$release") || return 1
  release_root_cleanup "$dir" || return 1
  mkdir -p "$dir"
  tar -C "$dir" -xzf "$tarball"
  mkdir -p "$dir/tmp/.X11-unix" /tmp/.X11-unix
  chmod 1777 /tmp/.X11-unix "$dir/tmp/.X11-unix"
  mount -t proc proc "$dir/proc"
  mount --rbind /sys "$dir/sys"
  mount --rbind /dev "$dir/dev"
  mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  # Every installed system names localhost; mmdebstrap leaves the file out (sudo, for one,
  # refuses `sudo -h localhost` without it).
  [ -e "$dir/etc/hosts" ] || echo '127.0.0.1 localhost' >"$dir/etc/hosts"
}

source_package() {
  local commit=$1 dir=$2 repo version
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  version=$(git -C "$repo" show "$commit:debian/changelog" | dpkg-parsechangelog -l- -SVersion)
  rm -rf "$dir"
  mkdir -p "$dir"
  git -C "$repo" archive --prefix="armview-$version/" "$commit" | tar -x -C "$dir"
  # The files and the tarball carry the release's time, so that every run makes the same.
  (cd "$dir" && SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "armview-$version/debian/changelog" -STimestamp) \
    dpkg-source -b "armview-$version" >/dev/null) || return 1
  rm -rf "${dir:?}/armview-$version"
  echo "$dir/armview_$version.dsc"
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
  runuser -u "$ci_user" -- env -i HOME="$(getent passwd "$ci_user" | cut -d: -f6)" PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

sbuild_package() {
  local release=$1 dsc=$2 dir=$3 host=() lint=(--no-run-lintian) tarball distribution
  shift 3
  [[ $release != *:* ]] || host=(--host="${release#*:}")
  [ $# -eq 0 ] || lint=(--run-lintian --lintian-opts="$*")
  tarball=$(release_tarball "$release") || return 1
  # The changelog's distribution, for the .changes.
  distribution=$(tar -xOJf "${dsc%.dsc}.tar.xz" --wildcards '*/debian/changelog' | dpkg-parsechangelog -l- -SDistribution) ||
    return 1
  rm -rf "$dir"
  mkdir -p "$dir"
  as_ci_user true || return 1
  chown "$ci_user" "$dir"
  # Alternatives are resolved as apt does, so that releases with FLTK 1.3 only take it.
  as_ci_user sbuild --chroot-mode=unshare --chroot="$tarball" --dist="$distribution" "${host[@]}" \
    --build-dir="$dir" --resolve-alternatives --no-apt-upgrade --no-apt-distupgrade "${lint[@]}" \
    --no-run-piuparts --no-run-autopkgtest --nolog "$dsc" >"$dir/sbuild.log" 2>&1
}

in_root() {
  local dir=$1
  shift
  chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The mount points at or under the folder $1, deepest first. /proc/self/mountinfo writes a
# space (or tab, newline, backslash) in a path as an octal escape, which printf %b reads.
mounts_under() {
  local mnt
  while read -r _ _ _ _ mnt _; do
    mnt=$(printf '%b' "$mnt")
    if [[ $mnt == "$1" || $mnt == "$1"/* ]]; then echo "$mnt"; fi
  done </proc/self/mountinfo | sort -r
}

release_root_cleanup() {
  local dir=$1
  [ -d "$dir" ] || return 0
  local mnt pid real left
  real=$(realpath "$dir")
  # Whatever still runs in the root (a server a failed check left, say) holds its mounts.
  for pid in /proc/[0-9]*; do
    [[ $(readlink "$pid/root" 2>/dev/null) == "$real" ]] && { kill -KILL "${pid#/proc/}" 2>/dev/null || true; }
  done
  sleep 0.2
  # Deepest first, so that nested binds come off before their parents.
  while read -r mnt; do
    umount -l "$mnt" 2>/dev/null || true
  done < <(mounts_under "$real")
  # A bind still in place would let rm reach the host's own files through it.
  left=$(mounts_under "$real")
  if [ -n "$left" ]; then
    echo "ci: $dir is not removed: still mounted under it: $(paste -sd' ' <<<"$left")" >&2
    return 1
  fi
  rm -rf --one-file-system "$dir"
}
