#!/usr/bin/env bash
# The main job: builds the firmware image and the simulator, then runs the image on the simulated
# board with the demo scenario for 3 s of simulated time. Extra arguments go to corvane-sim and
# replace those defaults where they name the same option (e.g. --for 10s, --scenario FILE, --timestamps).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build.sh host >&2

defaults=()
given=" $* "
[[ "$given" == *" --for "* || "$given" == *" --for="* ]] || defaults+=(--for 3s)
[[ "$given" == *" --scenario "* || "$given" == *" --scenario="* || "$given" == *" --miso "* || "$given" == *" --miso="* ]] ||
  defaults+=(--scenario scenarios/demo.toml)

exec build/host/simulator/app/corvane-sim build/firmware/corvane.elf "${defaults[@]}" "$@"
