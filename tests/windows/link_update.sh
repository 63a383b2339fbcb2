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
if [ "$link" = tcp ]; then
  "$sim" --tcp 127.0.0.25:0 --state "$work/state" >"$work/sim.out" 2>"$work/sim.err" &
else
  printf '[Printer]\nBase=gvn\nBaud=19200\nHandshake=XON/XOFF\n' >"$work/printer.ini"
  "$sim" --serial --profile "$work/printer.ini" --state "$work/state" >"$work/sim.out" 2>"$work/sim.err" &
fi
sim_pid=$!
trap 'kill -INT "$sim_pid" 2>/dev/null || true' EXIT
address=""
# A sanitized printer on a busy machine may take a while to start.
for _ in $(seq 600); do
  address=$(sed -n "s/^$link: //p" "$work/sim.out")
  [ -n "$address" ] && break
  sleep 0.05
done
[ -n "$address" ] || { echo "the virtual printer did not start"; cat "$work/sim.err"; exit 1; }
port=$address
if [ "$link" = serial ]; then
  cp -a "$WINEPREFIX" "$work/prefix"
  export WINEPREFIX="$work/prefix"
  wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$address" /f >/dev/null 2>&1
  wineserver -k || true  # the port map is read when the prefix's server starts
  port=COM5:19200:2
fi
timeout 300 wine "$cli" update --port "$port" "$package" >"$work/cli.out" 2>&1 || {
  echo "varrow-cli.exe update failed:"; cat "$work/cli.out"; exit 1; }
grep -q "Congratulation, your printer firmware is now updated" "$work/cli.out" || { cat "$work/cli.out"; exit 1; }
kill -INT "$sim_pid"
timeout 30 tail --pid="$sim_pid" -f /dev/null
trap - EXIT
"$sim" inspect "$work/state" >"$work/inspect.out"
fail() { echo "$1"; cat "$work/inspect.out"; exit 1; }
grep -q "INDEX CRC: valid" "$work/inspect.out" || fail "the element table's CRC is not valid"
grep -Eq "Firmware_GVN_mcu +FIRMWARE .* CRC 0x9793 data CRC 0x9793" "$work/inspect.out" ||
  fail "the package's firmware is not in flash whole"
grep -Eq "Ticket_sample +TICKET .* CRC 0xC0F0 data CRC 0xC0F0" "$work/inspect.out" ||
  fail "the package's ticket is not in flash whole"
if grep -q "GVN_FW_0102" "$work/inspect.out"; then fail "the old firmware is still listed"; fi
grep -q "^violations: 0" "$work/inspect.out" || fail "the printer saw protocol violations"
echo "updated over $link at $address"
