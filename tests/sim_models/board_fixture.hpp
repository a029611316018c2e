// A board with only the MCU peripherals: the composite wired to a scheduler, a diagnostics
// channel that keeps its text, and an interrupt sink that records what was raised. Tests drive the
// registers as the firmware does, with the bus addresses of the reference manual.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/interrupt_sink.hpp"
#include "corvane/sim/models/stm32l476_peripherals.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::sim::testing {

class RecordingInterruptSink final : public InterruptSink {
 public:
  void set_pending(unsigned irq) override { raised.push_back(irq); }
  std::vector<unsigned> raised;
};

class BoardFixture : public ::testing::Test {
 protected:
  BoardFixture() : diagnostics(&log), mcu(scheduler, diagnostics, interrupts) {
    diagnostics.set_clock([this] { return scheduler.now(); });
    mcu.usart2().connect_terminal({115'200, "8N1"});
    mcu.gpio('A').add_listener([this](unsigned pin, bool level) {
      if (pin == kCsnPin && spi_device_ != nullptr) spi_device_->chip_select(!level);
    });
  }

  // Wires `device` as the Corvane board does: SPI1's frames, and its chip select on PA4 (active
  // low). If PA4 is low already, the device is selected at once.
  void attach_spi_device(SpiDevice* device) {
    spi_device_ = device;
    mcu.spi1().attach(device);
    if (device != nullptr && !mcu.gpio('A').pin_level(kCsnPin)) device->chip_select(true);
  }
  static constexpr unsigned kCsnPin = 4;

  std::uint32_t read(std::uint32_t address, unsigned size = 4) {
    for (const MappedRegion& region : mcu.regions()) {
      if (address >= region.base && address < region.base + region.size)
        return region.device->read(address - region.base, size);
    }
    ADD_FAILURE() << "no peripheral at " << std::hex << address;
    return 0;
  }

  void write(std::uint32_t address, std::uint32_t value, unsigned size = 4) {
    for (const MappedRegion& region : mcu.regions()) {
      if (address >= region.base && address < region.base + region.size) {
        region.device->write(address - region.base, value, size);
        return;
      }
    }
    ADD_FAILURE() << "no peripheral at " << std::hex << address;
  }

  void set_bits(std::uint32_t address, std::uint32_t bits) { write(address, read(address) | bits); }

  // Read-modify-write of one field, as the firmware's MODIFY_REG does.
  void modify(std::uint32_t address, std::uint32_t clear, std::uint32_t set) {
    write(address, (read(address) & ~clear) | set);
  }

  void enable_clocks(std::uint32_t ahb2, std::uint32_t apb1, std::uint32_t apb2) {
    set_bits(kRcc + Rcc::kAhb2enr, ahb2);
    set_bits(kRcc + Rcc::kApb1enr1, apb1);
    set_bits(kRcc + Rcc::kApb2enr, apb2);
  }

  // PLLCFGR fields of the firmware's PLL: PLLSRC MSI, PLLM 1, PLLN 40, PLLR 2.
  static constexpr std::uint32_t kPllFields = 0x0600'7F73;
  static constexpr std::uint32_t kFirmwarePll = (40u << 8) | 1u;

  // The firmware's clock routine, step by step: MSI 4 MHz -> PLL -> 80 MHz, with 4 flash wait
  // states and regulator range 1, USART2 on PCLK1. `pll` replaces the PLL fields for tests of
  // wrong settings.
  void configure_80mhz(std::uint32_t pll = kFirmwarePll) {
    set_bits(kRcc + Rcc::kApb1enr1, Rcc::kApb1enr1Pwr);
    set_bits(kRcc + Rcc::kCr, Rcc::kMsion);
    modify(kFlash + FlashInterface::kAcr, FlashInterface::kAcrLatency, 4);
    modify(kPwr + Pwr::kCr1, Pwr::kCr1Vos, 1u << Pwr::kCr1VosShift);  // range 1
    modify(kRcc + Rcc::kPllcfgr, kPllFields, pll);
    set_bits(kRcc + Rcc::kCr, Rcc::kPllon);
    set_bits(kRcc + Rcc::kPllcfgr, Rcc::kPllren);
    run_until([&] { return (read(kRcc + Rcc::kCr) & Rcc::kPllrdy) != 0; });
    modify(kRcc + Rcc::kCfgr, 0xFu << 4, 0);                              // HPRE 1
    modify(kRcc + Rcc::kCfgr, Rcc::kSw, 0x3u);                            // SW PLL
    run_until([&] { return (read(kRcc + Rcc::kCfgr) & 0xCu) == 0xCu; });  // SWS PLL
    modify(kRcc + Rcc::kCfgr, 0x7u << 8, 0);                              // PPRE1 1
    modify(kRcc + Rcc::kCfgr, 0x7u << 11, 0);                             // PPRE2 1
    modify(kRcc + Rcc::kCcipr, 0x3u << 2, 0);                             // USART2SEL PCLK1
  }

  // A polling loop as the firmware runs it: check, and if not yet, jump to the time the model
  // said the status could change (the busy-wait hint); fail if there is no such time.
  template <typename Condition>
  void run_until(Condition done, int max_polls = 1000) {
    for (int poll = 0; poll < max_polls; ++poll) {
      scheduler.clear_ready_hint();
      if (done()) return;
      const auto hint = scheduler.ready_hint();
      const auto next = scheduler.next_deadline();
      if (!hint && !next) break;
      scheduler.advance_to(hint ? *hint : *next);
    }
    ADD_FAILURE() << "the awaited status never came";
  }

  std::string log_text() const { return log.str(); }
  // Starts a case afresh: an empty log in which every report prints again.
  void clear_log() {
    log.str("");
    diagnostics.forget_sources();
  }
  unsigned warnings() const { return diagnostics.warning_count(); }
  unsigned not_modelled() const { return diagnostics.not_modelled_count(); }

  static constexpr std::uint32_t kRcc = stm32l476_row("RCC").base;
  static constexpr std::uint32_t kFlash = stm32l476_row("FLASH").base;
  static constexpr std::uint32_t kPwr = stm32l476_row("PWR").base;
  static constexpr std::uint32_t kSyscfg = stm32l476_row("SYSCFG").base;
  static constexpr std::uint32_t kExti = stm32l476_row("EXTI").base;
  static constexpr std::uint32_t kSpi1 = stm32l476_row("SPI1").base;
  static constexpr std::uint32_t kUsart1 = stm32l476_row("USART1").base;
  static constexpr std::uint32_t kUsart2 = stm32l476_row("USART2").base;
  static constexpr std::uint32_t kGpioa = stm32l476_row("GPIOA").base;
  static constexpr std::uint32_t kGpiob = stm32l476_row("GPIOB").base;
  static constexpr std::uint32_t kGpioc = stm32l476_row("GPIOC").base;

  std::ostringstream log;
  Scheduler scheduler;
  Diagnostics diagnostics;
  RecordingInterruptSink interrupts;
  Stm32l476Peripherals mcu;
  SpiDevice* spi_device_ = nullptr;
};

}  // namespace corvane::sim::testing
