#!/usr/bin/env bash
# The throwaway Wine prefix that the tests under Wine share: `make DIR` makes it anew
# (a Windows user's fresh profile), `remove DIR` ends its Wine processes and removes it.
set -euo pipefail
[ $# -eq 2 ] || {
  echo "usage: $0 make|remove DIR" >&2
  exit 2
}
export WINEPREFIX=$2
# shellcheck source=tests/wine.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
case $1 in
make)
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  # No display: wineboot would show its progress window on whatever DISPLAY is set.
  env -u DISPLAY wineboot -i
  wineserver -w
  ;;
remove)
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  ;;
*)
  echo "usage: $0 make|remove DIR" >&2
  exit 2
  ;;
esac
