# shellcheck shell=bash
# Shared by the scripts in this folder; source it, do not run it.
# BUILD_DIR picks the build directory (default build/), CMAKE_ARGS adds configure options.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$root" && mkdir -p "${BUILD_DIR:-build}" && cd "${BUILD_DIR:-build}" && pwd)

# Configures (RelWithDebInfo unless CMAKE_ARGS says otherwise) and builds the given targets,
# or everything when none are given.
configure_and_build() {
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  # shellcheck disable=SC2086 # CMAKE_ARGS is a list of options
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >/dev/null
  cmake --build "$build" -j2 "${targets[@]}"
}

# shellcheck source=scripts/xvfb.sh
. "$root/scripts/xvfb.sh"

# Names the GL renderer, so that a failure shows which GL ran.
log_renderer() {
  glxinfo -B 2>/dev/null | grep 'renderer string' || echo "no GLX renderer on $DISPLAY" >&2
}
