#!/usr/bin/env bash
# The main job: builds what it runs (the firmware image and corvane-sim, nothing else), then runs
# the image on the simulated board with the demo scenario for 3 s of simulated time.
usage() {
  cat <<'EOF'
Usage: tools/run.sh [--image PATH] [corvane-sim options...]

Builds the firmware image and corvane-sim, then runs the image on the simulated board with
scenarios/demo.toml for 3 s of simulated time.

run.sh's own options:
  --image PATH   run another firmware image (ELF) instead of building and running
                 build/firmware/corvane.elf
  -h, --help     this help, then corvane-sim's

Other options go to corvane-sim and replace the defaults (--for 3s, --scenario
scenarios/demo.toml) where they name the same option: --for or --timeout replaces --for 3s,
--scenario or --miso replaces the scenario. Examples:
  tools/run.sh --for 10s --timestamps
  tools/run.sh --miso high --for 1s
  tools/run.sh --image build/firmware-debug/corvane.elf
  tools/run.sh --scenario scenarios/nodes.toml    (the receiver and three sensor nodes)

A scenario's [[node]] images under build/firmware/ are built too.

The build's output goes to build/run.log; the terminal shows one line while it builds and, if it
fails, the errors (exit 1): nothing runs after a failed build. The exit code is otherwise
corvane-sim's (see its exit codes below).
EOF
}
set -euo pipefail
cd "$(dirname "$0")/.."

image=""
help=false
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
    -h | --help)
      help=true
      shift
      ;;
    *)
      args+=("$1")
      shift
      ;;
  esac
done
# The first word can be no option's value: a bare path there is an image meant for --image.
if ((${#args[@]})) && [[ "${args[0]}" != -* ]]; then
  echo "run.sh: '${args[0]}' is not an option; to run another image: tools/run.sh --image ${args[0]} (tools/run.sh --help lists the options)" >&2
  exit 1
fi
if [[ -n "$image" && ! -f "$image" ]]; then
  echo "run.sh: --image: $image: no such file" >&2
  exit 1
fi

sim=build/host/simulator/app/corvane-sim
if $help; then
  usage
  printf '\ncorvane-sim'"'"'s options:\n'
fi

tools/setup.sh

log=${CORVANE_RUN_LOG:-build/run.log}
mkdir -p "$(dirname "$log")"
: >"$log"
# The firmware images a scenario's [[node]] tables run from build/firmware/ (sensor_node.elf, ...),
# built with the receiver's image.
node_images=()
for ((i = 0; i < ${#args[@]}; i++)); do
  scenario=""
  case "${args[i]}" in
    --scenario) scenario=${args[i + 1]-} ;;
    --scenario=*) scenario=${args[i]#--scenario=} ;;
  esac
  if [[ -n "$scenario" && -f "$scenario" ]]; then
    while read -r name; do node_images+=("$name"); done < <(
      grep -oE '^[[:space:]]*image[[:space:]]*=[[:space:]]*"build/firmware/[A-Za-z0-9_]+\.elf"' "$scenario" |
        sed -E 's|.*build/firmware/([A-Za-z0-9_]+)\.elf"|\1|')
  fi
done
# Each step stops the build at its first failure: the simulator is not built after the firmware
# failed, and an old image is never run after a failed build. With --help only the simulator.
build() {
  if [[ -z "$image" ]] && ! $help; then
    cmake --preset firmware >>"$log" 2>&1 || return 1
    cmake --build --preset firmware --target corvane "${node_images[@]}" >>"$log" 2>&1 || return 1
  fi
  cmake --preset host >>"$log" 2>&1 || return 1
  cmake --build --preset host --target corvane-sim >>"$log" 2>&1 || return 1
}
printf 'run.sh: building the image and corvane-sim (log: %s)\n' "$log" >&2
if ! build; then
  echo "run.sh: the build failed; the errors (whole output in $log):" >&2
  grep -E -A3 'error|Error|FAILED' "$log" | head -n 60 >&2 || tail -n 30 "$log" >&2
  exit 1
fi
if $help; then exec "$sim" --help; fi

defaults=()
given=" ${args[*]-} "
[[ "$given" == *" --for "* || "$given" == *" --for="* || "$given" == *" --timeout "* ||
  "$given" == *" --timeout="* ]] || defaults+=(--for 3s)
[[ "$given" == *" --scenario "* || "$given" == *" --scenario="* || "$given" == *" --miso "* ||
  "$given" == *" --miso="* ]] || defaults+=(--scenario scenarios/demo.toml)

exec "$sim" "${image:-build/firmware/corvane.elf}" "${defaults[@]}" "${args[@]}"
