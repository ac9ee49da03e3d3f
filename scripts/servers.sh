# shellcheck shell=bash
# The display servers the tests, the scripts and the benchmarks run armview on: Xvfb with GLX
# (rendered by Mesa's llvmpipe), and weston nested in an Xvfb. Their command lines are made
# here and nowhere else.
#
# As a command (the tests' C++ harness runs it this way), it becomes the server itself, so
# the caller's pid for it is the server's:
#   servers.sh xvfb FD WIDTHxHEIGHTxDEPTH glx|noglx [Xvfb options...]
#     Xvfb on a display number it picks; it writes the number to FD once it takes connections.
#   servers.sh weston X11_DISPLAY RUNTIME_DIR SOCKET WIDTHxHEIGHT LOG
#     weston as a window of that X server, its Wayland socket RUNTIME_DIR/SOCKET. It is ready
#     once the socket exists and its window is mapped.
#
# Sourced (the scripts), it gives start_xvfb and start_weston, which wait until the server
# is ready, and stop_display_servers, which ends every server they started; callers trap it
# on EXIT. XVFB_SCREEN sets start_xvfb's screen (default 1280x1024x24).

servers_script=$(readlink -f "${BASH_SOURCE[0]}")

servers_exec() {
  case ${1:-} in
  xvfb)
    [ $# -ge 4 ] || return 2
    local fd=$2 screen=$3 glx=+extension
    [ "$4" = noglx ] && glx=-extension
    shift 4
    exec Xvfb -displayfd "$fd" -screen 0 "$screen" "$glx" GLX -nolisten tcp "$@"
    ;;
  weston)
    [ $# -eq 6 ] || return 2
    local size=$5
    # No screen lock in the middle of a run, and none of the user's configuration.
    DISPLAY=$2 XDG_RUNTIME_DIR=$3 exec env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET \
      weston --backend=x11-backend.so --socket="$4" --width="${size%x*}" --height="${size#*x}" \
      --idle-time=0 --no-config --log="$6"
    ;;
  esac
  echo "usage: servers.sh xvfb FD WIDTHxHEIGHTxDEPTH glx|noglx [Xvfb options...]" >&2
  echo "       servers.sh weston X11_DISPLAY RUNTIME_DIR SOCKET WIDTHxHEIGHT LOG" >&2
  return 2
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  servers_exec "$@"
  exit $?
fi

servers_pids=()
servers_dirs=()

# start_xvfb: starts an Xvfb and sets xvfb_display to its display once it takes connections.
start_xvfb() {
  local dir pid tries=0
  dir=$(mktemp -d)
  servers_dirs+=("$dir")
  bash "$servers_script" xvfb 3 "${XVFB_SCREEN:-1280x1024x24}" glx 3>"$dir/display" 2>"$dir/log" &
  pid=$!
  servers_pids+=("$pid")
  # Complete once its newline is written.
  until [ "$(wc -l <"$dir/display")" -ge 1 ]; do
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ $tries -gt 400 ]; then
      echo "servers: Xvfb did not start:" >&2
      cat "$dir/log" >&2
      return 1
    fi
    sleep 0.05
  done
  # shellcheck disable=SC2034 # read by the caller
  xvfb_display=:$(head -n 1 "$dir/display")
}

# start_weston WIDTHxHEIGHT: starts an Xvfb of its own and weston in it, and sets
# weston_x11_display, weston_runtime_dir and weston_socket (for WAYLAND_DISPLAY) once it is
# ready.
start_weston() {
  local runtime pid tries=0
  start_xvfb || return 1
  runtime=$(mktemp -d /tmp/armview-wayland.XXXXXX) # mode 700, as Wayland wants
  servers_dirs+=("$runtime")
  bash "$servers_script" weston "$xvfb_display" "$runtime" wayland-armview "$1" "$runtime/weston.log" \
    >/dev/null 2>&1 &
  pid=$!
  servers_pids+=("$pid")
  until [ -S "$runtime/wayland-armview" ] && DISPLAY=$xvfb_display \
    xdotool search --onlyvisible --class '^Weston Compositor$' >/dev/null 2>&1; do
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ $tries -gt 200 ]; then
      echo "servers: weston did not start:" >&2
      cat "$runtime/weston.log" >&2
      return 1
    fi
    sleep 0.05
  done
  # shellcheck disable=SC2034 # read by the caller
  weston_x11_display=$xvfb_display weston_runtime_dir=$runtime weston_socket=wayland-armview
}

stop_display_servers() {
  local i
  # The newest first: a weston before the Xvfb it is a window of.
  for ((i = ${#servers_pids[@]} - 1; i >= 0; i--)); do
    kill "${servers_pids[i]}" 2>/dev/null || true
    wait "${servers_pids[i]}" 2>/dev/null || true
  done
  [ ${#servers_dirs[@]} -eq 0 ] || rm -rf "${servers_dirs[@]}"
  servers_pids=() servers_dirs=()
}
