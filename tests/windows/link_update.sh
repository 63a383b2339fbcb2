#!/usr/bin/env bash
# varrow-cli.exe under Wine updates the Linux virtual printer over TCP on loopback, or over its PTY
# mapped as COM5 in a Wine prefix of the test's own, at 19200 baud with XON/XOFF (the printer
# answers only at its own speed, so it is made to listen there); the printer's saved flash then
# holds the package's elements, whole. With "wizard" varrow.exe does the serial update in silent
# mode, on an Xvfb display of its own, from a settings file that names the port and the package.
#   link_update.sh tcp|serial|wizard VARROW_CLI_EXE|VARROW_EXE LINUX_VARROW_SIM PACKAGE WORK_DIR
set -euo pipefail
mode=$1 cli=$2 sim=$3 package=$4 work=$5
link=$mode
[ "$mode" = wizard ] && link=serial
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/printers.sh"
if [ "$link" = tcp ]; then
  start_printer printer tcp --tcp 127.0.0.25:0
  port=$printer_address
else
  # The wizard's run without flow control: the monitor's frames carry XON and XOFF bytes unescaped,
  # which a line with XON/XOFF may take for its own.
  handshake=XON/XOFF
  [ "$mode" = wizard ] && handshake=NONE
  printf '[Printer]\nBase=gvn\nBaud=19200\nHandshake=%s\n' "$handshake" >"$work/printer.ini"
  start_printer printer serial --serial --profile "$work/printer.ini"
  map_com5 "$printer_address"
  port=COM5:19200:2
fi
if [ "$mode" = wizard ]; then
  # The wizard closes itself with 0 after a successful silent update.
  # Paths on Wine's drive Z:, which is the Linux root.
  windows_path() { printf 'Z:%s' "${1//\//\\}"; }
  printf '[General]\r\nIsSilent=1\r\nFirmware File=%s\r\n[Silent mode config]\r\nPort type=SERIAL\r\nPort=5\r\nBaudrate=19200\r\nHandshake=3\r\n' \
    "$(windows_path "$package")" >"$work/silent.ini"
  # A program folder of the run's own: the wizard writes its update log there.
  mkdir "$work/program"
  cp -a "$cli" "$(dirname "$cli")/SetupData" "$work/program/"
  log="$work/program/GVN_Last_update.log"
  timeout 300 "$(dirname "$0")/with_display.sh" wine "$work/program/$(basename "$cli")" \
    "$(windows_path "$work/silent.ini")" >"$work/cli.out" 2>&1 &
  wizard_pid=$!
  # A failed silent run stays on its failure page: its log says so, and that ends the wait.
  while kill -0 "$wizard_pid" 2>/dev/null; do
    if grep -q "^Error" "$log" 2>/dev/null; then
      kill "$wizard_pid" 2>/dev/null || true
      break
    fi
    sleep 0.5
  done
  status=0
  wait "$wizard_pid" || status=$?
  [ "$status" -eq 0 ] || {
    echo "varrow.exe's silent update failed ($status):"; cat "$work/cli.out" "$log" 2>/dev/null; exit 1; }
else
  timeout 300 wine "$cli" update --port "$port" "$package" >"$work/cli.out" 2>&1 || {
    echo "varrow-cli.exe update failed:"; cat "$work/cli.out"; exit 1; }
  grep -q "Congratulation, your printer firmware is now updated" "$work/cli.out" || { cat "$work/cli.out"; exit 1; }
fi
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
