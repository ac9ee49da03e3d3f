#!/usr/bin/env bash
# Installs what is missing, builds armview with its tests and runs every test, the GUI tests
# on an Xvfb of its own (or servers of their own), never on the desktop's display. Arguments go to ctest
# (for example -L unit, or -R install). Exit status: ctest's; with CI=true a skipped test
# fails it too.
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/setup.sh"
# shellcheck disable=SC2119 # no targets: build everything, tests included
CMAKE_ARGS="-DBUILD_TESTING=ON ${CMAKE_ARGS:-}" configure_and_build

trap stop_xvfb EXIT
trap 'exit 130' INT TERM
# The tests drive their windows with real input: never on the desktop this may run in. Each
# GUI test gets this Xvfb or servers of its own, and FLTK 1.4 must not find the desktop's
# Wayland compositor either (WAYLAND_DISPLAY, or wayland-0 in XDG_RUNTIME_DIR); the Wayland
# tests start their own.
unset WAYLAND_DISPLAY WAYLAND_SOCKET XDG_RUNTIME_DIR
# shellcheck disable=SC2119 # no display named: a free one
start_xvfb
export DISPLAY=$xvfb_display
echo "test: started Xvfb on $DISPLAY"
log_renderer

status=0
run_ctest "$@" || status=$?
exit $status
