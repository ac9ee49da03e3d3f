#!/bin/bash
# The Wayland part of the benchmarks (FLTK 1.4 only): armview's easing under weston, nested
# in an Xvfb, beside the compositor's refresh, with its swaps unpaced as built and left paced.
# Usage: bash bench/wayland.sh BUILD_DIR (bench/run.sh calls it after building).
# BENCH_WAYLAND_DISPLAY (default :66) is the Xvfb that weston runs in; BENCH_REPS as for
# bench/run.sh.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
display=${BENCH_WAYLAND_DISPLAY:-:66}

if DISPLAY=$display xdpyinfo >/dev/null 2>&1; then
  echo "bench: display $display is already in use; set BENCH_WAYLAND_DISPLAY" >&2
  exit 1
fi
runtime=$(mktemp -d /tmp/armview-bench-wayland.XXXXXX) # mode 700, as Wayland wants
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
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
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=bench BENCH_DISPLAY=$display \
  python3 "$root/bench/bench.py" "$build" wayland
