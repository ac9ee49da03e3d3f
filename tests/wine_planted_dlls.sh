#!/usr/bin/env bash
# No DLL from the program's folder, checked under Wine:
#   wine_planted_dlls.sh TEST_SHELL EXE SETUP MSI
# Windows looks for a DLL that is not one of its Known DLLs in the program's own folder
# first: a DLL of that name left beside the program (in a Downloads folder, say) would run
# with the user's rights. Here Wine is told to search in that order for every planted name
# (WINEDLLOVERRIDES NAME=n,b), and a marker DLL (wine_marker_dll.c) is planted under each
# name beside the portable armview.exe, beside setup.exe, beside the installed armview.exe
# and its uninstaller, where the uninstaller's copy of itself runs, and beside the Windows
# Installer package while msiexec installs and removes it from that folder: every DLL that
# the program, the installer or msiexec imports and that is not a Known DLL, and those that
# they and the toolkit load at run time by name. None may load; the program must still draw and end on
# Escape with status 0 (TEST_SHELL, the end-to-end test program), and the installer and the
# uninstaller must still do their work. A control program beside them, loading
# the same names the ordinary way, first shows that each planted DLL would be loaded and
# leave its marker, so that an empty marker folder means something.
# Left out: uxtheme.dll. Wine's own comctl32 loads it from the program's folder even for a
# program that limits its search to the system folder before anything else: under Wine that
# name shows nothing about the program.
set -euo pipefail
[ $# -eq 4 ] || {
  echo "usage: $0 TEST_SHELL EXE SETUP MSI" >&2
  exit 2
}
test_shell=$1 exe=$2 setup=$3 msi=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/wine_check.sh
. "$here/wine_check.sh"
wine_check_begin wine-planted wine wineboot wineserver x86_64-w64-mingw32-gcc x86_64-w64-mingw32-objdump
base_overrides=$wine_overrides
export WINEDLLOVERRIDES=$base_overrides

# Windows 10 and 11 take these from the system folder whatever the search order
# (HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs, with ntdll and kernelbase).
# Wine has no Known DLLs: it would load a planted gdi32.dll, where Windows never does.
known_dlls=(advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll
  gdiplus.dll imagehlp.dll imm32.dll kernel32.dll kernelbase.dll msctf.dll msvcrt.dll
  normaliz.dll nsi.dll ntdll.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll
  setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll)
known=" ${known_dlls[*]} "

# The DLLs that FILE imports, directly or delay-loaded, that are not Known DLLs, with the
# names given after it, in lower case, one a line.
planted_names() {
  local file=$1 imports
  shift
  imports=$(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r' | tr '[:upper:]' '[:lower:]') ||
    return 1
  [[ $imports == *kernel32.dll* ]] || return 1 # every program imports it: else objdump read nothing
  { printf '%s\n' "$imports"; printf '%s\n' "$@"; } | while read -r name; do
    [[ $known == *" $name "* ]] || echo "$name"
  done | sort -u
}

markers=$work/markers
mkdir "$markers"
export ARMVIEW_MARKERS="Z:${markers//\//\\}"
x86_64-w64-mingw32-gcc -O2 -shared -o "$work/marker.dll" "$here/wine_marker_dll.c"
x86_64-w64-mingw32-gcc -O2 -o "$work/load_control.exe" "$here/wine_load_control.c"

# Plants a marker under each name in DIR, beside the control program, and has Wine look in
# the program's folder first for them (exported for the programs started next).
plant() {
  local dir=$1 name overrides=""
  shift
  for name in "$@"; do
    cp "$work/marker.dll" "$dir/$name"
    overrides+="${overrides:+,}${name%.dll}"
  done
  cp "$work/load_control.exe" "$dir/"
  export WINEDLLOVERRIDES="$base_overrides;$overrides=n,b"
}

# Checks that the control program beside the planted names loads each one: the test's own
# check that the planting and the search order work.
control() {
  local dir=$1 name missing=()
  shift
  rm -f "$markers"/*
  (cd "$dir" && wine load_control.exe "$@") || fail "the control program failed in $dir"
  wineserver -w
  for name in "$@"; do
    [ -e "$markers/$name" ] || missing+=("$name")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    ok "a program that does not limit its search loads every planted DLL ($*)"
  else
    fail "the planted ${missing[*]} did not load even for the control program: the check shows nothing"
  fi
  rm -f "$markers"/*
}

# None of the planted DLLs has left its marker since the last control().
none_loaded() {
  local what=$1 loaded
  loaded=$(cd "$markers" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
  if [ -z "$loaded" ]; then ok "$what loaded none of the planted DLLs"; else fail "$what loaded the planted $loaded"; fi
}

# The program as a user starts it beside the planted DLLs: it draws and ends on Escape with 0.
run_program() {
  local file=$1 what=$2
  program_draws "$test_shell" "$file" "$what, beside the planted DLLs,"
  none_loaded "$what"
}

# The toolkit loads dwmapi.dll and msimg32.dll by name at run time (its other run-time
# loads are Known DLLs). The four named are imports that the check must find.
program_names=$(planted_names "$exe" dwmapi.dll msimg32.dll opengl32.dll glu32.dll comctl32.dll winspool.drv) ||
  { fail "cannot read the imports of $exe"; exit 1; }
# shellcheck disable=SC2086 # one name a line
set -- $program_names
echo "planted beside armview.exe: $*"

portable=$work/Downloads/armview
mkdir -p "$portable"
cp "$exe" "$portable/armview.exe"
plant "$portable" "$@"
control "$portable" "$@"
run_program "$portable/armview.exe" "the portable armview.exe"

# The installer's stub (NSIS 3) names these to load at run time (its strings; Wine's
# WINEDEBUG=+loaddll shows it load all but the two that Wine lacks, cryptbase and ntmarta).
stub_run_time=(apphelp.dll cryptbase.dll dwmapi.dll ntmarta.dll oleacc.dll propsys.dll shfolder.dll
  userenv.dll uxtheme.dll version.dll)
setup_names=$(planted_names "$setup" "${stub_run_time[@]}") ||
  { fail "cannot read the imports of $setup"; exit 1; }
setup_names=$(grep -vx uxtheme.dll <<<"$setup_names")
# shellcheck disable=SC2086 # one name a line
set -- $setup_names
echo "planted beside setup.exe: $*"
downloads=$work/Downloads
cp "$setup" "$downloads/setup.exe"
plant "$downloads" "$@"
control "$downloads" "$@"
if (cd "$downloads" && wine setup.exe /S); then ok "silent install beside the planted DLLs returned 0"; else fail "silent install failed: $?"; fi
wineserver -w
none_loaded "setup.exe"

installed="$WINEPREFIX/drive_c/Program Files/armview/armview.exe"
if [ -f "$installed" ]; then
  # shellcheck disable=SC2086 # one name a line
  set -- $program_names
  plant "$(dirname "$installed")" "$@"
  rm -f "$markers"/*
  run_program "$installed" "the installed armview.exe"
else
  fail "the installer installed no armview.exe"
fi

# The uninstaller, the same stub: installed beside armview.exe, it copies itself to
# %TEMP%\~nsuN.tmp\Un.exe and finishes from there (with "_?=" naming the installed folder).
# N is the first number, in hex from 1, whose folder does not exist yet (makensis 3.11's
# stub), so a folder made beforehand is passed over: ~nsu1.tmp, the one a fresh Windows user
# would get, is made and planted all the same, and then the copy is also started by hand
# from there, as the stub starts it. Each time the uninstall must complete.
instdir=$(dirname "$installed")
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\armview'
uninstalled() {
  local left="" file
  for file in armview.exe uninstall.exe LICENSE.txt README.txt; do
    [ ! -e "$instdir/$file" ] || left+="$file "
  done
  if [ -n "$left" ]; then
    fail "$1 left $left"
  elif wine reg query "$key" /reg:64 >/dev/null 2>&1; then
    fail "$1 left the uninstall key"
  else
    ok "$1 completed beside the planted DLLs"
  fi
}
if [ -f "$instdir/uninstall.exe" ]; then
  uninstall_names=$(planted_names "$instdir/uninstall.exe" "${stub_run_time[@]}") ||
    { fail "cannot read the imports of the uninstaller"; exit 1; }
  uninstall_names=$(grep -vx uxtheme.dll <<<"$uninstall_names")
  # shellcheck disable=SC2086 # one name a line
  set -- $uninstall_names
  echo "planted beside uninstall.exe and in its copy's folder: $*"
  temp=$(wine winepath -u "$(wine cmd /c echo %TEMP% | tr -d '\r')" | tr -d '\r')
  copydir=$temp/~nsu1.tmp
  [ -d "$temp" ] || { fail "no Temp folder ($temp)"; exit 1; }
  mkdir -p "$copydir"
  plant "$instdir" "$@"
  plant "$copydir" "$@"
  control "$instdir" "$@"
  control "$copydir" "$@"
  wine "$instdir/uninstall.exe" /S || fail "silent uninstall failed: $?"
  wineserver -w # the copy included
  # Before Wine starts again and deletes the copy, as Windows would at the next restart.
  ran=$(cd "$temp" && find . -path './~nsu*.tmp/*' -iname 'un*.exe' | sed 's|^\./||' | tr '\n' ' ')
  case $ran in
  '') fail "no copy of the uninstaller in $temp" ;;
  *'~nsu1.tmp/'*) ok "the uninstaller's copy ran from the planted ~nsu1.tmp" ;;
  *) ok "the uninstaller's copy ran from ${ran% }, a folder of its own making, not the planted ~nsu1.tmp" ;;
  esac
  none_loaded "the uninstaller and its copy"
  uninstalled "the silent uninstall"

  if wine "$setup" /S; then
    wineserver -w
    cp "$instdir/uninstall.exe" "$copydir/Un.exe"
    rm -f "$markers"/*
    # Through cmd, which passes the line as it is: the stub reads "_?=" only unquoted, as the
    # rest of its command line, and wine would quote the folder's space.
    (cd "$copydir" && wine cmd /c "Un.exe /S _?=$(wine winepath -w "$instdir" | tr -d '\r')") ||
      fail "the uninstaller's copy failed: $?"
    wineserver -w
    none_loaded "the uninstaller's copy in the planted folder"
    uninstalled "the uninstall by its copy"
  else
    fail "the second install failed: $?"
  fi
else
  fail "the installer installed no uninstall.exe"
fi

# The Windows Installer package, in a folder of its own, installed and removed by msiexec
# started from there, as an administrator double-clicking it would: msiexec is a system
# program, so its DLLs come from the system folder, not from beside the package. Planted: the
# non-Known DLLs that msiexec and msi.dll import (Wine's own, whose imports are those of
# Windows' or fewer), and those Windows' msiexec loads by name while it installs.
system32=$WINEPREFIX/drive_c/windows/system32
msi_run_time=(cabinet.dll crypt32.dll cryptbase.dll msasn1.dll profapi.dll sfc.dll sfc_os.dll srclient.dll
  userenv.dll version.dll wintrust.dll)
msi_names=$({ planted_names "$system32/msiexec.exe" msi.dll && planted_names "$system32/msi.dll" "${msi_run_time[@]}"; } |
  sort -u) || { fail "cannot read the imports of msiexec.exe and msi.dll"; exit 1; }
# shellcheck disable=SC2086 # one name a line
set -- $msi_names
echo "planted beside the .msi: $*"
lab=$work/Downloads/lab
mkdir -p "$lab"
# What was planted in the install folder above would keep it from being removed.
rm -rf "$instdir"
cp "$msi" "$lab/armview.msi"
plant "$lab" "$@"
control "$lab" "$@"
if (cd "$lab" && wine msiexec /i armview.msi /qn); then ok "msiexec /i beside the planted DLLs returned 0"; else fail "msiexec /i failed: $?"; fi
wineserver -w
[ -f "$instdir/armview.exe" ] || fail "msiexec installed no armview.exe"
none_loaded "msiexec installing the package"
if (cd "$lab" && wine msiexec /x armview.msi /qn); then ok "msiexec /x beside the planted DLLs returned 0"; else fail "msiexec /x failed: $?"; fi
wineserver -w
[ ! -e "$instdir" ] || fail "msiexec /x left $instdir"
none_loaded "msiexec removing the package"

wine_check_end "no planted DLL was loaded"
