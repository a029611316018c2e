// The STM32L476 as the core sees it: its memory map, and the peripherals of a catalogue (by default
// kStm32l476Catalogue), each built, mapped, reset and clock-checked from its row, wired as on the
// chip:
//   - RCC is the clock tree every other model asks for its rates and bus clock gates;
//   - FLASH wait states and the PWR regulator range feed RCC's clock checks;
//   - the pins of the GPIO ports feed EXTI lines 0-15 through the SYSCFG port selection;
//   - an RCC peripheral reset (xxxRSTR) resets the peripheral whose row holds that reset bit.
// What sits on the pins (the SPI device's chip select, the console) is the board's business.
// The bus maps regions() into the address space; the core calls reset() at power-on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "corvane/sim/bus.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/interrupt_sink.hpp"
#include "corvane/sim/memory_map.hpp"
#include "corvane/sim/models/stm32l476_catalogue.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim {

class Stm32l476Peripherals final : public Bus {
 public:
  // 1 MB of flash at 0x08000000 (seen at 0 at boot), 96 KB SRAM1, 32 KB SRAM2.
  static constexpr MemoryMap kMemory{0x0800'0000, 1u << 20,    0x0000'0000, 0x2000'0000,
                                     96u << 10,   0x1000'0000, 32u << 10};

  // `catalogue` must start with RCC, FLASH, PWR, SYSCFG and EXTI, the models the others are wired to.
  Stm32l476Peripherals(Scheduler& scheduler, Diagnostics& diagnostics, InterruptSink& interrupts,
                       std::span<const PeripheralRow> catalogue = kStm32l476Catalogue);
  Stm32l476Peripherals(const Stm32l476Peripherals&) = delete;
  Stm32l476Peripherals& operator=(const Stm32l476Peripherals&) = delete;

  // Every register to its reset value. Board state (external pin drives, the attached device,
  // listeners and observers) stays.
  void reset() override;
  std::vector<MappedRegion> regions() override;
  std::uint32_t hclk_hz() const override { return rcc_->hclk_hz(); }
  bool interrupt_asserted(unsigned irq) const override { return exti_->irq_asserted(irq); }
  // "the EXTI pending bit": the pending bit of the peripheral whose row owns the line.
  std::string_view interrupt_holder(unsigned irq) const override;

  std::span<const PeripheralRow> catalogue() const { return catalogue_; }
  // The model of the row called `name`, as `Model`; a name not in the catalogue or a model of
  // another type is a programming error (std::out_of_range).
  template <typename Model>
  Model& model(std::string_view name) {
    auto* found = dynamic_cast<Model*>(find(name));
    if (found == nullptr) throw std::out_of_range("no " + std::string(name) + " is modelled");
    return *found;
  }

  const ClockTree& clocks() const { return *rcc_; }
  Rcc& rcc() { return *rcc_; }
  FlashInterface& flash() { return model<FlashInterface>("FLASH"); }
  Pwr& pwr() { return model<Pwr>("PWR"); }
  // 'A', 'B' or 'C' (upper or lower case); anything else is a programming error (std::out_of_range).
  GpioPort& gpio(char port);
  Syscfg& syscfg() { return model<Syscfg>("SYSCFG"); }
  Exti& exti() { return *exti_; }
  Spi& spi1() { return model<Spi>("SPI1"); }
  Usart& usart1() { return usart("USART1"); }
  Usart& usart2() { return usart("USART2"); }
  // "USART1" or "USART2"; anything else is a programming error (std::out_of_range).
  Usart& usart(std::string_view name) { return model<Usart>(name); }

 private:
  PeripheralModel* find(std::string_view name);
  void reset_peripherals(std::uint32_t reset_register, std::uint32_t raised);

  std::span<const PeripheralRow> catalogue_;
  std::vector<std::unique_ptr<PeripheralModel>> models_;  // one per row, in catalogue order
  mutable std::string interrupt_holder_;                  // the text interrupt_holder() last returned
  Rcc* rcc_ = nullptr;
  Exti* exti_ = nullptr;
};

}  // namespace corvane::sim
