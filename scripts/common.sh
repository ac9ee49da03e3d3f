# shellcheck shell=bash
# Shared by the scripts in this folder; source it, do not run it.
# BUILD_DIR picks the build directory (default build/), CMAKE_ARGS adds configure options.
# Builds use every processor; CMAKE_BUILD_PARALLEL_LEVEL asks for fewer.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$root" && mkdir -p "${BUILD_DIR:-build}" && cd "${BUILD_DIR:-build}" && pwd)

# Configures (RelWithDebInfo unless CMAKE_ARGS says otherwise) and builds the given targets,
# or everything when none are given. The configure output is kept in $build/configure.log;
# what it says about tests left out, and why, is shown.
configure_and_build() {
  local targets=() status=0
  [ $# -gt 0 ] && targets=(--target "$@")
  # shellcheck disable=SC2086 # CMAKE_ARGS is a list of options
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-} >"$build/configure.log" 2>&1 ||
    status=$?
  if [ $status -ne 0 ]; then
    tail -n 30 "$build/configure.log" >&2
    echo "configure failed (the whole output: $build/configure.log)" >&2
    return $status
  fi
  sed -n 's/^-- armview: \(tests\? left out\)/configure: \1/p' "$build/configure.log" >&2
  cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${targets[@]}"
}

# shellcheck source=scripts/servers.sh
. "$root/scripts/servers.sh"

# Runs ctest in the build directory with the given arguments, on every processor unless they
# (or CTEST_PARALLEL_LEVEL) say how many; its output is also kept in $build/ctest.log. A run
# that selects no test fails (--no-tests=error). Exit status: ctest's, which passes skipped
# tests; with CI=true (a CI machine, where everything the tests need is installed) a skipped
# test fails the run.
run_ctest() {
  local status=0 jobs=(--parallel "$(nproc)") arg
  [ -z "${CTEST_PARALLEL_LEVEL:-}" ] || jobs=()
  for arg in "$@"; do
    case $arg in -j* | --parallel*) jobs=() ;; esac
  done
  (cd "$build" && ctest --no-tests=error --output-on-failure "${jobs[@]}" "$@") 2>&1 | tee "$build/ctest.log" ||
    status=$?
  if [ "${CI:-}" = true ] && grep -q '(Skipped)$' "$build/ctest.log"; then
    echo "test: CI=true and tests were skipped: failing" >&2
    [ $status -ne 0 ] || status=1
  fi
  return $status
}

# Names the GL renderer, so that a failure shows which GL ran.
log_renderer() {
  glxinfo -B 2>/dev/null | grep 'renderer string' || echo "no GLX renderer on $DISPLAY" >&2
}
