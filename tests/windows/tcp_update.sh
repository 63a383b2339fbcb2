#!/usr/bin/env bash
# varrow-cli.exe under Wine updates the Linux virtual printer over TCP on loopback; the printer's
# saved flash then holds the package's elements, whole.
#   tcp_update.sh VARROW_CLI_EXE LINUX_VARROW_SIM PACKAGE WORK_DIR
set -euo pipefail
cli=$1 sim=$2 package=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
"$sim" --tcp 127.0.0.25:0 --state "$work/state" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
trap 'kill -INT "$sim_pid" 2>/dev/null || true' EXIT
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/^tcp: //p' "$work/sim.out")
  [ -n "$address" ] && break
  sleep 0.05
done
[ -n "$address" ] || { echo "the virtual printer did not start"; cat "$work/sim.err"; exit 1; }
timeout 300 wine "$cli" update --port "$address" "$package" >"$work/cli.out" 2>&1 || {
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
echo "updated over TCP at $address"
