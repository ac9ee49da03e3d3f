#!/bin/bash
# Builds armview and its benchmarks in Release, then prints one table of figures measured
# side by side in one run. Usage: bash bench/run.sh
# Needs Xvfb, openbox, xdotool, glxinfo and Google Benchmark. Two Xvfb servers are started
# on BENCH_DISPLAY (default :65) and BENCH_WM_DISPLAY (default :67, with openbox for the
# iconified measurement); BENCH_REPS (default 5) repetitions give each median. With FLTK 1.4
# it then runs bench/wayland.sh (weston, on BENCH_WAYLAND_DISPLAY, default :66, and a plain
# Xvfb on BENCH_X11_DISPLAY, default :68).
set -euo pipefail
started=$SECONDS

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
export BENCH_DISPLAY=${BENCH_DISPLAY:-:65}
export BENCH_WM_DISPLAY=${BENCH_WM_DISPLAY:-:67}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DARMVIEW_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

start_xvfb() {
  if DISPLAY=$1 xdpyinfo >/dev/null 2>&1; then
    echo "bench: display $1 is already in use; set BENCH_DISPLAY / BENCH_WM_DISPLAY" >&2
    exit 1
  fi
  # Room for the window at a scale of 2 (1550x1024).
  Xvfb "$1" -screen 0 1600x1200x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    DISPLAY=$1 xdpyinfo >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "bench: Xvfb $1 did not start" >&2
  exit 1
}

start_xvfb "$BENCH_DISPLAY"
start_xvfb "$BENCH_WM_DISPLAY"
DISPLAY=$BENCH_WM_DISPLAY openbox >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do # openbox owns the WM selection once it manages the screen
  DISPLAY=$BENCH_WM_DISPLAY xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' &&
    break
  sleep 0.1
done

renderer=$(DISPLAY=$BENCH_DISPLAY glxinfo -B | sed -n "s/^OpenGL renderer string: //p")
version=$(DISPLAY=$BENCH_DISPLAY glxinfo -B | sed -n "s/^OpenGL version string: //p")
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
# shellcheck source=/dev/null
. /etc/os-release
fltk=$(sed -n 's/^#define FL_\(MAJOR\|MINOR\|PATCH\)_VERSION[[:space:]]*\([0-9]*\).*/\2/p' \
  "$(sed -n 's/^ARMVIEW_FLTK_HEADERS:PATH=//p' "$build/CMakeCache.txt")/FL/Enumerations.H" |
  paste -sd.)
echo "Machine: $(nproc) cores ($cpu), load $(cut -d' ' -f1-3 /proc/loadavg); $PRETTY_NAME, FLTK $fltk"
echo "GL renderer: $renderer, OpenGL $version; Xvfb"
python3 "$root/bench/bench.py" "$build"
if [ "${fltk%.*}" = 1.4 ]; then
  echo
  bash "$root/bench/wayland.sh" "$build"
fi
echo
echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg); bench/run.sh took $((SECONDS - started)) s"
