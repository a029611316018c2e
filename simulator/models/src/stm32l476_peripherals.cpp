#include "corvane/sim/models/stm32l476_peripherals.hpp"

#include <stdexcept>
#include <string>

namespace corvane::sim {

Stm32l476Peripherals::Stm32l476Peripherals(Scheduler& scheduler, Diagnostics& diagnostics,
                                           InterruptSink& interrupts,
                                           std::span<const PeripheralRow> catalogue)
    : catalogue_(catalogue) {
  for (const PeripheralRow& row : catalogue_) {
    models_.push_back(row.make(row, {scheduler, diagnostics, interrupts, rcc_, *this}));
    if (rcc_ == nullptr) rcc_ = &model<Rcc>("RCC");
  }
  exti_ = &model<Exti>("EXTI");

  FlashInterface& flash = this->flash();
  Pwr& pwr = this->pwr();
  rcc_->connect(&flash, &pwr);
  flash.on_latency_change([this] { rcc_->check_clock_limits(); });
  pwr.on_range_change([this] { rcc_->check_clock_limits(); });
  rcc_->set_peripheral_reset([this](std::uint32_t reset_register, std::uint32_t raised) {
    reset_peripherals(reset_register, raised);
  });

  // Pins to EXTI lines 0-15; SYSCFG picks the port of each line. An analog pin's input buffer is
  // off, so EXTI does not see its wire.
  for (const auto& model : models_) {
    auto* port = dynamic_cast<GpioPort*>(model.get());
    if (port == nullptr) continue;
    const unsigned index = static_cast<unsigned>(port->port() - 'A');
    port->add_listener([this, port, index](unsigned pin, bool level) {
      if (port->mode(pin) != GpioPort::Mode::analog) exti_->pin_changed(index, pin, level);
    });
  }
}

void Stm32l476Peripherals::reset() {
  // In catalogue order, RCC first: the others' resets may ask for clocks.
  for (const auto& model : models_) model->reset();
}

std::vector<MappedRegion> Stm32l476Peripherals::regions() {
  std::vector<MappedRegion> regions;
  for (std::size_t i = 0; i < catalogue_.size(); ++i)
    regions.push_back({catalogue_[i].base, catalogue_[i].size, models_[i].get()});
  return regions;
}

void Stm32l476Peripherals::reset_peripherals(std::uint32_t reset_register, std::uint32_t raised) {
  for (std::size_t i = 0; i < catalogue_.size(); ++i) {
    const auto& gate = catalogue_[i].gate;
    if (gate && gate->reset_register == reset_register && (raised & gate->bit) != 0) models_[i]->reset();
  }
}

std::string_view Stm32l476Peripherals::interrupt_holder(unsigned irq) const {
  for (std::size_t i = 0; i < catalogue_.size(); ++i) {
    if (catalogue_[i].irqs.contains(irq)) {
      interrupt_holder_ = "the " + std::string(catalogue_[i].name) + " pending bit";
      return interrupt_holder_;
    }
  }
  return Bus::interrupt_holder(irq);
}

PeripheralModel* Stm32l476Peripherals::find(std::string_view name) {
  for (std::size_t i = 0; i < catalogue_.size(); ++i) {
    if (catalogue_[i].name == name) return models_[i].get();
  }
  return nullptr;
}

GpioPort& Stm32l476Peripherals::gpio(char port) {
  const char upper = port >= 'a' && port <= 'z' ? static_cast<char>(port - 'a' + 'A') : port;
  auto* found = dynamic_cast<GpioPort*>(find(std::string("GPIO") + upper));
  if (found == nullptr) throw std::out_of_range(std::string("no GPIO port ") + port + " is modelled");
  return *found;
}

}  // namespace corvane::sim
