# GDB settings for the board, real or simulated: gdb-multiarch -x tools/corvane.gdb build/firmware/corvane.elf
#
# GDB keeps the registers it has read until the target stops again, and a monitor command (a reset,
# a halt) is no stop to it: after `monitor reset halt` it would still show the PC from before. So
# every monitor command is followed by a fresh read of the registers.
define hookpost-monitor
  maintenance flush register-cache
end
