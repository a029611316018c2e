#include "corvane/sim/board/board.hpp"

#include <stdexcept>

#include "corvane/sim/models/stm32l476_interrupts.hpp"

namespace corvane::sim {

Board::Board(const BoardDescription& description, std::ostream* diagnostics_sink)
    : description_(description),
      machine_(CoreConfig{Stm32l476Peripherals::kMemory, kStm32l476Interrupts}, diagnostics_sink),
      chip_(machine_.scheduler(), machine_.diagnostics(), machine_.nvic()),
      console_usart_(chip_.usart(description.console_usart)) {
  if (description.chip != "STM32L476" || description.spi != "SPI1")
    throw std::invalid_argument(std::string(description.name) + ": only the STM32L476's SPI1 is modelled");
  machine_.attach_bus(chip_);
  console_usart_.connect_terminal({description.console_baud, description.console_format});
  console_usart_.set_console([this](std::uint8_t byte) { on_console_byte(byte); });
  // The chip select of the device on the SPI bus, active low.
  port(description.spi_csn).add_listener([this](unsigned pin, bool level) {
    if (pin == description_.spi_csn.number && spi_device_ != nullptr) spi_device_->chip_select(!level);
  });
}

void Board::fit_described_spi_device() {
  if (description_.spi_device == SpiFit::radio) {
    fit_radio();
  } else {
    absent_ = std::make_unique<AbsentSpiDevice>(true);
    fit_spi_device(absent_.get());
  }
}

radio::BoardRadio& Board::fit_radio() {
  if (radio_) throw std::logic_error("Board::fit_radio: the radio is fitted already");
  radio_ = std::make_unique<radio::BoardRadio>(machine_.scheduler(), machine_.diagnostics());
  radio::Nrf24l01p& chip = radio_->chip();
  fit_spi_device(&chip);

  const Pin ce = description_.radio_ce;
  port(ce).add_listener([&chip, ce](unsigned pin, bool level) {
    if (pin == ce.number) chip.set_ce(level);
  });
  chip.set_ce(pin_level(ce));

  // The IRQ output is push-pull: it drives its pin high when idle and low while a flag is pending.
  const Pin irq = description_.radio_irq;
  GpioPort& irq_port = port(irq);
  chip.on_irq_change([&irq_port, irq](bool level) { irq_port.set_input_level(irq.number, level); });
  irq_port.set_input_level(irq.number, chip.irq_level());
  return *radio_;
}

void Board::fit_spi_device(SpiDevice* device) {
  spi_device_ = device;
  chip_.spi1().attach(device);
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
