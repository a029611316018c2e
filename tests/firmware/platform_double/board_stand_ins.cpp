// Link-level stand-ins for the board set-up routines: each only logs its name, so a start-up test sees
// where in the order it ran. The declarations come from the board headers the firmware includes.
#include "clock.h"
#include "gpio.h"
#include "recorder.h"
#include "spi.h"

void GPIO_init(void) { corvane_double::recorder().note("GPIO_init"); }

void SystemClock_Config_80M(void) { corvane_double::recorder().note("SystemClock_Config_80M"); }

void SPI1_Init(void) { corvane_double::recorder().note("SPI1_Init"); }
