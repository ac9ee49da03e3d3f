#!/usr/bin/env bash
# The Debian package as a user gets it, on Debian 12 and 13 and Ubuntu 22.04, 24.04 and
# 26.04 (jammy, noble, resolute), one release after the other:
# - in a fresh root, a clone of the committed tree runs scripts/package.sh, and lintian of
#   that release passes the package without errors, warnings or hardening tags; the
#   program carries the hardening flags of that release's dpkg-buildflags in every compile
#   and link line, and hardening-check finds them in the binary;
# - in another fresh root of the same release, apt-get installs the .deb and what it depends
#   on, and nothing else; the installed armview draws the arm on an Xvfb there and ends on
#   Escape with status 0; the desktop entry, AppStream data and manual page validate;
#   apt-get remove --purge leaves none of the package's files behind.
# RELEASE:ARCH (bookworm:arm64) checks the package of another architecture instead: built
# with `scripts/package.sh ARCH` (cross-built), installed into a root that has ARCH added
# (multiarch), and run there by qemu's user mode, named as there is no binfmt_misc.
# Usage: bash .ci/package-check.sh [RELEASE[:ARCH]...]   (default: bookworm trixie). Run as
# root. ARMVIEW_CI_ROOTS: the folder for the roots (default /tmp/roots). ARMVIEW_PACKAGE_OUT:
# a folder to keep each package in (RELEASE[:ARCH]/armview_*.deb), for .ci/reproducible.sh.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=.ci/debian-root.sh
. "$repo/.ci/debian-root.sh"
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)
out=$(mktemp -d /tmp/pkg-check.XXXXXX)
start=$SECONDS
build_root='' install_root='' xvfb_pid='' app_pid='' x_lock=''
roots=${ARMVIEW_CI_ROOTS:-/tmp/roots}
# Set per release by the loop at the end: the distribution, and ARCH when one is given.
dist='' arch='' qemu=() loader=

cleanup() {
  local status=$?
  # Every step, whatever the one before gave: a program already gone must not leave the
  # roots mounted.
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$x_lock" ] && rm -f "$x_lock"
  [ -n "$build_root" ] && release_root_cleanup "$build_root"
  [ -n "$install_root" ] && release_root_cleanup "$install_root"
  if [ "$status" -eq 0 ]; then
    rm -rf "$out"
  else
    echo "package-check: logs and the last screen dump are in $out" >&2
  fi
  app_pid='' xvfb_pid='' x_lock='' build_root='' install_root=''
}
trap cleanup EXIT

fail() {
  echo "package-check: FAIL: $*" >&2
  exit 1
}
say() { echo "package-check: [$((SECONDS - start)) s] $*"; }

# A throwaway root: dpkg need not sync every file it unpacks; its own download folder, so that
# roots of other checks running at the same time cannot block it.
fresh_root() {
  debian_root "$1" "$2"
  echo force-unsafe-io >"$2/etc/dpkg/dpkg.cfg.d/armview-ci-unsafe-io"
  own_archives "$2"
}

apt_in() { in_root "$1" env DEBIAN_FRONTEND=noninteractive apt-get "${@:2}"; }

build_package() {
  local release=$1
  build_root=$roots/pkg-build-${release/:/-}
  fresh_root "$dist" "$build_root"
  git clone -q "$repo" "$build_root/src/armview"
  say "$release: scripts/package.sh in a fresh root (log: $out/$release-package.log)"
  # The time zone (that of Etc/GMT+12, written so that it needs no tzdata) is the opposite
  # of .ci/reproducible.sh's other build.
  in_root "$build_root" env TZ='<-12>12' bash -c "cd /src/armview && bash scripts/package.sh $arch" \
    >"$out/$release-package.log" 2>&1 || {
    tail -n 40 "$out/$release-package.log"
    fail "$release: scripts/package.sh failed"
  }
  local deb
  deb=$(tail -n 1 "$out/$release-package.log")
  [[ $deb == /src/armview/build-package*/armview_*_"${arch:-$(in_root "$build_root" dpkg --print-architecture)}".deb ]] || fail "$release: last line '$deb' is no package"
  cp "$build_root$deb" "$out/"
  package=$out/$(basename "$deb")
  if [ -n "${ARMVIEW_PACKAGE_OUT:-}" ]; then
    mkdir -p "$ARMVIEW_PACKAGE_OUT/$release"
    cp "$package" "$ARMVIEW_PACKAGE_OUT/$release/"
  fi
  say "$release: built $(basename "$deb"); Depends: $(dpkg-deb -f "$package" Depends)"
  # The toolkit the build found (the newest the release has), found by dpkg-shlibdeps in the
  # binary too.
  local fltk=1.3
  # shellcheck disable=SC2016 # a dpkg-query format
  in_root "$build_root" dpkg-query -W -f='${db:Status-Status}' "libfltk1.4-dev${arch:+:$arch}" 2>/dev/null |
    grep -qx installed && fltk=1.4
  dpkg-deb -f "$package" Depends | grep -q "libfltk$fltk" || fail "$release: no dependency on FLTK $fltk"

  if [ -n "$arch" ]; then
    # The program must be built for ARCH: ELF's e_machine (offset 18, little-endian).
    local machine
    dpkg-deb -x "$package" "$out/$release-tree"
    machine=$(od -An -tu2 -j18 -N2 "$out/$release-tree/usr/bin/armview" | tr -d ' ')
    case "$arch:$machine" in
    arm64:183 | armhf:40) say "$release: usr/bin/armview is an ELF for $arch (e_machine $machine)" ;;
    *) fail "$release: usr/bin/armview has e_machine $machine, not $arch's" ;;
    esac
  fi
  apt_in "$build_root" install -y -q --no-install-recommends lintian devscripts >"$out/$release-lintian-install.log" 2>&1 ||
    fail "$release: cannot install lintian: $(tail -n 5 "$out/$release-lintian-install.log")"
  local report status=0
  # lintian exits 1 when it finds errors and 2 when it could not check at all: only its tags
  # decide, but a lintian that did not run must not pass for one that found nothing.
  report=$(in_root "$build_root" lintian --display-info --tag-display-limit 0 "$deb" 2>&1) || status=$?
  report=$(grep -v '^running with root privileges' <<<"$report" || true)
  say "$release: $(in_root "$build_root" lintian --version): ${report:-no tags}"
  [ $status -le 1 ] || fail "$release: lintian did not run (exit status $status)"
  ! grep -q '^[EW]:' <<<"$report" || fail "$release: lintian reports errors or warnings"
  ! grep -q ' hardening-' <<<"$report" || fail "$release: lintian reports a hardening tag"
  check_hardening "$release" "$deb"
  release_root_cleanup "$build_root"
  build_root=
}

# The flags dpkg-buildflags gives (hardening=+all, as scripts/package.sh asks) must be in
# every compile line and in the link line, and hardening-check must find their effects in
# the packaged program.
check_hardening() {
  local release=$1 deb=$2 build=/src/armview/build-package${arch:+-$arch}
  local cflags ldflags flag lines=0 line missing=() cxx=g++
  # The flags for the package's architecture, as scripts/package.sh asks dpkg-buildflags.
  # shellcheck disable=SC2016 # expanded in the root
  local flags='cd /src/armview && if [ -n "$1" ]; then eval "$(dpkg-architecture -a"$1" -s 2>/dev/null)"; fi &&
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all && echo $(for f in "${@:2}"; do dpkg-buildflags --get "$f"; done)'
  cflags=$(in_root "$build_root" bash -c "$flags" sh "$arch" CPPFLAGS CXXFLAGS)
  ldflags=$(in_root "$build_root" bash -c "$flags" sh "$arch" LDFLAGS)
  [ -z "$arch" ] || cxx=$(in_root "$build_root" dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)-g++
  while read -r line; do
    lines=$((lines + 1))
    for flag in $cflags; do
      [[ " $line " == *" $flag "* ]] || missing+=("$flag (compile: ${line%% -o *})")
    done
  done < <(grep '"command":' "$build_root$build/compile_commands.json")
  [ $lines -ge 5 ] || fail "$release: only $lines compile lines in compile_commands.json"
  line=$(cat "$build_root$build/CMakeFiles/armview.dir/link.txt")
  for flag in $ldflags; do
    [[ " $line " == *" $flag "* ]] || missing+=("$flag (link)")
  done
  [ ${#missing[@]} -eq 0 ] || fail "$release: flags missing: ${missing[*]}"
  say "$release: each of $lines compile lines has $cflags; the link line has $ldflags"
  # Control-flow and branch protection are asked of the binary only where this release's
  # flags give them (Debian 12's give neither; Debian 13's hardening-check asks for arm64's
  # branch protection on amd64 too, and Debian 12's knows no option to leave it out). The
  # linker marks a program as control-flow protected only when every object is: Debian 13's
  # C start files (Scrt1.o, crti.o, crtn.o) are not, so that not even an empty program built
  # with the release's flags is marked. The mark is asked for as soon as such a program has it.
  local report options='' marked
  # shellcheck disable=SC2016 # expanded in the root
  marked=$(in_root "$build_root" bash -c 'cd /tmp && echo "int main() { return 0; }" >cf.cpp &&
    $3 $1 -fPIE -pie cf.cpp -o cf $2 && readelf -n cf' sh "$cflags" "$ldflags" "$cxx" 2>&1) ||
    fail "$release: an empty program with the release's flags: $marked"
  marked=$(grep -c 'x86 feature: IBT' <<<"$marked" || true)
  if [[ " $cflags " != *" -fcf-protection "* ]]; then
    options+=' --nocfprotection'
  elif [ "$marked" = 0 ]; then
    options+=' --nocfprotection'
    say "$release: -fcf-protection is in every compile line, but not even an empty program built with it is marked: the C start files are not"
  fi
  local help
  help=$(in_root "$build_root" hardening-check --help 2>&1 || true)
  if [[ " $cflags " != *" -mbranch-protection="* ]] && [[ $help == *--nobranchprotection* ]]; then
    options+=' --nobranchprotection'
  fi
  report=$(in_root "$build_root" bash -c "rm -rf /tmp/unpacked && dpkg-deb -x $deb /tmp/unpacked &&
    hardening-check$options /tmp/unpacked/usr/bin/armview" 2>&1) || fail "$release: hardening-check$options: $report"
  say "$release: hardening-check$options passes:$(tail -n +2 <<<"$report" | sed 's/^ */ /; s/$/;/' | tr -d '\n')"
}

# A display number free on this machine. The roots share /tmp/.X11-unix (and the abstract
# sockets) with it but not its lock files, so the Xvfb in a root cannot see which numbers
# others hold: pick one nobody listens on and hold its lock here while the check runs.
claim_display() {
  local n
  for n in $(seq 150 250); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    x_lock=/tmp/.X$n-lock
    (set -o noclobber && printf '%10d\n' $$ >"$x_lock") 2>/dev/null || {
      x_lock=
      continue
    }
    display=:$n
    return 0
  done
  fail "no free X display number"
}

# Counts, in the view area of an xwd dump of the window, the joints' green and the links'
# face colours, and checks the view's corners are the cleared black.
check_drawing() {
  /usr/bin/python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
f = struct.unpack(">25I", data[:100])
header, depth, width, height, order, bpp, stride, ncolors = f[0], f[3], f[4], f[5], f[7], f[11], f[12], f[19]
masks = f[14:17]
assert bpp in (24, 32), "%d bits per pixel" % bpp
step = bpp // 8
pixels = data[header + 12 * ncolors:]
def shift(m):
    return (m & -m).bit_length() - 1
def rgb(x, y):
    at = y * stride + step * x
    v = int.from_bytes(pixels[at:at + step], "little" if order == 0 else "big")
    return tuple((v & m) >> shift(m) for m in masks)
x0, y0, w, h = 290, 30, 452, 452  # the view, in window coordinates
assert width >= x0 + w and height >= y0 + h, "window is %dx%d" % (width, height)
corners = [rgb(x, y) for x in (x0, x0 + w - 1) for y in (y0, y0 + h - 1)]
faces = {(0, 0, 255): 0, (0, 255, 255): 0, (255, 0, 255): 0, (255, 255, 0): 0, (0, 255, 0): 0, (255, 0, 0): 0}
green = 0
for y in range(y0, y0 + h):
    for x in range(x0, x0 + w):
        c = rgb(x, y)
        if max(abs(a - b) for a, b in zip(c, (50, 205, 50))) <= 8:
            green += 1
        elif c in faces:
            faces[c] += 1
shown = sorted("%02x%02x%02x:%d" % (k + (v,)) for k, v in faces.items() if v)
print("joint green %d pixels, link faces %s, corners %s" % (green, " ".join(shown) or "none", corners))
# At rest in the first pose the links show their front faces only.
ok = all(c == (0, 0, 0) for c in corners) and green >= 500 and sum(faces.values()) >= 500
sys.exit(0 if ok else 1)
EOF
}

install_and_run() {
  local release=$1
  install_root=$roots/pkg-install-${release/:/-}
  fresh_root "$dist" "$install_root"
  [ -z "$arch" ] || in_root "$install_root" dpkg --add-architecture "$arch"
  cp "$package" "$install_root/tmp/"
  local deb
  deb=/tmp/$(basename "$package")
  apt_in "$install_root" update -q >"$out/$release-apt.log" 2>&1 || fail "$release: apt-get update: $(tail -n 5 "$out/$release-apt.log")"
  apt_in "$install_root" install -y -q "$deb" >>"$out/$release-apt.log" 2>&1 || {
    tail -n 30 "$out/$release-apt.log"
    fail "$release: apt-get install $deb failed"
  }
  say "$release: apt-get install $(basename "$deb"): $(grep -E '^[0-9]+ upgraded' "$out/$release-apt.log")"

  # Before anything else is installed: the package's dependencies alone must bring every
  # library, and a GL driver for the program's GLX (the X server is not always local).
  local missing
  # (ldd runs the program's own loader: under qemu for another architecture.)
  if [ -n "$arch" ]; then
    apt_in "$install_root" install -y -q --no-install-recommends qemu-user >>"$out/$release-apt.log" 2>&1 ||
      fail "$release: cannot install qemu-user: $(tail -n 5 "$out/$release-apt.log")"
    missing=$(in_root "$install_root" "${qemu[@]}" "$loader" --list /usr/bin/armview 2>&1 | grep 'not found' || true)
  else
    missing=$(in_root "$install_root" ldd /usr/bin/armview | grep 'not found' || true)
  fi
  [ -z "$missing" ] || fail "$release: libraries missing after install: $missing"
  # shellcheck disable=SC2016 # a dpkg-query format
  in_root "$install_root" dpkg-query -W -f='${db:Status-Status}\n' "libgl1-mesa-dri${arch:+:$arch}" 2>/dev/null | grep -qx installed ||
    fail "$release: the package's dependencies bring no Mesa GL driver"
  in_root "$install_root" dpkg -L armview | LC_ALL=C sort >"$out/$release-files"

  local expected=(/usr/bin/armview /usr/share/applications/armview.desktop
    /usr/share/doc/armview/changelog.gz /usr/share/doc/armview/copyright
    /usr/share/man/man1/armview.1.gz /usr/share/metainfo/org.example.armview.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/armview.svg)
  local size path
  for size in 16 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/armview.png")
  done
  for path in "${expected[@]}"; do
    if ! grep -qx "$path" "$out/$release-files" || [ ! -f "$install_root$path" ]; then
      fail "$release: $path not installed"
    fi
  done

  # The X server's own GLX needs this machine's Mesa, which the package of another
  # architecture does not bring.
  apt_in "$install_root" install -y -q --no-install-recommends xvfb xauth x11-utils x11-apps xdotool libgl1-mesa-dri \
    desktop-file-utils appstream man-db >"$out/$release-tools.log" 2>&1 ||
    fail "$release: cannot install the check's tools: $(tail -n 5 "$out/$release-tools.log")"

  local log
  log=$(in_root "$install_root" desktop-file-validate /usr/share/applications/armview.desktop 2>&1) ||
    fail "$release: desktop-file-validate: $log"
  log=$(in_root "$install_root" appstreamcli validate --no-net /usr/share/metainfo/org.example.armview.metainfo.xml 2>&1) ||
    fail "$release: appstreamcli validate --no-net: $log"
  local warnings
  warnings=$(in_root "$install_root" env LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings armview 2>&1 >/dev/null) ||
    fail "$release: man armview: $warnings"
  [ -z "$warnings" ] || fail "$release: man warns: $warnings"
  say "$release: desktop-file-validate, appstreamcli validate --no-net and man --warnings are clean"

  claim_display
  # exec, so that the pid is the server's own and killing it ends the server.
  (exec chroot "$install_root" /usr/bin/env -i PATH=/usr/bin:/bin \
    Xvfb "$display" -screen 0 1280x1024x24 +extension GLX -nolisten tcp) \
    >"$out/$release-xvfb.log" 2>&1 &
  xvfb_pid=$!
  local tries=0
  until in_root "$install_root" xdpyinfo -display "$display" >/dev/null 2>&1; do
    tries=$((tries + 1))
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $tries -ge 100 ]; then
      fail "$release: Xvfb did not start: $(cat "$out/$release-xvfb.log")"
    fi
    sleep 0.1
  done
  x() { in_root "$install_root" env DISPLAY="$display" "$@"; }

  x "${qemu[@]}" /usr/bin/armview >"$out/$release-armview.log" 2>&1 &
  app_pid=$!
  local window
  window=$(x timeout $((${#qemu[@]} ? 120 : 20)) xdotool search --sync --onlyvisible --name '^armview$' | head -n 1) ||
    fail "$release: no armview window: $(cat "$out/$release-armview.log")"
  local result=
  for tries in $(seq 1 40); do
    x xwd -display "$display" -id "$window" -silent >"$out/$release-window.xwd"
    if result=$(check_drawing "$out/$release-window.xwd" 2>&1); then
      break
    fi
    sleep 0.25
  done
  say "$release: the window's view: $result"
  check_drawing "$out/$release-window.xwd" >/dev/null || fail "$release: the arm is not drawn"

  # Without a window manager the keyboard follows the pointer.
  x xdotool mousemove --window "$window" 500 250
  x xdotool key Escape
  local status=0 waited=0
  while kill -0 "$app_pid" 2>/dev/null && [ $waited -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -0 "$app_pid" 2>/dev/null && fail "$release: armview still runs after Escape"
  wait "$app_pid" || status=$?
  app_pid=
  [ $status -eq 0 ] || fail "$release: armview ended with status $status: $(cat "$out/$release-armview.log")"
  say "$release: Escape ended armview with status 0"
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  rm -f "$x_lock"
  x_lock=

  apt_in "$install_root" remove --purge -y -q armview >"$out/$release-remove.log" 2>&1 ||
    fail "$release: apt-get remove --purge: $(tail -n 5 "$out/$release-remove.log")"
  in_root "$install_root" dpkg-query -W armview >/dev/null 2>&1 && fail "$release: dpkg still knows armview"
  local left=()
  while read -r path; do
    [ "$path" = /. ] && continue
    if [ -d "$install_root$path" ] && [ ! -L "$install_root$path" ]; then
      # A folder may stay only as another package's.
      in_root "$install_root" dpkg-query -S "$path" >/dev/null 2>&1 || left+=("$path")
    elif [ -e "$install_root$path" ] || [ -L "$install_root$path" ]; then
      left+=("$path")
    fi
  done <"$out/$release-files"
  [ ${#left[@]} -eq 0 ] || fail "$release: left after purge: ${left[*]}"
  say "$release: apt-get remove --purge left none of the package's $(wc -l <"$out/$release-files") paths (but folders of others)"
  release_root_cleanup "$install_root"
  install_root=
}

for release in "${releases[@]}"; do
  began=$SECONDS
  dist=${release%%:*} arch='' qemu=() loader=''
  if [[ $release == *:* ]]; then
    arch=${release#*:}
    case "$arch" in
    arm64) qemu=(qemu-aarch64) loader=/lib/ld-linux-aarch64.so.1 ;;
    armhf) qemu=(qemu-arm) loader=/lib/ld-linux-armhf.so.3 ;;
    *) fail "$release: no emulator known for $arch" ;;
    esac
  fi
  build_package "$release"
  install_and_run "$release"
  say "$release: passed in $((SECONDS - began)) s"
done
say "all passed (${releases[*]}) in $((SECONDS - start)) s"
