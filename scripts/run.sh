#!/usr/bin/env bash
# Installs what is missing, builds armview and starts it. Arguments go to armview (the
# toolkit's options, for example -geometry +100+100 or -scheme gtk+).
set -euo pipefail
# shellcheck source=scripts/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/setup.sh"
configure_and_build armview

# armview is a desktop program: it needs an X display, from DISPLAY or a -display option.
if [ -z "${DISPLAY:-}" ] && [[ " $* " != *" -di"* ]]; then
  cat >&2 <<MESSAGE
run: armview is built ($build/armview), but no X display is set (DISPLAY is empty).
It is a desktop program: start it from a graphical session, pass -display host:n,
or run it on a virtual screen, for example:
  xvfb-run -a -s '-screen 0 1280x1024x24 +extension GLX' $build/armview
MESSAGE
  exit 1
fi
exec "$build/armview" "$@"
