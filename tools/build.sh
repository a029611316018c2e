#!/usr/bin/env bash
# Builds the firmware image (cross) and the host side (simulator, tests) with the named host preset.
# Usage: tools/build.sh [host|host-asan]
set -euo pipefail
cd "$(dirname "$0")/.."
host_preset=${1:-host}

tools/setup.sh
cmake --preset firmware >/dev/null
cmake --build --preset firmware
cmake --preset "$host_preset" >/dev/null
cmake --build --preset "$host_preset"
