#!/usr/bin/env bash
# The main job: builds what it runs (the firmware image and corvane-sim, nothing else), then runs
# the image on the simulated board with the demo scenario for 3 s of simulated time.
#
# Usage: tools/run.sh [--image PATH] [corvane-sim options...]
#   --image PATH  run another firmware image (ELF) instead of building and running build/firmware's
# Other options go to corvane-sim and replace the defaults where they name the same option
# (e.g. --for 10s, --scenario FILE, --miso high, --timestamps). The build's output goes to
# build/run.log; the terminal shows one line while it builds, and the errors if it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

image=""
args=()
while (($#)); do
  case "$1" in
    --image)
      [[ $# -ge 2 ]] || { echo "run.sh: --image needs a PATH" >&2; exit 1; }
      image=$2
      shift 2
      ;;
    --image=*)
      image=${1#--image=}
      shift
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
if [[ -n "$image" && ! -f "$image" ]]; then
  echo "run.sh: --image: $image: no such file" >&2
  exit 1
fi

tools/setup.sh

log=build/run.log
mkdir -p build
: >"$log"
build() {
  {
    if [[ -z "$image" ]]; then
      cmake --preset firmware && cmake --build --preset firmware --target corvane
    fi
    cmake --preset host && cmake --build --preset host --target corvane-sim
  } >>"$log" 2>&1
}
printf 'run.sh: building the image and corvane-sim (log: %s)\n' "$log" >&2
if ! build; then
  echo "run.sh: the build failed; the errors (whole output in $log):" >&2
  grep -E -A3 'error|Error|FAILED' "$log" | head -n 60 >&2 || tail -n 30 "$log" >&2
  exit 1
fi

defaults=()
given=" ${args[*]-} "
[[ "$given" == *" --for "* || "$given" == *" --for="* || "$given" == *" --timeout "* ||
  "$given" == *" --timeout="* ]] || defaults+=(--for 3s)
[[ "$given" == *" --scenario "* || "$given" == *" --scenario="* || "$given" == *" --miso "* ||
  "$given" == *" --miso="* ]] || defaults+=(--scenario scenarios/demo.toml)

exec build/host/simulator/app/corvane-sim "${image:-build/firmware/corvane.elf}" "${defaults[@]}" "${args[@]}"
