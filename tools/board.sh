# Shared by flash.sh, monitor.sh and debug.sh (sourced, not run): the tools they call, each
# replaceable through the environment (ST_INFO, ST_FLASH, OPENOCD, PICOCOM, GDB) for a tool that
# lives elsewhere, and the checks that say clearly what is missing.

ST_INFO=${ST_INFO:-st-info}
ST_FLASH=${ST_FLASH:-st-flash}
OPENOCD=${OPENOCD:-openocd}
PICOCOM=${PICOCOM:-picocom}
GDB=${GDB:-gdb-multiarch}

# The script's name for its messages.
me=$(basename "$0")

fail() {
  local code=$1
  shift
  printf '%s: %s\n' "$me" "$*" >&2
  exit "$code"
}

have() { command -v "$1" >/dev/null 2>&1; }

# Exit 1 with the package to install when a tool is not there.
need() {
  local tool=$1 package=$2
  have "$tool" || fail 1 "'$tool' is not installed (Debian package $package): run tools/setup.sh bench"
}

# The ELF image to use: the argument, else the firmware preset's, with a hint when it is missing.
image_elf() {
  local elf=${1:-build/firmware/corvane.elf}
  [[ -f "$elf" ]] || fail 1 "$elf is missing: build it with cmake --preset firmware && cmake --build --preset firmware"
  printf '%s\n' "$elf"
}

no_probe_help="is the board plugged in by USB (the ST-LINK's USB socket, CN1 on a Nucleo), its COM LED lit, and may you use the USB device (udev rules of stlink-tools/openocd, or the plugdev group)?"
