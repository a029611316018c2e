#!/usr/bin/env bash
# Installs, from Debian's packages, what Corvane needs. Does nothing when all of it is already
# there, so every entry point can call it.
#
# Usage: tools/setup.sh [lint] [bench]
#   (no group)  the firmware build, the simulator and the tests: what tools/run.sh and
#               tools/test.sh need
#   lint        the tools tools/lint.sh runs: clang-format, clang-tidy, cppcheck
#   bench       the board on the desk: st-flash/st-info, OpenOCD, picocom, gdb-multiarch
#               (tools/flash.sh, tools/monitor.sh, tools/debug.sh)
#
# The terminal shows one line per group of packages it installs; apt's own output goes to
# build/setup.log (CORVANE_SETUP_LOG moves it) and is shown only when apt fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# "what they are for: packages", one group a line.
groups=(
  "the build tools: cmake ninja-build g++ pkg-config python3 git"
  "the sanitizer build's compiler and its runtime: clang libclang-rt-14-dev"
  "the ARM cross compiler: gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib"
  "the test libraries: libgtest-dev libgmock-dev libbenchmark-dev"
  "the simulator's libraries: libunicorn-dev libcli11-dev libtomlplusplus-dev libelf-dev libdw-dev nlohmann-json3-dev"
  "the debugger, logic-analyzer and terminal tools: gdb-multiarch sigrok-cli picocom socat"
  "the air's capture, its reader and the plots: libpcap-dev tshark python3-matplotlib"
)
for group in "$@"; do
  case "$group" in
    lint) groups+=("the lint tools: clang-format clang-tidy cppcheck") ;;
    bench) groups+=("the board tools: stlink-tools openocd picocom gdb-multiarch") ;;
    *)
      echo "setup: unknown group '$group' (known: lint, bench)" >&2
      exit 1
      ;;
  esac
done

installed() { [[ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" == "install ok installed" ]]; }

# The groups with packages missing, and those packages.
todo=()
for entry in "${groups[@]}"; do
  missing=()
  for p in ${entry#*: }; do installed "$p" || missing+=("$p"); done
  ((${#missing[@]} == 0)) || todo+=("${entry%%: *}: ${missing[*]}")
done
((${#todo[@]} > 0)) || exit 0

log=${CORVANE_SETUP_LOG:-build/setup.log}
mkdir -p "$(dirname "$log")"
: >"$log"
as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
apt_step() {
  if ! "$@" >>"$log" 2>&1; then
    echo "setup: '$*' failed; apt's output ($log):" >&2
    cat "$log" >&2
    exit 1
  fi
}

echo "setup: installing Debian packages (apt's output: $log)" >&2
apt_step "${as_root[@]}" apt-get update
for entry in "${todo[@]}"; do
  echo "setup: ${entry%%: *} (${entry#*: })" >&2
  # shellcheck disable=SC2086 # the package list is words
  apt_step "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${entry#*: }
done
