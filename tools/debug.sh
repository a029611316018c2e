#!/usr/bin/env bash
# Debugs the firmware on the board: OpenOCD (board/st_nucleo_l4.cfg) runs in the background as the
# GDB server on port 3333, gdb-multiarch connects, resets and halts the chip, loads the image and
# stops at main. Quitting GDB stops OpenOCD. For locals and line-by-line stepping, build the
# firmware-debug preset (-Og -g3) and pass its image.
#
# Usage: tools/debug.sh [IMAGE.elf]   (default build/firmware/corvane.elf)
#        Exit 1 a tool or the image is missing, 2 OpenOCD reached no board; else GDB's status.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/board.sh

need "$OPENOCD" openocd
need "$GDB" gdb-multiarch
elf=$(image_elf "${1:-}")

mkdir -p build
log=build/openocd.log
"$OPENOCD" -f board/st_nucleo_l4.cfg >"$log" 2>&1 &
openocd_pid=$!
trap 'kill "$openocd_pid" 2>/dev/null || true; wait "$openocd_pid" 2>/dev/null || true' EXIT

# Wait for the GDB port, or for OpenOCD to give up (no probe: it exits at once).
for _ in $(seq 50); do
  if ! kill -0 "$openocd_pid" 2>/dev/null; then
    fail 2 "OpenOCD reached no board ($(grep -iE -m1 'error' "$log" || echo "see $log")); $no_probe_help"
  fi
  if (exec 3<>/dev/tcp/127.0.0.1/3333) 2>/dev/null; then break; fi
  sleep 0.1
done
(exec 3<>/dev/tcp/127.0.0.1/3333) 2>/dev/null || fail 2 "OpenOCD did not open port 3333 (see $log)"

"$GDB" -q -x tools/corvane.gdb "$elf" \
  -ex "target extended-remote :3333" \
  -ex "monitor reset halt" \
  -ex "load" \
  -ex "break main" \
  -ex "continue"
