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

# The ELF image to use: the argument, else the firmware preset's. A path given that names nothing
# is a wrong path; only the default image missing means the firmware is not built yet.
image_elf() {
  local default=build/firmware/corvane.elf
  if [[ -n "${1:-}" ]]; then
    [[ -f "$1" ]] || fail 1 "$1: no such file (the firmware build's image is $default)"
    printf '%s\n' "$1"
    return
  fi
  [[ -f "$default" ]] || fail 1 "$default is missing: build it with cmake --preset firmware && cmake --build --preset firmware"
  printf '%s\n' "$default"
}

no_probe_help="is the board plugged in by USB (the ST-LINK's USB socket, CN1 on a Nucleo), its COM LED lit, and may you use the USB device (udev rules of stlink-tools/openocd, or the plugdev group)?"
