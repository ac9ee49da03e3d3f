#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks that it lands like a desktop
# application: the program, a valid desktop entry and its icon in the hicolor theme.
# Usage: test_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/armview
entry=$prefix/share/applications/armview.desktop
icon=$prefix/share/icons/hicolor/32x32/apps/armview.png
[ -x "$program" ] || fail "no executable $program"
[ -f "$entry" ] || fail "no desktop entry $entry"
[ -f "$icon" ] || fail "no icon $icon"

desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"

# The entry must name what was installed: the command in bin/ and the icon by its theme name.
exec_key=$(sed -n 's/^Exec=//p' "$entry")
icon_key=$(sed -n 's/^Icon=//p' "$entry")
[ "${exec_key%% *}" = "$(basename "$program")" ] || fail "Exec=$exec_key does not start armview"
[ "$icon_key" = "$(basename "$icon" .png)" ] || fail "Icon=$icon_key does not name the icon"

format=$(identify -format '%m %wx%h' "$icon") || fail "identify cannot read $icon"
[ "$format" = "PNG 32x32" ] || fail "icon is '$format', not a 32x32 PNG"

echo "install: bin/armview, share/applications/armview.desktop and the 32x32 icon are in place"
