# Sourced by the Windows end-to-end tests: Linux virtual printers for varrow-cli.exe under Wine.
# Needs $sim (the Linux varrow-sim) and $work (the test's folder).
. "$(dirname "${BASH_SOURCE[0]}")/copy_prefix.sh"
printer_pids=()
trap 'stop_printers' EXIT

# start_printer NAME LINK SIM_OPTIONS...: serves a printer, its state saved to $work/NAME.state;
# printer_address gets what it prints for LINK ("serial", "tcp").
start_printer() {
  local name=$1 link=$2
  shift 2
  "$sim" "$@" --state "$work/$name.state" >"$work/$name.out" 2>"$work/$name.err" &
  printer_pids+=("$!")
  printer_address=""
  # A sanitized printer on a busy machine may take a while to start.
  for _ in $(seq 600); do
    printer_address=$(sed -n "s/^$link: //p" "$work/$name.out")
    [ -n "$printer_address" ] && return 0
    sleep 0.05
  done
  echo "the virtual printer $name did not start"
  cat "$work/$name.err"
  exit 1
}

# Stops the printers, which save their state, and waits until they have.
stop_printers() {
  local pid
  for pid in "${printer_pids[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for pid in "${printer_pids[@]}"; do timeout 30 tail --pid="$pid" -f /dev/null || true; done
  printer_pids=()
}

# map_com5 PTY: a copy of the Wine prefix in which COM5 is the PTY.
map_com5() {
  copy_prefix "$work/prefix"
  export WINEPREFIX="$work/prefix"
  wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /t REG_SZ /d "$1" /f >/dev/null 2>&1
  wineserver -k || true  # the port map is read when the prefix's server starts
  wineserver -w || true  # and the copies made of the prefix from here on hold it
}
