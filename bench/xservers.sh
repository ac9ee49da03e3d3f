# shellcheck shell=bash
# X servers for the benchmarks, sourced by bench/run.sh, bench/wayland.sh and bench/wine.sh.
# Each function adds the pid it starts to the caller's `pids` array, which the caller's EXIT
# trap ends.

# start_xvfb DISPLAY: an Xvfb with GLX, with room for the window at a scale of 2 (1550x1024).
start_xvfb() {
  if DISPLAY=$1 xdpyinfo >/dev/null 2>&1; then
    echo "bench: display $1 is already in use; see the BENCH_*DISPLAY variables" >&2
    exit 1
  fi
  Xvfb "$1" -screen 0 1600x1200x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    DISPLAY=$1 xdpyinfo >/dev/null 2>&1 && return
    sleep 0.1
  done
  echo "bench: Xvfb $1 did not start" >&2
  exit 1
}

# start_openbox DISPLAY: a window manager, so that windows can be minimised.
start_openbox() {
  DISPLAY=$1 openbox >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do # openbox owns the WM selection once it manages the screen
    DISPLAY=$1 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' && return
    sleep 0.1
  done
  # Without it the minimised figures would be taken of a window that was never minimised.
  echo "bench: openbox did not start on $1 (is it installed?)" >&2
  exit 1
}
