#!/usr/bin/env bash
# Debian and Ubuntu roots for the CI legs. Sourced by .ci/run and the package checks.
#
# debian_root RELEASE DIR: makes DIR a fresh minimal root of RELEASE (bookworm, trixie, or
# Ubuntu's jammy, noble, resolute, with universe and the -updates and -security pockets) with
# /proc, /sys, /dev, /dev/pts and /tmp/.X11-unix bound in. The pristine root comes from
# debootstrap once and is kept in the cache (ARMVIEW_CI_CACHE, default /var/cache/armview-ci);
# every call copies it, so each leg starts from a machine nothing has touched. Downloaded
# packages are kept in the cache too (they are checked by apt as usual), which only spares
# the mirror.
# own_archives DIR: gives the root DIR (of debian_root RELEASE DIR) a download folder of its
# own, holding links to the cached packages: apt locks its download folder while it runs,
# so that roots sharing the cache's could block one another.
# in_root DIR COMMAND...: runs COMMAND as root in DIR with a bare environment.
# release_root_cleanup DIR: ends what still runs in DIR, unbinds and removes it; it goes on
# past every failure, so that a trap calling it under `set -e` always completes.

ci_cache=${ARMVIEW_CI_CACHE:-/var/cache/armview-ci}
# Empty: debootstrap's own default for the release's distribution.
mirror=${ARMVIEW_MIRROR:-}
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

# debootstrap RELEASE DIR: a minimal root; Ubuntu's with universe (where FLTK is), from the
# generic Ubuntu script when this debootstrap is older than the release.
bootstrap() {
  local release=$1 dir=$2 options=(--variant=minbase) script=()
  if is_ubuntu "$release"; then
    # shellcheck disable=SC2054 # one option, whose value has commas
    options+=(--components=main,universe --keyring="$(ubuntu_keyring)") || return 1
    if [ ! -e "/usr/share/debootstrap/scripts/$release" ]; then
      # debootstrap takes a script only after a mirror: a folder of its own, with the
      # release's name for the generic script, keeps both its default mirror and the host's
      # files untouched.
      local scripts=$ci_cache/debootstrap-$release
      rm -rf "$scripts"
      mkdir -p "$scripts/scripts"
      ln -s /usr/share/debootstrap/functions "$scripts/functions"
      ln -s /usr/share/debootstrap/scripts/* "$scripts/scripts/"
      ln -s gutsy "$scripts/scripts/$release"
      script=(env DEBOOTSTRAP_DIR="$scripts")
    fi
  fi
  # shellcheck disable=SC2086 # an empty mirror is no argument
  "${script[@]}" debootstrap "${options[@]}" "$release" "$dir" $mirror || return 1
  if is_ubuntu "$release"; then
    # debootstrap writes the release's pocket only.
    local line
    line=$(grep -m1 '^deb ' "$dir/etc/apt/sources.list")
    {
      echo "${line/ $release / $release-updates }"
      echo "${line/ $release / $release-security }"
    } >>"$dir/etc/apt/sources.list"
  fi
}

# make_pristine RELEASE DIR: debootstraps RELEASE into DIR, the cache's pristine root.
make_pristine() {
  local release=$1 pristine=$2
  if ! command -v debootstrap >/dev/null; then
    apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
  fi
  rm -rf "$pristine"
  echo "ci: debootstrap $release into $pristine"
  bootstrap "$release" "$pristine" >"$ci_cache/$release-debootstrap.log" 2>&1 || {
    tail -n 30 "$ci_cache/$release-debootstrap.log" >&2
    echo "ci: no $release root: debootstrap failed (is its archive reachable from here?)" >&2
    return 1
  }
  rm -rf "$pristine/var/cache/apt/archives/"*.deb
  touch "$pristine/.complete"
}

debian_root() {
  local release=$1 dir=$2
  local pristine="$ci_cache/$release-minbase"
  mkdir -p "$ci_cache"
  # One debootstrap at a time: checks that run side by side may want the same root, or
  # Ubuntu's keyring, at once.
  (
    flock 9 || exit 1
    [ -e "$pristine/.complete" ] || make_pristine "$release" "$pristine"
  ) 9>"$ci_cache/bootstrap.lock" || return 1
  release_root_cleanup "$dir"
  mkdir -p "$(dirname "$dir")"
  cp -a "$pristine" "$dir"
  rm -f "$dir/.complete"
  mkdir -p "$ci_cache/$release-archives/partial" "$dir/tmp/.X11-unix" /tmp/.X11-unix
  chmod 1777 /tmp/.X11-unix "$dir/tmp/.X11-unix"
  mount --bind "$ci_cache/$release-archives" "$dir/var/cache/apt/archives"
  mount -t proc proc "$dir/proc"
  mount --rbind /sys "$dir/sys"
  mount --rbind /dev "$dir/dev"
  mount --bind /tmp/.X11-unix "$dir/tmp/.X11-unix"
  cp /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
}

own_archives() {
  local archives=$1/var/cache/apt/archives release
  umount "$archives"
  mkdir -p "$archives/partial"
  release=$(sed -n 's/^VERSION_CODENAME=//p' "$1/etc/os-release")
  find "$ci_cache/$release-archives" -maxdepth 1 -name '*.deb' -exec ln -t "$archives" {} + 2>/dev/null ||
    find "$ci_cache/$release-archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$archives" {} +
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
