#!/usr/bin/env bash
# Installs, from Debian's packages, everything the firmware build, the simulator and the tests need.
# Does nothing when all of it is already there, so every entry point can call it.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libgtest-dev libgmock-dev libbenchmark-dev
  libunicorn-dev libcli11-dev libtomlplusplus-dev libelf-dev
)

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
