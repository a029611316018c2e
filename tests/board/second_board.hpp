// A second board, to show that a board is its description: the same STM32L476 and radio, other
// pins (the SPI1 pins on PB3-PB5, CSN PB6, CE PB7, IRQ PB1) and the console on USART1 (PA9/PA10) at
// 57600 bit/s. The target image second_board.elf is written for it.
#pragma once

#include "corvane/sim/board/board_description.hpp"

namespace corvane::sim::testing {

inline constexpr BoardDescription kSecondBoard{
    .name = "second test board",
    .mcu = "STM32L476",
    .console_usart = "USART1",
    .console_tx = {'A', 9},
    .console_rx = {'A', 10},
    .console_baud = 57'600,
    .console_format = "8N1",
    .spi = "SPI1",
    .spi_sck = {'B', 3},
    .spi_miso = {'B', 4},
    .spi_mosi = {'B', 5},
    .spi_csn = {'B', 6},
    .radio_ce = {'B', 7},
    .radio_irq = {'B', 1},
};

}  // namespace corvane::sim::testing
