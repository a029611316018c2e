#!/usr/bin/env bash
# Writes the firmware image into the STM32L476's flash through an ST-LINK probe and resets the
# board: st-flash when `st-info --probe` finds a probe, else OpenOCD (`program ... verify reset`).
#
# Usage: tools/flash.sh [IMAGE.elf]   (default build/firmware/corvane.elf; st-flash writes the
#        .bin beside it). Exit 0 flashed, 1 a tool or the image is missing, 2 no probe answered,
#        3 the probe was found but writing failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/board.sh

elf=$(image_elf "${1:-}")
bin=${elf%.elf}.bin

if have "$ST_INFO" && have "$ST_FLASH"; then
  probe=$("$ST_INFO" --probe 2>&1 || true)
  if ! grep -q '^Found 0 stlink' <<<"$probe" && grep -q '^Found [0-9]* stlink' <<<"$probe"; then
    [[ -f "$bin" ]] || fail 1 "$bin is missing (the firmware build makes it beside the .elf)"
    echo "$me: st-flash --reset write $bin 0x08000000" >&2
    "$ST_FLASH" --reset write "$bin" 0x08000000 || fail 3 "st-flash could not write $bin"
    exit 0
  fi
  have "$OPENOCD" || fail 2 "no ST-LINK probe found (st-info --probe: ${probe%%$'\n'*}); $no_probe_help"
elif ! have "$OPENOCD"; then
  fail 1 "neither st-flash (Debian package stlink-tools) nor openocd is installed: run tools/setup.sh bench"
fi

echo "$me: openocd program $elf verify reset exit" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if "$OPENOCD" -f interface/stlink.cfg -f target/stm32l4x.cfg -c "program $elf verify reset exit" >"$log" 2>&1; then
  exit 0
fi
if grep -qiE 'open failed|no device found|unable to open|could not find' "$log"; then
  fail 2 "no ST-LINK probe found (OpenOCD: $(grep -iE -m1 'error' "$log" || echo 'no probe')); $no_probe_help"
fi
cat "$log" >&2
fail 3 "OpenOCD could not program $elf (its output is above)"
