#!/usr/bin/env bash
# The Windows packages as a user gets them, checked under Wine:
#   wine_install.sh TEST_SHELL EXE SETUP ZIP
# armview.exe (the built one, the zip's and the installed one) imports only DLLs that a
# fresh Windows has in its system folder, is marked for ASLR (high-entropy) and DEP, and
# carries its icon, version and manifest resources; the zip holds exactly armview.exe,
# LICENSE.txt and README.txt; the installer refuses a Windows older than 10, and installs
# silently (/S) into a fresh prefix's 64-bit Program Files, registers its uninstaller with
# Add/Remove Programs and makes a Start-menu shortcut; the installed program starts and
# draws (TEST_SHELL, the end-to-end test program, runs against it); the uninstaller (/S)
# leaves no file, folder, shortcut or registry key or value behind. With ARMVIEW_CODESIGN_CA
# (the certificate they were signed with), each armview.exe, the installer and the installed
# uninstaller carry a signature that verifies against it. A tool that a check needs and that
# is missing fails the test.
set -euo pipefail
[ $# -eq 4 ] || {
  echo "usage: $0 TEST_SHELL EXE SETUP ZIP" >&2
  exit 2
}
test_shell=$1 exe=$2 setup=$3 zip=$4
# shellcheck source=tests/wine_check.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_check.sh"
wine_check_begin wine-install wine wineboot wineserver x86_64-w64-mingw32-objdump wrestool unzip
system32=$WINEPREFIX/drive_c/windows/system32

# Imports, DllCharacteristics and resources of one armview.exe.
check_exe() {
  local file=$1 what=$2 headers dll missing=()
  if ! headers=$(x86_64-w64-mingw32-objdump -p "$file" | tr -d '\r'); then
    fail "objdump cannot read $what"
    return
  fi
  local imports
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
  # Every program imports KERNEL32: without it, nothing was read.
  grep -qix kernel32.dll <<<"$imports" || fail "$what: no KERNEL32.dll among its imports: '$imports'"
  while read -r dll; do
    [ -e "$system32/${dll,,}" ] || missing+=("$dll")
  done <<<"$imports"
  if [ ${#missing[@]} -eq 0 ]; then
    ok "$what imports only system DLLs: $(sort -uf <<<"$imports" | tr '\n' ' ')"
  else
    fail "$what imports DLLs that Windows does not have: ${missing[*]}"
  fi
  # ASLR with 64-bit entropy, and DEP: what the linker sets by default today, kept so.
  local flag flags
  flags=$(sed -n 's/^DllCharacteristics\s*//p' <<<"$headers")
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qx "\s*$flag" <<<"$headers" || fail "$what is not marked $flag (DllCharacteristics $flags)"
  done
  ok "$what DllCharacteristics $flags: DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT"
  local listing types
  if ! listing=$(wrestool -l "$file"); then
    fail "wrestool cannot read $what"
    return
  fi
  types=$(sed -n 's/.*--type=\([0-9]*\).*/\1/p' <<<"$listing" | sort -u | tr '\n' ' ')
  local type
  for type in 14 16 24; do # icon group, version, manifest
    [[ " $types" == *" $type "* ]] || fail "$what has no resource of type $type (has: $types)"
  done
  ok "$what resources: $types"
  signed "$file" "$what"
}
check_exe "$exe" "armview.exe"
signed "$setup" "the installer"

# The zip: exactly the program, the licence and the README, at its top.
mkdir "$work/zip"
if names=$(unzip -Z1 "$zip" | LC_ALL=C sort) && (cd "$work/zip" && unzip -q "$zip"); then
  expected=$(printf '%s\n' LICENSE.txt README.txt armview.exe)
  if [ "$names" = "$expected" ]; then
    ok "zip holds exactly: $(tr '\n' ' ' <<<"$names")"
  else
    fail "the zip holds $(tr '\n' ' ' <<<"$names"), not $(tr '\n' ' ' <<<"$expected")"
  fi
  [ -f "$work/zip/armview.exe" ] && check_exe "$work/zip/armview.exe" "the zip's armview.exe"
else
  fail "unzip cannot read $zip"
fi

# Windows 8.1 as Wine makes it (build 9600): refused with ERROR_OLD_WIN_VERSION (1150, which
# wine returns as its low byte, 126), nothing installed.
windows_version win81
status=0
wine "$setup" /S || status=$?
wineserver -w
if [ $status -ne $((1150 & 255)) ]; then
  fail "on Windows 8.1 the installer returned $status, not 1150's low byte ($((1150 & 255)))"
elif [ -e "$WINEPREFIX/drive_c/Program Files/armview" ]; then
  fail "refused on Windows 8.1 but left Program Files\armview"
else
  ok "refused on Windows 8.1 (1150), nothing installed"
fi
windows_version win10

snapshot >"$work/before"

# Silent install.
if wine "$setup" /S; then ok "silent install returned 0"; else fail "silent install failed: $?"; fi
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/armview"
installed="$dir/armview.exe"
[ -f "$installed" ] || fail "no armview.exe in 64-bit Program Files (found: $(find "$WINEPREFIX/drive_c" -iname armview.exe | tr '\n' ' '))"
[ -f "$installed" ] && check_exe "$installed" "the installed armview.exe"

# Add/Remove Programs, in the 64-bit view of the registry.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\armview'
wine reg query "$key" /reg:64 2>/dev/null | tr -d '\r' >"$work/key" || fail "no uninstall key $key"
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" "$work/key"; }
[ "$(value DisplayName)" = armview ] || fail "DisplayName: '$(value DisplayName)'"
[ "$(value DisplayVersion)" = "${ARMVIEW_VERSION:?the release (CTest sets it)}" ] || fail "DisplayVersion: '$(value DisplayVersion)'"
[ -n "$(value Publisher)" ] || fail "no Publisher"
windir='C:\Program Files\armview'
[ "$(value DisplayIcon)" = "$windir\\armview.exe,0" ] || fail "DisplayIcon: '$(value DisplayIcon)'"
[ "$(value UninstallString)" = "\"$windir\\uninstall.exe\"" ] || fail "UninstallString: '$(value UninstallString)'"
[ "$(value QuietUninstallString)" = "\"$windir\\uninstall.exe\" /S" ] || fail "QuietUninstallString: '$(value QuietUninstallString)'"
# EstimatedSize is in KiB: about what the folder holds.
size=$(($(value EstimatedSize)))
actual=$(du -sk "$dir" | cut -f1)
if [ "$size" -le 0 ] || [ "$size" -lt $((actual / 2)) ] || [ "$size" -gt $((actual * 2)) ]; then
  fail "EstimatedSize $size KiB, the folder holds $actual KiB"
fi
ok "uninstall key: $(grep -c REG_ "$work/key") values, EstimatedSize $size KiB for $actual KiB"
# Not in the 32-bit view, where a 32-bit installer would have put it.
if wine reg query "$key" /reg:32 >/dev/null 2>&1; then fail "the uninstall key is in the 32-bit view"; fi

shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/armview.lnk"
if [ -f "$shortcut" ] && grep -qa 'armview.exe' "$shortcut"; then
  ok "Start-menu shortcut for all users"
else
  fail "no Start-menu shortcut to armview.exe: $(find "$WINEPREFIX/drive_c" -iname '*.lnk' | tr '\n' ' ')"
fi

# Written by the installer from what makensis packed, signed there.
signed "$dir/uninstall.exe" "the installed uninstall.exe"

# The installed program as a user starts it.
program_draws "$test_shell" "$installed" "the installed armview.exe"

# Silent uninstall: it returns at once and finishes from a copy of itself.
wine "$dir/uninstall.exe" /S || fail "silent uninstall failed: $?"
for _ in $(seq 1 300); do
  [ -e "$dir" ] || break
  sleep 0.1
done
wineserver -w
snapshot >"$work/after"
if diff "$work/before" "$work/after" >"$work/diff"; then
  ok "the uninstaller left nothing behind"
else
  fail "left behind after uninstalling (diff before after): $(head -n 40 "$work/diff")"
fi
if wine reg query "$key" >/dev/null 2>&1; then fail "the uninstall key is still there"; fi
# The only files left for deletion at the next restart: the uninstaller's copy in Temp.
pending=$(sed -n 's/^"PendingFileRenameOperations"=str(7):"\(.*\)"$/\1/p' "$WINEPREFIX/system.reg" |
  sed 's/\\0/\n/g' | sed -n 's/^\\\\??\\\\//p' | sort -u)
# shellcheck disable=SC1003 # backslashes, doubled as the hive keeps them
if [ -n "$pending" ] && grep -qvi '^C:\\\\users\\\\[^\\]*\\\\AppData\\\\Local\\\\Temp\\\\' <<<"$pending"; then
  fail "left for deletion at restart, outside Temp: $(tr '\n' ' ' <<<"$pending")"
else
  ok "left for deletion at restart: $(tr '\n' ' ' <<<"${pending:-nothing}")"
fi

wine_check_end "all package checks passed"
