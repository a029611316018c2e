// The Corvane receiver board: an STM32L476 with an nRF24L01+ module on SPI1 and the console on
// USART2 (the ST-LINK's virtual COM port). This is the wiring table of the README, as the
// simulator builds it.
#pragma once

#include "corvane/sim/board/board_description.hpp"

namespace corvane::sim {

inline constexpr BoardDescription kCorvaneBoard{
    .name = "corvane",
    .mcu = "STM32L476",
    .console_usart = "USART2",
    .console_tx = {'A', 2},
    .console_rx = {'A', 3},
    .console_baud = 115'200,
    .console_format = "8N1",
    .spi = "SPI1",
    .spi_sck = {'A', 5},
    .spi_miso = {'A', 6},
    .spi_mosi = {'A', 7},
    .spi_csn = {'A', 4},
    .radio_ce = {'A', 8},
    .radio_irq = {'B', 0},
};

}  // namespace corvane::sim
