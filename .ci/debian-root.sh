#!/usr/bin/env bash
# Debian roots for the CI legs. Sourced by .ci/run and the package checks.
#
# debian_root RELEASE DIR: makes DIR a fresh minimal root of RELEASE (bookworm, trixie) with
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
debian_mirror=${ARMVIEW_DEBIAN_MIRROR:-http://deb.debian.org/debian}

debian_root() {
  local release=$1 dir=$2
  local pristine="$ci_cache/$release-minbase"
  if [ ! -e "$pristine/.complete" ]; then
    if ! command -v debootstrap >/dev/null; then
      apt-get update -q >/dev/null
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
    fi
    rm -rf "$pristine"
    mkdir -p "$ci_cache"
    echo "ci: debootstrap $release into $pristine"
    debootstrap --variant=minbase "$release" "$pristine" "$debian_mirror" >"$ci_cache/$release-debootstrap.log" 2>&1 || {
      tail -n 30 "$ci_cache/$release-debootstrap.log" >&2
      return 1
    }
    rm -rf "$pristine/var/cache/apt/archives/"*.deb
    touch "$pristine/.complete"
  fi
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

release_root_cleanup() {
  local dir=$1
  [ -d "$dir" ] || return 0
  local mnt pid real
  real=$(realpath "$dir")
  # Whatever still runs in the root (a server a failed check left, say) holds its mounts.
  for pid in /proc/[0-9]*; do
    [[ $(readlink "$pid/root" 2>/dev/null) == "$real" ]] && { kill -KILL "${pid#/proc/}" 2>/dev/null || true; }
  done
  sleep 0.2
  # Deepest first, so that nested binds come off before their parents.
  while read -r mnt; do
    umount -l "$mnt" 2>/dev/null || true
  done < <(awk -v d="$real" '$2 == d || index($2, d "/") == 1 {print $2}' /proc/mounts | sort -r)
  rm -rf --one-file-system "$dir"
}
