#!/usr/bin/env bash
# Runs a command with an Xvfb of its own as the display and, when WINEPREFIX is set, with a Wine
# prefix of its own (a hard-linked copy): a prefix's desktop process keeps the display it started
# with, so windows of programs on other displays, or of console programs, must not share it.
#   [VARROW_WINE_DPI=N] with_display.sh COMMAND [ARGS...]
set -euo pipefail
. "$(dirname "$0")/copy_prefix.sh"
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "${WINEPREFIX:-}" ] && [ "$WINEPREFIX" = "$work/prefix" ]; then wineserver -k 2>/dev/null || true; fi
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
if [ -n "${WINEPREFIX:-}" ]; then
  copy_prefix -l "$work/prefix"
  export WINEPREFIX="$work/prefix"
  # VARROW_WINE_DPI: the screen's pixels per inch in this copy, as a desktop's scaling sets them.
  if [ -n "${VARROW_WINE_DPI:-}" ]; then
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$VARROW_WINE_DPI" /f >/dev/null 2>&1
    wineserver -w
  fi
fi
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
server=$!
display=""
read -r -t 20 display <"$work/display" || true
[ -n "$display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$display"
"$@"
