#!/usr/bin/env bash
# Wine as the tests and the benchmarks run it: Wine's own messages off, no menu entries or
# icons written into the home, no offer to install Mono or Gecko (unless the caller's
# environment says otherwise). Sourced, it sets that environment; wine_overrides holds the
# overrides, for a caller that adds its own. Run, it runs `wine ARGS` in it: the end-to-end
# tests' launcher.
wine_overrides="winemenubuilder.exe=d;mscoree,mshtml="
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-$wine_overrides}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  exec wine "$@"
fi
