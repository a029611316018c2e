#!/usr/bin/env bash
# Opens the firmware's console (USART2 on the ST-LINK's virtual COM port) at 115200 8N1 with
# picocom. The idle line ends in a bare line feed, so picocom maps LF to CR LF (--imap lfcrlf).
# Leave picocom with Ctrl-A Ctrl-X.
#
# Usage: tools/monitor.sh [PORT]   (default: the ST-LINK's entry under /dev/serial/by-id/, else
#        the only /dev/ttyACM*). Exit 1 picocom is missing, 2 no port found.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/board.sh

need "$PICOCOM" picocom
port=${1:-}
if [[ -z "$port" ]]; then
  shopt -s nullglob
  candidates=(/dev/serial/by-id/*STLink* /dev/serial/by-id/*STLINK* /dev/serial/by-id/*ST-LINK*)
  ((${#candidates[@]})) || candidates=(/dev/ttyACM*)
  ((${#candidates[@]})) || fail 2 "no serial port found: no ST-LINK under /dev/serial/by-id/ and no /dev/ttyACM*; $no_probe_help Or name the port: tools/monitor.sh /dev/ttyUSB0"
  ((${#candidates[@]} == 1)) || fail 2 "several serial ports found (${candidates[*]}): name one, e.g. tools/monitor.sh ${candidates[0]}"
  port=${candidates[0]}
fi
[[ -e "$port" ]] || fail 2 "$port does not exist; $no_probe_help"
# picocom's letters: -b baud rate, -d data bits, -y parity, -p stop bits, -f flow control.
exec "$PICOCOM" -b 115200 -d 8 -y n -p 1 -f n --imap lfcrlf "$port"
