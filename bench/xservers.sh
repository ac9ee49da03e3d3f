# shellcheck shell=bash
# X servers for the benchmarks, sourced by bench/run.sh, bench/wayland.sh and bench/wine.sh:
# start_xvfb and start_weston (scripts/servers.sh), with room for the window at a scale of 2
# (1550x1024), and start_openbox; stop_servers, which callers trap on EXIT, ends them and whatever else
# the caller added to the `pids` array.
# shellcheck source=scripts/servers.sh
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/servers.sh"
export XVFB_SCREEN=1600x1200x24
pids=()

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

stop_servers() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  # With no pid, wait would wait for every child, the servers stop_display_servers is about
  # to end too.
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}" 2>/dev/null || true
  stop_display_servers
}
