// Host stand-ins for the register blocks, and a reset that loads the STM32L476's documented reset values
// (RM0351) into the registers the tests look at.
#ifndef CORVANE_TESTS_PLATFORM_HOST_REGISTERS_H
#define CORVANE_TESTS_PLATFORM_HOST_REGISTERS_H

void reset_host_registers();

#endif
