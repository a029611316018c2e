// What a board is, in data: the MCU, which pin carries which signal, which device sits on the SPI
// bus, which USART is the console and what the terminal on it expects. The simulator builds a
// board from one of these (Board); a new board is a new description, not edits across the models.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::sim {

// One pin of the MCU: port letter and number, "PA4".
struct Pin {
  char port;
  unsigned number;

  std::string name() const { return std::string("P") + port + std::to_string(number); }
  bool operator==(const Pin&) const = default;
};

struct BoardDescription {
  std::string_view name;

  // The MCU. Only the STM32L476 is modelled; the name is here so that a reader sees it.
  std::string_view mcu;

  // The console: the USART the firmware writes to, its pins, and the terminal's line settings,
  // which the USART's settings are checked against.
  std::string_view console_usart;
  Pin console_tx;
  Pin console_rx;
  std::uint32_t console_baud;
  std::string_view console_format;  // "8N1"

  // The SPI bus and the radio's other wires. The chip select is a GPIO driven by the firmware.
  std::string_view spi;
  Pin spi_sck;
  Pin spi_miso;
  Pin spi_mosi;
  Pin spi_csn;
  Pin radio_ce;   // MCU output to the radio's CE
  Pin radio_irq;  // the radio's IRQ output (active low) into the MCU
};

}  // namespace corvane::sim
