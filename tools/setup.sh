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
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3 git
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev libcli11-dev libtomlplusplus-dev libelf-dev libdw-dev nlohmann-json3-dev
  gdb-multiarch sigrok-cli picocom socat
)
for group in "$@"; do
  case "$group" in
    lint) packages+=(clang-format clang-tidy cppcheck) ;;
    bench) packages+=(stlink-tools openocd picocom gdb-multiarch) ;;
    *)
      echo "setup: unknown group '$group' (known: lint, bench)" >&2
      exit 1
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
