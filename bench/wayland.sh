#!/bin/bash
# The Wayland part of the benchmarks (FLTK 1.4 only): armview's easing under weston, nested
# in an Xvfb, beside the compositor's refresh and, pair by pair, the same easing on a plain
# Xvfb; then armview minimised under weston.
# Usage: bash bench/wayland.sh BUILD_DIR (bench/run.sh calls it after building).
# Two Xvfb servers of its own, on display numbers they pick: one that weston runs in and a
# plain one; BENCH_REPS as for bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1

runtime=$(mktemp -d /tmp/armview-bench-wayland.XXXXXX) # mode 700, as Wayland wants
# shellcheck source=bench/xservers.sh
. "$root/bench/xservers.sh"
trap 'stop_servers; rm -rf "$runtime"' EXIT
start_xvfb
display=$xvfb_display
start_xvfb
x11=$xvfb_display
# The program's window (775x512 and its title bar) fits, so the compositor shows all of it.
XDG_RUNTIME_DIR=$runtime DISPLAY=$display weston --backend=x11-backend.so --socket=bench \
  --width=1000 --height=700 >"$runtime/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -S "$runtime/bench" ] && DISPLAY=$display xdotool search --class "^Weston Compositor$" \
    >/dev/null 2>&1 && break
  sleep 0.1
done
[ -S "$runtime/bench" ] || {
  echo "bench: weston did not start:" >&2
  cat "$runtime/weston.log" >&2
  exit 1
}

echo "Under weston $(weston --version | sed 's/^weston //') (x11 backend, nested in Xvfb)"
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=bench BENCH_DISPLAY=$display BENCH_X11_DISPLAY=$x11 \
  python3 "$root/bench/bench.py" "$build" wayland
