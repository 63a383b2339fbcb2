#!/usr/bin/env bash
# varrow-cli.exe under Wine updates the Linux virtual printer over TCP on loopback, or over its PTY
# mapped as COM5 in a Wine prefix of the test's own, at 19200 baud with XON/XOFF (the printer
# answers only at its own speed, so it is made to listen there); the printer's saved flash then
# holds the package's elements, whole.
#   link_update.sh tcp|serial VARROW_CLI_EXE LINUX_VARROW_SIM PACKAGE WORK_DIR
set -euo pipefail
link=$1 cli=$2 sim=$3 package=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/printers.sh"
if [ "$link" = tcp ]; then
  start_printer printer tcp --tcp 127.0.0.25:0
  port=$printer_address
else
  printf '[Printer]\nBase=gvn\nBaud=19200\nHandshake=XON/XOFF\n' >"$work/printer.ini"
  start_printer printer serial --serial --profile "$work/printer.ini"
  map_com5 "$printer_address"
  port=COM5:19200:2
fi
timeout 300 wine "$cli" update --port "$port" "$package" >"$work/cli.out" 2>&1 || {
  echo "varrow-cli.exe update failed:"; cat "$work/cli.out"; exit 1; }
grep -q "Congratulation, your printer firmware is now updated" "$work/cli.out" || { cat "$work/cli.out"; exit 1; }
stop_printers
"$sim" inspect "$work/printer.state" >"$work/inspect.out"
fail() { echo "$1"; cat "$work/inspect.out"; exit 1; }
grep -q "INDEX CRC: valid" "$work/inspect.out" || fail "the element table's CRC is not valid"
grep -Eq "Firmware_GVN_mcu +FIRMWARE .* CRC 0x9793 data CRC 0x9793" "$work/inspect.out" ||
  fail "the package's firmware is not in flash whole"
grep -Eq "Ticket_sample +TICKET .* CRC 0xC0F0 data CRC 0xC0F0" "$work/inspect.out" ||
  fail "the package's ticket is not in flash whole"
if grep -q "GVN_FW_0102" "$work/inspect.out"; then fail "the old firmware is still listed"; fi
grep -q "^violations: 0" "$work/inspect.out" || fail "the printer saw protocol violations"
echo "updated over $link at $port"
