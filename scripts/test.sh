#!/usr/bin/env bash
# Installs what is missing, builds armview with its tests and runs every test. Where no
# DISPLAY is set it starts its own Xvfb for the GUI tests. Arguments go to ctest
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
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck disable=SC2119 # no display named: a free one
  start_xvfb
  export DISPLAY=$xvfb_display
  echo "test: started Xvfb on $DISPLAY"
fi
log_renderer

status=0
run_ctest "$@" || status=$?
exit $status
