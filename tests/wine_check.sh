#!/usr/bin/env bash
# What the package checks under Wine share; sourced.
#   wine_check_begin NAME TOOL...
# fails the check at once if a TOOL is missing, then makes a work folder (removed at the end,
# with every Wine process of its prefix ended) and a fresh Wine prefix in it ($work,
# $WINEPREFIX), Wine set up as tests/wine.sh sets it, with no DISPLAY for wineboot.
# `program_draws TEST_SHELL EXE WHAT` starts EXE as a user would, under the end-to-end test
# program's checks that it draws and ends with status 0 on Escape.
# `windows_version NAME` makes the prefix's Windows that of winecfg's NAME (win81, win10).
# `signed FILE WHAT`, when ARMVIEW_CODESIGN_CA names the certificate the Windows files were
# signed with, checks that FILE's Authenticode signature verifies against it: FILE is signed,
# by that certificate, and unchanged since (osslsigncode verify).
# `fail` counts a failed check and goes on, `ok` says one passed, `wine_check_end MESSAGE`
# ends with status 1 if any failed, else prints MESSAGE.
# `snapshot` prints everything an installer and
# its uninstaller may touch in $WINEPREFIX, to compare before and after: every file and
# folder, and the whole registry as Wine's server keeps it (its hives, saved when the server
# ends: wineserver -w first), less the times Wine stamps on keys. Left out:
# - temporary folders;
# - the toolkit's preferences (fltk.org, for all users and the user), which the program
#   itself writes when it runs and which all programs made with the toolkit share: no
#   uninstaller of one of them removes them;
# - what Wine itself rewrites each time it starts: its display driver's DriverDateData (the
#   time) and the NetworkCards key (made empty by wineboot, dropped by later starts);
# - PendingFileRenameOperations: an uninstaller that runs from a copy of itself in the
#   user's Temp folder asks Windows to delete it at the next restart (its check says where);
# - Windows Installer's own cache folder, C:\Windows\Installer, and its registry keys that
#   hold one key per product, feature, component or upgrade code, while they are empty:
#   every Windows has them, Wine makes them at the first install (what is inside them is
#   compared).
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path './users/*/Temp' -prune -o -path './windows/temp' -prune \
    -o -name fltk.org -prune -o -path ./windows/Installer -o -print | sort)
  local hive
  for hive in system.reg user.reg userdef.reg; do
    echo "== $hive"
    sed -E 's/^(\[.*\]) [0-9]+$/\1/; /^#time=/d; /^"DriverDateData"=/d; /^"PendingFileRenameOperations"=/d' \
      "$WINEPREFIX/$hive" | sed '/^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards/,/^$/d' |
      sed -E '/^\[Software\\\\(Classes\\\\Installer\\\\(Features|Products|UpgradeCodes)|Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\\\\(UpgradeCodes|UserData\\\\S-1-5-18\\\\(Components|Products)))\]$/{N;/\n$/d}'
  done
}

wine_check_begin() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "FAIL: $tool is missing" >&2
      exit 1
    }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/armview-$name.XXXXXX")
  export WINEPREFIX=$work/prefix
  # shellcheck source=tests/wine.sh
  . "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
  unset DISPLAY
  trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$work"' EXIT
  failures=0
  wineboot -i >/dev/null 2>&1
  wineserver -w
}

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

ok() { echo "ok: $*"; }

signed() {
  local out
  [ -n "${ARMVIEW_CODESIGN_CA:-}" ] || return 0
  if ! command -v osslsigncode >/dev/null; then
    fail "osslsigncode is missing: $2's signature is not checked"
  elif out=$(osslsigncode verify -CAfile "$ARMVIEW_CODESIGN_CA" -in "$1" 2>&1); then
    ok "$2 is signed by $(sed -n '0,/^\s*Subject: /s///p' <<<"$out")"
  else
    fail "$2 has no signature that verifies against $ARMVIEW_CODESIGN_CA: $(grep -iE 'mismatch|error|no signature|failed' <<<"$out" | head -n 5)"
  fi
}

windows_version() {
  wine winecfg -v "$1"
  wineserver -w
}

program_draws() {
  local test_shell=$1 exe=$2 what=$3
  if [ ! -f "$exe" ]; then
    fail "no $exe to start"
  elif ARMVIEW_EXE=$exe "$test_shell" --gtest_brief=1 \
    --gtest_filter='Shell.WidgetsAreDrawnAtTheirPlaces:Shell.DraggedSliderTurnsTheTipThenTheLoopBlocksAndEscapeEnds'; then
    ok "$what starts, draws and ends with 0 on Escape"
  else
    fail "$what did not pass its checks"
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w
}

wine_check_end() {
  [ "$failures" -eq 0 ] || {
    echo "$failures check(s) failed" >&2
    exit 1
  }
  echo "$1"
}
