#include "corvane/sim/models/stm32l476_peripherals.hpp"

#include <stdexcept>
#include <string>

namespace corvane::sim {

Stm32l476Peripherals::Stm32l476Peripherals(Scheduler& scheduler, Diagnostics& diagnostics,
                                           InterruptSink& interrupts)
    : rcc_(scheduler, diagnostics),
      flash_(diagnostics),
      pwr_(diagnostics, rcc_),
      gpioa_('A', diagnostics, rcc_),
      gpiob_('B', diagnostics, rcc_),
      gpioc_('C', diagnostics, rcc_),
      syscfg_(diagnostics, rcc_),
      exti_(diagnostics, interrupts, syscfg_),
      spi1_(scheduler, diagnostics, rcc_),
      usart1_(kUsart1, scheduler, diagnostics, rcc_),
      usart2_(kUsart2, scheduler, diagnostics, rcc_) {
  rcc_.connect(&flash_, &pwr_);
  flash_.on_latency_change([this] { rcc_.check_clock_limits(); });
  pwr_.on_range_change([this] { rcc_.check_clock_limits(); });
  rcc_.set_peripheral_reset([this](ClockGate gate) {
    switch (gate) {
      case ClockGate::gpioa:
        gpioa_.reset();
        break;
      case ClockGate::gpiob:
        gpiob_.reset();
        break;
      case ClockGate::gpioc:
        gpioc_.reset();
        break;
      case ClockGate::syscfg:
        syscfg_.reset();
        break;
      case ClockGate::pwr:
        pwr_.reset();
        break;
      case ClockGate::spi1:
        spi1_.reset();
        break;
      case ClockGate::usart1:
        usart1_.reset();
        break;
      case ClockGate::usart2:
        usart2_.reset();
        break;
    }
  });

  // Pins to EXTI lines 0-15; SYSCFG picks the port of each line. An analog pin's input buffer is
  // off, so EXTI does not see its wire.
  GpioPort* ports[] = {&gpioa_, &gpiob_, &gpioc_};
  for (unsigned index = 0; index < 3; ++index) {
    GpioPort* port = ports[index];
    port->add_listener([this, port, index](unsigned pin, bool level) {
      if (port->mode(pin) != GpioPort::Mode::analog) exti_.pin_changed(index, pin, level);
    });
  }
}

void Stm32l476Peripherals::reset() {
  // RCC first: the others' resets may ask for clocks.
  rcc_.reset();
  flash_.reset();
  pwr_.reset();
  syscfg_.reset();
  exti_.reset();
  spi1_.reset();
  usart1_.reset();
  usart2_.reset();
  gpioa_.reset();
  gpiob_.reset();
  gpioc_.reset();
}

std::vector<MappedRegion> Stm32l476Peripherals::regions() {
  return {
      {kRccBase, kRegionSize, &rcc_},       {kFlashBase, kRegionSize, &flash_},
      {kPwrBase, kRegionSize, &pwr_},       {kSyscfgBase, kRegionSize, &syscfg_},
      {kExtiBase, kRegionSize, &exti_},     {kSpi1Base, kRegionSize, &spi1_},
      {kUsart1Base, kRegionSize, &usart1_}, {kUsart2Base, kRegionSize, &usart2_},
      {kGpioaBase, kRegionSize, &gpioa_},   {kGpiobBase, kRegionSize, &gpiob_},
      {kGpiocBase, kRegionSize, &gpioc_},
  };
}

Usart& Stm32l476Peripherals::usart(std::string_view name) {
  if (name == kUsart1.name) return usart1_;
  if (name == kUsart2.name) return usart2_;
  throw std::out_of_range("no " + std::string(name) + " is modelled");
}

GpioPort& Stm32l476Peripherals::gpio(char port) {
  switch (port) {
    case 'A':
    case 'a':
      return gpioa_;
    case 'B':
    case 'b':
      return gpiob_;
    case 'C':
    case 'c':
      return gpioc_;
    default:
      throw std::out_of_range(std::string("no GPIO port ") + port + " is modelled");
  }
}

}  // namespace corvane::sim
