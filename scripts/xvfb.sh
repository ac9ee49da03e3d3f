# shellcheck shell=bash
# Xvfb servers with GLX (rendered by Mesa's llvmpipe), for the scripts and the benchmarks;
# source it. stop_xvfb ends every server started; callers trap it on EXIT.
# XVFB_SCREEN sets the screen (default 1280x1024x24).

xvfb_pids=()
xvfb_dirs=()

# start_xvfb: starts an Xvfb on a display number it picks itself, and sets xvfb_display to it
# once the server accepts connections (the number Xvfb writes to -displayfd says so).
start_xvfb() {
  local dir pid tries=0
  dir=$(mktemp -d)
  xvfb_dirs+=("$dir")
  Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" +extension GLX -nolisten tcp \
    3>"$dir/display" 2>"$dir/log" &
  pid=$!
  xvfb_pids+=("$pid")
  # Complete once its newline is written.
  until [ "$(wc -l <"$dir/display")" -ge 1 ]; do
    tries=$((tries + 1))
    if ! kill -0 "$pid" 2>/dev/null || [ $tries -gt 400 ]; then
      echo "xvfb: Xvfb did not start:" >&2
      cat "$dir/log" >&2
      return 1
    fi
    sleep 0.05
  done
  # shellcheck disable=SC2034 # read by the caller
  xvfb_display=:$(head -n 1 "$dir/display")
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
