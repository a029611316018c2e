#include "corvane/sim/board/board.hpp"

#include <stdexcept>

#include "corvane/sim/models/stm32l476_interrupts.hpp"

namespace corvane::sim {

namespace {

// Every signal of the description on a pin of its own, on a port the MCU has: a description that
// puts two signals on one pin is a wiring mistake, found before anything runs.
void check_pins(const BoardDescription& d, Stm32l476Peripherals& mcu) {
  const struct {
    const char* signal;
    Pin pin;
  } signals[] = {{"console TX", d.console_tx}, {"console RX", d.console_rx}, {"SPI SCK", d.spi_sck},
                 {"SPI MISO", d.spi_miso},     {"SPI MOSI", d.spi_mosi},     {"CSN", d.spi_csn},
                 {"CE", d.radio_ce},           {"IRQ", d.radio_irq}};
  const std::string board(d.name);
  for (std::size_t i = 0; i < std::size(signals); ++i) {
    const Pin pin = signals[i].pin;
    try {
      mcu.gpio(pin.port);
    } catch (const std::out_of_range&) {
      throw std::invalid_argument(board + ": " + signals[i].signal + " on " + pin.name() +
                                  ", a port the MCU model does not have");
    }
    if (pin.number >= GpioPort::kPins)
      throw std::invalid_argument(board + ": " + signals[i].signal + " on " + pin.name() +
                                  ", which does not exist");
    for (std::size_t j = 0; j < i; ++j) {
      if (signals[j].pin == pin) {
        throw std::invalid_argument(board + ": " + signals[j].signal + " and " + signals[i].signal +
                                    " share " + pin.name());
      }
    }
  }
}

}  // namespace

Board::Board(const BoardDescription& description, std::ostream* diagnostics_sink)
    : description_(description),
      machine_(CoreConfig{Stm32l476Peripherals::kMemory, kStm32l476Interrupts}, diagnostics_sink),
      mcu_(machine_.scheduler(), machine_.diagnostics(), machine_.nvic()),
      console_usart_(mcu_.usart(description.console_usart)) {
  if (description.mcu != "STM32L476" || description.spi != "SPI1")
    throw std::invalid_argument(std::string(description.name) + ": only the STM32L476's SPI1 is modelled");
  check_pins(description, mcu_);
  machine_.attach_bus(mcu_);
  console_usart_.connect_terminal({description.console_baud, description.console_format});
  console_usart_.set_console([this](std::uint8_t byte) { on_console_byte(byte); });
  // The chip select of the device on the SPI bus, active low.
  port(description.spi_csn).add_listener([this](unsigned pin, bool level) {
    if (pin == description_.spi_csn.number && spi_device_ != nullptr) spi_device_->chip_select(!level);
  });
}

radio::BoardRadio& Board::fit_radio(radio::Air* shared_air) {
  if (radio_) throw std::logic_error("Board::fit_radio: the radio is fitted already");
  radio_ = std::make_unique<radio::BoardRadio>(machine_.scheduler(), machine_.diagnostics(), shared_air);
  radio::Nrf24l01p& transceiver = radio_->chip();
  fit_spi_device(&transceiver);

  const Pin ce = description_.radio_ce;
  port(ce).add_listener([&transceiver, ce](unsigned pin, bool level) {
    if (pin == ce.number) transceiver.set_ce(level);
  });
  transceiver.set_ce(pin_level(ce));

  // The IRQ output is push-pull: it drives its pin high when idle and low while a flag is pending.
  const Pin irq = description_.radio_irq;
  GpioPort& irq_port = port(irq);
  transceiver.on_irq_change([&irq_port, irq](bool level) { irq_port.set_input_level(irq.number, level); });
  irq_port.set_input_level(irq.number, transceiver.irq_level());
  return *radio_;
}

void Board::fit_spi_device(SpiDevice* device) {
  spi_device_ = device;
  mcu_.spi1().attach(device);
  if (device != nullptr && !pin_level(description_.spi_csn)) device->chip_select(true);
}

void Board::on_console_byte(std::uint8_t byte) {
  console_.push_back(static_cast<char>(byte));
  ++console_bytes_;
  // Trimmed in large steps, so that keeping the tail costs little per byte.
  if (console_.size() > 2 * console_capacity_ + 4096) console_.erase(0, console_.size() - console_capacity_);
  if (console_sink_) console_sink_(byte, machine_.now());
  machine_.condition_changed();
}

}  // namespace corvane::sim
