#!/usr/bin/env bash
# The Windows Installer package as a lab administrator deploys it, checked under Wine:
#   wine_msi.sh TEST_SHELL MSI ZIP SOURCE_DIR
# In a fresh prefix: the package refuses a Windows older than 10; `msiexec /i MSI /qn`
# installs armview.exe, LICENSE.txt and README.txt into the 64-bit Program Files, with a
# Start-menu shortcut and one Add/Remove Programs entry with the version and the icon; the
# installed program starts and draws (TEST_SHELL, the end-to-end test program, runs against
# it); a scratch newer version, built here from the zip's files with SOURCE_DIR's
# packaging/windows/msi.sh, replaces it in place (one entry, the newer files); the older
# package then refuses to install over the newer one; `msiexec /x ... /qn` leaves no file,
# folder, shortcut or registry key or value behind. ARMVIEW_VERSION is the release (CTest
# sets it). With ARMVIEW_CODESIGN_CA (the certificate it was signed with), the package
# carries a signature that verifies against it. A tool that a check needs and that is missing
# fails the test.
set -euo pipefail
[ $# -eq 4 ] || {
  echo "usage: $0 TEST_SHELL MSI ZIP SOURCE_DIR" >&2
  exit 2
}
test_shell=$(realpath "$1") msi=$(realpath "$2") zip=$(realpath "$3") source_dir=$(realpath "$4")
version=${ARMVIEW_VERSION:?the release (CTest sets it)}
# The publisher Add/Remove Programs shows is the project's home's.
publisher=$(sed -n 's/^WINGET_PUBLISHER=//p' "$source_dir/packaging/home.conf")
# shellcheck source=tests/wine_check.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_check.sh"
wine_check_begin wine-msi wine wineboot wineserver unzip wixl msibuild msiinfo faketime

signed "$msi" "the package"

# What an administrator's deployment tool runs of the package: no code of its own (an empty
# CustomAction table), per machine.
actions=$(msiinfo export "$msi" CustomAction | tr -d '\r' | tail -n +4)
if [ -z "$actions" ]; then ok "no custom actions"; else fail "custom actions in the package: $actions"; fi
allusers=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ALLUSERS\t//p')
if [ "$allusers" = 1 ]; then ok "per machine (ALLUSERS=1)"; else fail "not per machine: ALLUSERS='$allusers'"; fi

# The scratch newer version: one more in the last of three numbers, the same files with its
# README marked, so that the test can tell which version's files are installed.
IFS=. read -r major minor build <<<"$version"
newer=$major.${minor:-0}.$((${build:-0} + 1))
downloads=$work/Downloads
mkdir -p "$downloads" "$work/newer"
(cd "$work/newer" && unzip -q "$zip")
printf 'A scratch build of %s, made by the tests.\r\n' "$newer" >>"$work/newer/README.txt"
SOURCE_DATE_EPOCH=$(date +%s) bash "$source_dir/packaging/windows/msi.sh" "$work/newer" "$newer" \
  "$source_dir/src/armview.ico" "$downloads/armview-$newer-win64.msi"
older_msi=$(basename "$msi")
newer_msi=armview-$newer-win64.msi
cp "$msi" "$downloads/"
dir="$WINEPREFIX/drive_c/Program Files/armview"

# msiexec as an administrator runs it, from the folder holding the package; its status.
msiexec() {
  local status=0
  (cd "$downloads" && wine msiexec "$@") || status=$?
  wineserver -w
  return $status
}

# Windows 8.1 as Wine makes it (build 9600): refused, nothing installed.
windows_version win81
if msiexec /i "$older_msi" /qn; then
  fail "installed on Windows 8.1"
elif [ -e "$dir" ]; then
  fail "refused on Windows 8.1 but left $dir"
else
  ok "refused on Windows 8.1, nothing installed"
fi
windows_version win10

snapshot >"$work/before"

# Add/Remove Programs entries named armview, in the 64-bit view of the registry: one key a line.
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
arp_entries() {
  wine reg query "$uninstall" /s /reg:"$1" 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ {key = $0} /^ +DisplayName +REG_SZ +armview$/ {print key}'
}
value() { sed -n "s/^ *$2 *REG_[A-Z_]* *//p" <<<"$1"; }

# One entry for VERSION, armview.exe and the texts of the package installed, the shortcut.
check_installed() {
  local want=$1 readme=$2 entries key values
  entries=$(arp_entries 64)
  if [ "$(grep -c . <<<"$entries")" != 1 ]; then
    fail "$want: Add/Remove Programs has $(grep -c . <<<"$entries") armview entries: $(tr '\n' ' ' <<<"$entries")"
  else
    key=$entries
    values=$(wine reg query "$key" /reg:64 | tr -d '\r')
    [ "$(value "$values" DisplayVersion)" = "$want" ] || fail "$want: DisplayVersion '$(value "$values" DisplayVersion)'"
    [ "$(value "$values" Publisher)" = "$publisher" ] || fail "$want: Publisher '$(value "$values" Publisher)'"
    [[ $(value "$values" UninstallString) == "MsiExec.exe /X{"*"}" ]] ||
      fail "$want: UninstallString '$(value "$values" UninstallString)'"
    ok "$want: one Add/Remove Programs entry, ${key##*\\}, version $want"
  fi
  [ -z "$(arp_entries 32)" ] || fail "$want: an armview entry in the 32-bit view"
  # Windows Installer gives Add/Remove Programs the product's icon from its own cache.
  local icon
  icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s /reg:64 2>/dev/null | tr -d '\r' |
    awk '/^HKEY_/ {key = $0; name = ""; icon = ""} /ProductName +REG_SZ +armview$/ {name = 1}
      /ProductIcon +REG_SZ/ {sub(/^ *ProductIcon +REG_SZ +/, ""); icon = $0} name && icon {print icon; exit}')
  if [ -n "$icon" ] && [ -f "$(wine winepath -u "$icon" 2>/dev/null | tr -d '\r')" ]; then
    ok "$want: product icon $icon"
  else
    fail "$want: no product icon ('$icon')"
  fi
  local names
  names=$(cd "$dir" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  [ "$names" = "LICENSE.txt README.txt armview.exe " ] || fail "$want: Program Files\\armview holds '$names'"
  cmp -s "$dir/armview.exe" "$work/newer/armview.exe" || fail "$want: the installed armview.exe is not the package's"
  cmp -s "$dir/README.txt" "$readme" || fail "$want: README.txt is not $want's"
  # Windows puts a per-machine package's shortcut in the Start menu of all users. Wine's
  # msi.dll takes the user's Start menu whatever ALLUSERS says (a FIXME in its source).
  local shortcut
  shortcut=$(cd "$WINEPREFIX/drive_c" && find ./ProgramData ./users -path '*/Start Menu/Programs/armview.lnk' | head -n 1)
  if [ -n "$shortcut" ] && grep -qa 'armview.exe' "$WINEPREFIX/drive_c/$shortcut"; then
    ok "$want: Start-menu shortcut ${shortcut#./}"
  else
    fail "$want: no Start-menu shortcut to armview.exe"
  fi
}

# Deployed silently.
if msiexec /i "$older_msi" /qn; then ok "msiexec /i $older_msi /qn returned 0"; else fail "msiexec /i $older_msi /qn: $?"; fi
unzip -p "$zip" README.txt >"$work/README-$version.txt"
check_installed "$version" "$work/README-$version.txt"
# The installed program as a user starts it.
program_draws "$test_shell" "$dir/armview.exe" "the installed armview.exe"

# A newer version replaces it in place.
if msiexec /i "$newer_msi" /qn; then ok "the upgrade to $newer returned 0"; else fail "the upgrade to $newer: $?"; fi
check_installed "$newer" "$work/newer/README.txt"

# The older one refuses to go over the newer.
if msiexec /i "$older_msi" /qn; then
  fail "$version installed over $newer"
else
  ok "$version refused over $newer"
fi
check_installed "$newer" "$work/newer/README.txt"

# Removed, silently: nothing of it is left.
if msiexec /x "$newer_msi" /qn; then ok "msiexec /x $newer_msi /qn returned 0"; else fail "msiexec /x $newer_msi /qn: $?"; fi
snapshot >"$work/after"
if diff "$work/before" "$work/after" >"$work/diff"; then
  ok "the uninstall left nothing behind"
else
  fail "left behind after uninstalling (diff before after): $(head -n 40 "$work/diff")"
fi

wine_check_end "all Windows Installer checks passed"
