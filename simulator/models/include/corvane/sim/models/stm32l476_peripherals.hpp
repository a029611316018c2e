// The STM32L476 peripherals the firmware uses, wired as on the chip and the board:
//   - RCC is the clock tree every other model asks for its rates and bus clock gates;
//   - FLASH wait states and the PWR regulator range feed RCC's clock checks;
//   - the pins of GPIOA-C feed EXTI lines 0-15 through the SYSCFG port selection;
//   - SPI1 frames go to the attached SpiDevice, which sees chip select on PA4
//     (falling edge: chip_select(true), rising edge: chip_select(false)).
// The bus maps regions() into the address space; the machine calls reset() at power-on.
//
// Board pins for the radio: CE is PA8 (gpio('A'), listen with add_listener), IRQ is PB0
// (gpio('B').set_input_level / release_input).
#pragma once

#include <cstdint>
#include <vector>

#include "corvane/sim/clock_tree.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/interrupt_sink.hpp"
#include "corvane/sim/mmio_device.hpp"
#include "corvane/sim/models/exti.hpp"
#include "corvane/sim/models/flash_interface.hpp"
#include "corvane/sim/models/gpio_port.hpp"
#include "corvane/sim/models/pwr.hpp"
#include "corvane/sim/models/rcc.hpp"
#include "corvane/sim/models/spi.hpp"
#include "corvane/sim/models/syscfg.hpp"
#include "corvane/sim/models/usart.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::sim {

struct MappedRegion {
  std::uint32_t base;
  std::uint32_t size;
  MmioDevice* device;
};

class Stm32l476Peripherals {
 public:
  static constexpr std::uint32_t kRccBase = 0x4002'1000;
  static constexpr std::uint32_t kFlashBase = 0x4002'2000;
  static constexpr std::uint32_t kPwrBase = 0x4000'7000;
  static constexpr std::uint32_t kSyscfgBase = 0x4001'0000;
  static constexpr std::uint32_t kExtiBase = 0x4001'0400;
  static constexpr std::uint32_t kSpi1Base = 0x4001'3000;
  static constexpr std::uint32_t kUsart2Base = 0x4000'4400;
  static constexpr std::uint32_t kGpioaBase = 0x4800'0000;
  static constexpr std::uint32_t kGpiobBase = 0x4800'0400;
  static constexpr std::uint32_t kGpiocBase = 0x4800'0800;
  static constexpr std::uint32_t kRegionSize = 0x400;

  // Board wiring of the radio.
  static constexpr unsigned kCsnPin = 4;  // PA4
  static constexpr unsigned kCePin = 8;   // PA8
  static constexpr unsigned kIrqPin = 0;  // PB0

  Stm32l476Peripherals(Scheduler& scheduler, Diagnostics& diagnostics, InterruptSink& interrupts);
  Stm32l476Peripherals(const Stm32l476Peripherals&) = delete;
  Stm32l476Peripherals& operator=(const Stm32l476Peripherals&) = delete;

  // Every register to its reset value. Board state (external pin drives, the attached device,
  // listeners and observers) stays.
  void reset();
  std::vector<MappedRegion> regions();

  // Connects SPI1 frames and PA4 chip-select edges to `device` (nullptr detaches). If PA4 is low
  // when the device is attached, the device is told it is selected at once.
  void attach_spi_device(SpiDevice* device);

  const ClockTree& clocks() const { return rcc_; }
  Rcc& rcc() { return rcc_; }
  FlashInterface& flash() { return flash_; }
  Pwr& pwr() { return pwr_; }
  // 'A', 'B' or 'C' (upper or lower case); anything else is a programming error (std::out_of_range).
  GpioPort& gpio(char port);
  Syscfg& syscfg() { return syscfg_; }
  Exti& exti() { return exti_; }
  Spi& spi1() { return spi1_; }
  Usart& usart2() { return usart2_; }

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
  Usart usart2_;
  SpiDevice* spi_device_ = nullptr;
};

}  // namespace corvane::sim
