# shellcheck shell=bash
# Xvfb servers with GLX (rendered by Mesa's llvmpipe), for the scripts, the tests and the
# benchmarks; source it. stop_xvfb ends every server started; callers trap it on EXIT.
# XVFB_SCREEN sets the screen (default 1280x1024x24).

xvfb_pids=()
xvfb_dirs=()

# start_xvfb [DISPLAY]: starts an Xvfb on DISPLAY (such as :65; an error if that one is
# taken) or, without one, on a free number, and sets xvfb_display to it.
start_xvfb() {
  local name=${1:-} dir pid tries=0
  dir=$(mktemp -d)
  xvfb_dirs+=("$dir")
  local options=(-screen 0 "${XVFB_SCREEN:-1280x1024x24}" +extension GLX -nolisten tcp)
  if [ -n "$name" ]; then
    if DISPLAY=$name xdpyinfo >/dev/null 2>&1; then
      echo "xvfb: display $name is already in use" >&2
      return 1
    fi
    Xvfb "$name" "${options[@]}" 2>"$dir/log" &
  else
    # The server writes its display number to fd 3 once it accepts connections.
    Xvfb -displayfd 3 "${options[@]}" 3>"$dir/display" 2>"$dir/log" &
  fi
  pid=$!
  xvfb_pids+=("$pid")
  until [ -n "$name" ] && DISPLAY=$name xdpyinfo >/dev/null 2>&1; do
    [ -z "${1:-}" ] && [ -s "$dir/display" ] && name=:$(head -n 1 "$dir/display")
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ $tries -gt 200 ]; then
      echo "xvfb: Xvfb ${name:-(no display yet)} did not start:" >&2
      cat "$dir/log" >&2
      return 1
    fi
    sleep 0.05
  done
  # shellcheck disable=SC2034 # read by the caller
  xvfb_display=$name
}

stop_xvfb() {
  local pid
  for pid in "${xvfb_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ ${#xvfb_dirs[@]} -eq 0 ] || rm -rf "${xvfb_dirs[@]}"
  xvfb_pids=() xvfb_dirs=()
}
