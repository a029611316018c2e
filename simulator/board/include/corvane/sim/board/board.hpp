// A board built from its description: the Cortex-M4 core, the STM32L476 around it, and what the
// description wires to the chip's pins: the device on the SPI bus (its chip select, and for the
// radio its CE and IRQ) and the console on a USART with the terminal's settings.
//
// The console is kept as text: at least the last `console_capacity` bytes (kDefaultConsoleCapacity
// unless set), so that a long run's memory does not grow with simulated time, and a live tap
// (byte, time sent) sees every byte.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "corvane/sim/board/board_description.hpp"
#include "corvane/sim/core/machine.hpp"
#include "corvane/sim/models/stm32l476_peripherals.hpp"
#include "corvane/sim/radio/board_radio.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::sim {

class Board {
 public:
  // Traces and warnings go to `diagnostics_sink` (nullptr: nowhere). Nothing sits on the SPI bus
  // until fit_radio() or fit_spi_device().
  explicit Board(const BoardDescription& description, std::ostream* diagnostics_sink = nullptr);
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  const BoardDescription& description() const { return description_; }
  Machine& machine() { return machine_; }
  const Machine& machine() const { return machine_; }
  // The MCU's peripherals.
  Stm32l476Peripherals& mcu() { return mcu_; }

  // Loads the image and powers the board on (see Machine::load).
  void load(const std::string& image_path) { machine_.load(image_path); }

  // Fits the nRF24L01+ on the SPI bus, with its CE and IRQ on the described pins. Once. With
  // `shared_air`, the chip goes on that air (several boards on one air) instead of one of its own.
  radio::BoardRadio& fit_radio(radio::Air* shared_air = nullptr);
  // Fits `device` on the SPI bus with its chip select (nullptr: nothing; the device must outlive
  // the board). If the chip select is low already, the device is told it is selected at once.
  void fit_spi_device(SpiDevice* device);
  // The radio if fit_radio() fitted it.
  radio::BoardRadio* radio() { return radio_.get(); }

  // The pin's port on the MCU.
  GpioPort& port(Pin pin) { return mcu_.gpio(pin.port); }
  bool pin_level(Pin pin) { return port(pin).pin_level(pin.number); }
  Usart& console_usart() { return console_usart_; }

  static constexpr std::size_t kDefaultConsoleCapacity = std::size_t{1} << 20;
  const std::string& console() const { return console_; }
  // Every console byte of the run, kept or not.
  std::uint64_t console_bytes() const { return console_bytes_; }
  void set_console_capacity(std::size_t bytes) { console_capacity_ = bytes; }
  void on_console(std::function<void(std::uint8_t, SimTime)> sink) { console_sink_ = std::move(sink); }

 private:
  void on_console_byte(std::uint8_t byte);

  BoardDescription description_;
  Machine machine_;
  Stm32l476Peripherals mcu_;
  Usart& console_usart_;
  SpiDevice* spi_device_ = nullptr;
  std::unique_ptr<radio::BoardRadio> radio_;

  std::string console_;
  std::size_t console_capacity_ = kDefaultConsoleCapacity;
  std::uint64_t console_bytes_ = 0;
  std::function<void(std::uint8_t, SimTime)> console_sink_;
};

}  // namespace corvane::sim
