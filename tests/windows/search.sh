#!/usr/bin/env bash
# varrow-cli.exe search under Wine finds a Linux virtual printer on its PTY mapped as COM5 and
# another one by the discovery probe on loopback (never a broadcast); no other COM number reaches
# a device of this machine.
#   search.sh VARROW_CLI_EXE LINUX_VARROW_SIM WORK_DIR
set -euo pipefail
cli=$1 sim=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/printers.sh"
discovery=127.0.0.26:39131
start_printer serial serial --serial
map_com5 "$printer_address"
start_printer network tcp --tcp "$discovery" --discovery "$discovery" --profile kiosk
{
  echo "[Platform]"
  for n in $(seq 0 15); do [ "$n" = 5 ] || echo "COM$n=Z:\\nonexistent\\COM$n"; done
  echo "DiscoveryAddress=${discovery%:*}"
  echo "DiscoveryBind=127.0.0.1"
  echo "DiscoveryPort=${discovery#*:}"
} >"$work/settings.ini"
timeout 120 wine "$cli" search --settings "$(winepath -w "$work/settings.ini")" >"$work/cli.out" 2>&1 || {
  echo "varrow-cli.exe search failed:"; cat "$work/cli.out"; exit 1; }
tr -d '\r' <"$work/cli.out" >"$work/cli.txt"  # Windows lines end in CR LF
fail() { echo "$1"; cat "$work/cli.txt"; exit 1; }
grep -Eq "^slot [0-9]+.*: COM5  kind=serial  commandSet=2 .*description=GVN-80 Receipt Printer$" "$work/cli.txt" ||
  fail "the printer on COM5 was not found"
grep -Eq "^slot [0-9]+.*: $discovery  kind=ethernet  commandSet=2 .*description=KIOSK-60 Ticket Printer$" \
  "$work/cli.txt" || fail "the printer at $discovery was not found"
[ "$(grep -c '^slot ' "$work/cli.txt")" = 2 ] || fail "the search found other printers"
echo "found COM5 and $discovery"
