// RCC, the reset and clock controller (RM0351 chapter 6), and the clock tree its registers make.
//
// The oscillators are ready as soon as they are switched on (MSI, HSI16, LSE) except the main PLL,
// which locks kPllLockTime after PLLON is set; HSE is not fitted on the board, so HSERDY never
// rises. The system clock switch takes effect (SWS follows SW) once the selected source is ready.
// Frequencies are computed from the registers on every query; nothing is cached.
//
// Checked, with a warning naming the register: a system clock the FLASH wait states or the
// regulator range do not allow, a PLL input or VCO out of range, SYSCLK above 80 MHz, PLL
// configuration changed while the PLL runs, reserved range and prescaler codes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corvane/sim/clock_tree.hpp"
#include "corvane/sim/models/peripheral_model.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim {

class FlashInterface;
class Pwr;

class Rcc final : public PeripheralModel, public ClockTree {
 public:
  enum : std::uint32_t {
    kCr = 0x00,
    kIcscr = 0x04,
    kCfgr = 0x08,
    kPllcfgr = 0x0C,
    kPllsai1cfgr = 0x10,
    kPllsai2cfgr = 0x14,
    kCier = 0x18,
    kCifr = 0x1C,
    kCicr = 0x20,
    kAhb1rstr = 0x28,
    kAhb2rstr = 0x2C,
    kAhb3rstr = 0x30,
    kApb1rstr1 = 0x38,
    kApb1rstr2 = 0x3C,
    kApb2rstr = 0x40,
    kAhb1enr = 0x48,
    kAhb2enr = 0x4C,
    kAhb3enr = 0x50,
    kApb1enr1 = 0x58,
    kApb1enr2 = 0x5C,
    kApb2enr = 0x60,
    kAhb1smenr = 0x68,
    kAhb2smenr = 0x6C,
    kAhb3smenr = 0x70,
    kApb1smenr1 = 0x78,
    kApb1smenr2 = 0x7C,
    kApb2smenr = 0x80,
    kCcipr = 0x88,
    kBdcr = 0x90,
    kCsr = 0x94,
  };

  // Fixed oscillator frequencies of the chip and the board.
  static constexpr std::uint32_t kHsi16Hz = 16'000'000;
  static constexpr std::uint32_t kLseHz = 32'768;
  static constexpr std::uint32_t kLsiHz = 32'000;
  // Time from PLLON to PLLRDY (the data sheet gives up to 40 us; a typical 20 us is used).
  static constexpr SimTime kPllLockTime = 20 * kMicrosecond;

  enum class SysclkSource : std::uint8_t { msi = 0, hsi16 = 1, hse = 2, pll = 3 };

  Rcc(Scheduler& scheduler, Diagnostics& diagnostics);

  // The FLASH wait states and the regulator range limit HCLK; both are read for the checks.
  void connect(const FlashInterface* flash, const Pwr* pwr) {
    flash_ = flash;
    pwr_ = pwr;
  }
  // Called with the gate of a peripheral whose reset bit the guest set in an xxxRSTR register.
  void set_peripheral_reset(std::function<void(ClockGate)> reset) { peripheral_reset_ = std::move(reset); }
  // Re-runs the wait-state and range check (FLASH ACR or PWR CR1 changed).
  void check_clock_limits();

  void reset() override;

  // ClockTree
  std::uint32_t sysclk_hz() const override;
  std::uint32_t hclk_hz() const override;
  std::uint32_t pclk1_hz() const override;
  std::uint32_t pclk2_hz() const override;
  std::uint32_t usart2_kernel_hz() const override;
  bool clock_enabled(ClockGate gate) const override;

  std::uint32_t msi_hz() const;
  // PLLCLK, the R output; 0 while the PLL is off or unlocked.
  std::uint32_t pllclk_hz() const;
  SysclkSource sysclk_source() const { return sws_; }
  bool pll_ready() const;

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  void write_cr(std::uint32_t value);
  void write_cfgr(std::uint32_t value);
  void write_pllcfgr(std::uint32_t value);
  void write_reset_register(std::uint32_t reg, std::uint32_t value);
  bool source_ready(SysclkSource source) const;
  std::uint32_t pll_input_hz() const;
  // PLLON set, input running, lock time not yet over.
  bool pll_locking() const;
  std::uint32_t source_hz(SysclkSource source) const;
  // Applies a pending clock switch once its source is ready, then traces and checks any change.
  void settle();
  void check_pll(std::uint32_t reg);
  void clock_changed(std::uint32_t reg);

  Scheduler& scheduler_;
  const FlashInterface* flash_ = nullptr;
  const Pwr* pwr_ = nullptr;
  std::function<void(ClockGate)> peripheral_reset_;

  std::uint32_t cr_ = 0, icscr_ = 0, cfgr_ = 0, pllcfgr_ = 0, pllsai1cfgr_ = 0, pllsai2cfgr_ = 0;
  std::uint32_t cier_ = 0;
  std::uint32_t ahb1rstr_ = 0, ahb2rstr_ = 0, ahb3rstr_ = 0, apb1rstr1_ = 0, apb1rstr2_ = 0, apb2rstr_ = 0;
  std::uint32_t ahb1enr_ = 0, ahb2enr_ = 0, ahb3enr_ = 0, apb1enr1_ = 0, apb1enr2_ = 0, apb2enr_ = 0;
  std::uint32_t ahb1smenr_ = 0, ahb2smenr_ = 0, ahb3smenr_ = 0, apb1smenr1_ = 0, apb1smenr2_ = 0,
                apb2smenr_ = 0;
  std::uint32_t ccipr_ = 0, bdcr_ = 0, csr_ = 0;
  SysclkSource sws_ = SysclkSource::msi;
  SimTime pll_locked_at_ = 0;
  std::optional<Scheduler::EventId> pll_lock_event_;
  // The frequencies last traced and checked, to report each change once.
  std::uint32_t last_sysclk_ = 0, last_hclk_ = 0, last_pclk1_ = 0, last_pclk2_ = 0, last_usart2_ = 0;
  // The clock-limit problem last reported, to report each new one once.
  std::string limits_problem_;
  bool warned_hse_ = false, warned_cier_ = false;
};

}  // namespace corvane::sim
