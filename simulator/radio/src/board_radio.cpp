#include "corvane/sim/radio/board_radio.hpp"

namespace corvane::sim::radio {

BoardRadio::BoardRadio(Stm32l476Peripherals& peripherals, Scheduler& scheduler, Diagnostics& diagnostics)
    : chip_(scheduler, diagnostics), air_(scheduler, diagnostics) {
  air_.attach(chip_);
  peripherals.attach_spi_device(&chip_);

  GpioPort& port_a = peripherals.gpio('A');
  port_a.add_listener([this](unsigned pin, bool level) {
    if (pin == Stm32l476Peripherals::kCePin) chip_.set_ce(level);
  });
  chip_.set_ce(port_a.pin_level(Stm32l476Peripherals::kCePin));

  // The IRQ output is push-pull: it drives PB0 high when idle and low while a flag is pending.
  GpioPort& port_b = peripherals.gpio('B');
  chip_.on_irq_change(
      [&port_b](bool level) { port_b.set_input_level(Stm32l476Peripherals::kIrqPin, level); });
  port_b.set_input_level(Stm32l476Peripherals::kIrqPin, chip_.irq_level());
}

void BoardRadio::add_transmitters(const Scenario& scenario) { radio::add_transmitters(air_, scenario); }

void BoardRadio::report(std::ostream& out, bool registers) const {
  air_.print_summary(out);
  if (registers) chip_.dump(out);
}

}  // namespace corvane::sim::radio
