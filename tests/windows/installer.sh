#!/usr/bin/env bash
# The installer under Wine, in a prefix of the test's own. A silent install for everyone puts the
# staged program folder under Program Files, a Start-menu entry in the shared Start menu and an
# uninstaller in Add/Remove Programs (HKLM); the installed varrow-cli.exe runs; the registered
# quiet uninstaller then removes every file, folder and key of ours. The same again for the
# current user only (/CurrentUser: the user's own programs folder, HKCU, the user's Start menu).
#   installer.sh SETUP_EXE STAGE_DIR BUILT_VARROW_CLI_EXE VERSION WORK_DIR
set -euo pipefail
. "$(dirname "$0")/copy_prefix.sh"
setup=$1 stage=$2 built_cli=$3 version=$4 work=$5
[ -f "$setup" ] || { echo "no installer at $setup"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
copy_prefix "$work/prefix"
export WINEPREFIX="$work/prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Varrow'

fail() { echo "$*"; exit 1; }
# A REG_SZ value, or nothing when the key or value is missing.
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"; }
# Waits for every process of the prefix, so that its registry is on disk and nothing still runs.
settle() { timeout 120 wineserver -w || fail "the prefix's processes did not end"; }
# What of ours could be left: every file of the prefix's C: drive and the registry lines that
# name us (without the save times of their keys).
snapshot() {
  settle
  (
    cd "$WINEPREFIX"
    find drive_c -type f | sort
    find drive_c -iname '*varrow*' | sort
    { grep -ih varrow system.reg user.reg || true; } | sed 's/\] [0-9]*$/]/' | sort
  ) >"$1"
}

expected_version=$(wine "$built_cli" --version | tr -d '\r')
case "$expected_version" in "varrow-cli "*) ;; *) fail "the built varrow-cli.exe says '$expected_version'" ;; esac

# check_mode MODE ROOT OTHER_ROOT START_MENU [/D=FOLDER]
check_mode() {
  local mode=$1 root=$2 other=$3 start_menu=$4 chosen=${5:-}
  local run=$mode${chosen:+-chosen}
  snapshot "$work/$run.before"
  # /D=FOLDER comes last; a folder without blanks, as Wine quotes an argument that has some.
  wine "$setup" /S "/$mode" ${chosen:+"$chosen"} || fail "the installer failed ($mode)"
  settle
  local dir quiet
  dir=$(reg_value "$root\\$uninstall_key" InstallLocation)
  [ -n "$dir" ] || fail "no uninstall entry in $root ($mode)"
  [ -z "$(reg_value "$other\\$uninstall_key" InstallLocation)" ] || fail "an uninstall entry in $other too ($mode)"
  [ "$(reg_value "$root\\$uninstall_key" DisplayVersion)" = "$version" ] || fail "wrong DisplayVersion ($mode)"
  local unix_dir
  unix_dir=$(winepath -u "$dir" | tr -d '\r')
  case "$mode:$chosen:$dir" in
    AllUsers::"C:\\Program Files\\Varrow") ;;
    CurrentUser::C:\\users\\*\\Programs\\Varrow) ;;
    *:/D=*) [ "/D=$dir" = "$chosen" ] || fail "installed in '$dir', not in ${chosen#/D=} ($mode)" ;;
    *) fail "installed in '$dir' ($mode)" ;;
  esac
  # The program folder is exactly what was staged, plus the uninstaller.
  diff -r -x uninstall.exe "$stage" "$unix_dir" || fail "the installed folder differs from the staged one ($mode)"
  [ -f "$unix_dir/uninstall.exe" ] || fail "no uninstaller ($mode)"
  [ -f "$WINEPREFIX/drive_c/$start_menu/Programs/Varrow/Varrow command line.lnk" ] ||
    fail "no Start-menu entry under $start_menu ($mode)"
  if [ -f "$stage/varrow.exe" ]; then
    [ -f "$WINEPREFIX/drive_c/$start_menu/Programs/Varrow/Varrow.lnk" ] || fail "no Start-menu entry for the wizard ($mode)"
  fi

  local said
  said=$(wine "$dir\\varrow-cli.exe" --version | tr -d '\r')
  [ "$said" = "$expected_version" ] || fail "the installed varrow-cli.exe says '$said' ($mode)"

  quiet=$(reg_value "$root\\$uninstall_key" QuietUninstallString)
  local exe=${quiet#\"}
  exe=${exe%%\"*}
  local args=${quiet##*\" }
  [ "$exe" = "$dir\\uninstall.exe" ] || fail "the quiet uninstall runs '$exe' ($mode)"
  # shellcheck disable=SC2086  # the registered arguments, word by word
  wine "$exe" $args || fail "the uninstaller failed ($mode)"
  settle
  # The uninstaller ran from a temporary copy that it leaves for the next restart to delete.
  wineboot -r
  snapshot "$work/$run.after"
  diff "$work/$run.before" "$work/$run.after" || fail "the uninstaller left or removed the above ($mode)"
  [ ! -e "$unix_dir" ] || fail "the program folder is still there ($mode)"
  echo "installed for $mode in $dir and uninstalled"
}

shared_menu="ProgramData/Microsoft/Windows/Start Menu"
check_mode AllUsers HKLM HKCU "$shared_menu"
check_mode CurrentUser HKCU HKLM "users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu"
check_mode AllUsers HKLM HKCU "$shared_menu" '/D=C:\VarrowTools'
