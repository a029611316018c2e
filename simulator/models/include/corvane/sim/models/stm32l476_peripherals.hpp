// The STM32L476 as the core sees it: its memory map, its interrupt lines, and the peripherals the
// firmware uses, wired as on the chip:
//   - RCC is the clock tree every other model asks for its rates and bus clock gates;
//   - FLASH wait states and the PWR regulator range feed RCC's clock checks;
//   - the pins of GPIOA-C feed EXTI lines 0-15 through the SYSCFG port selection;
//   - an RCC peripheral reset (xxxRSTR) resets the peripheral behind the gate.
// What sits on the pins (the SPI device's chip select, the console) is the board's business.
// The bus maps regions() into the address space; the core calls reset() at power-on.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvane/sim/models/clock_tree.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/interrupt_sink.hpp"
#include "corvane/sim/bus.hpp"
#include "corvane/sim/memory_map.hpp"
#include "corvane/sim/models/exti.hpp"
#include "corvane/sim/models/flash_interface.hpp"
#include "corvane/sim/models/gpio_port.hpp"
#include "corvane/sim/models/pwr.hpp"
#include "corvane/sim/models/rcc.hpp"
#include "corvane/sim/models/spi.hpp"
#include "corvane/sim/models/syscfg.hpp"
#include "corvane/sim/models/usart.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim {

class Stm32l476Peripherals final : public Bus {
 public:
  // 1 MB of flash at 0x08000000 (seen at 0 at boot), 96 KB SRAM1, 32 KB SRAM2.
  static constexpr MemoryMap kMemory{0x0800'0000, 1u << 20,    0x0000'0000, 0x2000'0000,
                                     96u << 10,   0x1000'0000, 32u << 10};

  static constexpr std::uint32_t kRccBase = 0x4002'1000;
  static constexpr std::uint32_t kFlashBase = 0x4002'2000;
  static constexpr std::uint32_t kPwrBase = 0x4000'7000;
  static constexpr std::uint32_t kSyscfgBase = 0x4001'0000;
  static constexpr std::uint32_t kExtiBase = 0x4001'0400;
  static constexpr std::uint32_t kSpi1Base = 0x4001'3000;
  static constexpr std::uint32_t kUsart1Base = 0x4001'3800;
  static constexpr std::uint32_t kUsart2Base = 0x4000'4400;
  static constexpr std::uint32_t kGpioaBase = 0x4800'0000;
  static constexpr std::uint32_t kGpiobBase = 0x4800'0400;
  static constexpr std::uint32_t kGpiocBase = 0x4800'0800;
  static constexpr std::uint32_t kRegionSize = 0x400;

  static constexpr UsartInstance kUsart1{"USART1", ClockGate::usart1};
  static constexpr UsartInstance kUsart2{"USART2", ClockGate::usart2};

  Stm32l476Peripherals(Scheduler& scheduler, Diagnostics& diagnostics, InterruptSink& interrupts);
  Stm32l476Peripherals(const Stm32l476Peripherals&) = delete;
  Stm32l476Peripherals& operator=(const Stm32l476Peripherals&) = delete;

  // Every register to its reset value. Board state (external pin drives, the attached device,
  // listeners and observers) stays.
  void reset() override;
  std::vector<MappedRegion> regions() override;
  std::uint32_t hclk_hz() const override { return rcc_.hclk_hz(); }
  bool interrupt_asserted(unsigned irq) const override { return exti_.irq_asserted(irq); }
  std::string_view interrupt_holder(unsigned) const override { return "the EXTI pending bit"; }

  const ClockTree& clocks() const { return rcc_; }
  Rcc& rcc() { return rcc_; }
  FlashInterface& flash() { return flash_; }
  Pwr& pwr() { return pwr_; }
  // 'A', 'B' or 'C' (upper or lower case); anything else is a programming error (std::out_of_range).
  GpioPort& gpio(char port);
  Syscfg& syscfg() { return syscfg_; }
  Exti& exti() { return exti_; }
  Spi& spi1() { return spi1_; }
  Usart& usart1() { return usart1_; }
  Usart& usart2() { return usart2_; }
  // "USART1" or "USART2"; anything else is a programming error (std::out_of_range).
  Usart& usart(std::string_view name);

 private:
  Rcc rcc_;
  FlashInterface flash_;
  Pwr pwr_;
  GpioPort gpioa_;
  GpioPort gpiob_;
  GpioPort gpioc_;
  Syscfg syscfg_;
  Exti exti_;
  Spi spi1_;
  Usart usart1_;
  Usart usart2_;
};

}  // namespace corvane::sim
