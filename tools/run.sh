#!/usr/bin/env bash
# The main job: builds the firmware image and the simulator, then runs the image on the simulated
# board with the demo scenario. Extra arguments go to corvane-sim (e.g. --for 10s --timestamps).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build.sh host >&2
exec build/host/simulator/app/corvane-sim build/firmware/corvane.elf --scenario scenarios/demo.toml --for 3s "$@"
