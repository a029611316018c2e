// RCC, the reset and clock controller (RM0351 chapter 6), and the clock tree its registers make.
//
// The oscillators are ready as soon as they are switched on (MSI, HSI16, LSE) except the main PLL,
// which locks kPllLockTime after PLLON is set; HSE is not fitted on the board, so HSERDY never
// rises. The system clock switch takes effect (SWS follows SW) once the selected source is ready.
// Frequencies follow the registers at once: SYSCLK, HCLK, PCLK1 and PCLK2 are kept from the last
// query together with the register values and the PLL lock state they came from, and computed
// again as soon as any of those differs (the models ask for them on every frame and access).
//
// Checked, with a warning naming the register: a system clock the FLASH wait states or the
// regulator range do not allow, a PLL input or VCO out of range, SYSCLK above 80 MHz, PLL
// configuration changed while the PLL runs, reserved range and prescaler codes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corvane/sim/models/clock_tree.hpp"
#include "corvane/sim/models/peripheral_row.hpp"
#include "corvane/sim/peripheral_model.hpp"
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

  // CR fields.
  static constexpr std::uint32_t kMsion = 1u << 0;
  static constexpr std::uint32_t kMsirdy = 1u << 1;
  static constexpr std::uint32_t kMsipllen = 1u << 2;
  static constexpr std::uint32_t kMsirgsel = 1u << 3;
  static constexpr unsigned kMsirangeShift = 4;
  static constexpr std::uint32_t kMsirange = 0xFu << kMsirangeShift;
  static constexpr std::uint32_t kHsion = 1u << 8;
  static constexpr std::uint32_t kHsikeron = 1u << 9;
  static constexpr std::uint32_t kHsirdy = 1u << 10;
  static constexpr std::uint32_t kHsiasfs = 1u << 11;
  static constexpr std::uint32_t kHseon = 1u << 16;
  static constexpr std::uint32_t kHserdy = 1u << 17;
  static constexpr std::uint32_t kHsebyp = 1u << 18;
  static constexpr std::uint32_t kCsson = 1u << 19;
  static constexpr std::uint32_t kPllon = 1u << 24;
  static constexpr std::uint32_t kPllrdy = 1u << 25;
  static constexpr std::uint32_t kPllsai1on = 1u << 26;
  static constexpr std::uint32_t kPllsai1rdy = 1u << 27;
  static constexpr std::uint32_t kPllsai2on = 1u << 28;
  static constexpr std::uint32_t kPllsai2rdy = 1u << 29;
  static constexpr std::uint32_t kCrWritable = kMsion | kMsipllen | kMsirgsel | kMsirange | kHsion |
                                               kHsikeron | kHsiasfs | kHseon | kHsebyp | kCsson | kPllon |
                                               kPllsai1on | kPllsai2on;
  static constexpr std::uint32_t kCrReady = kMsirdy | kHsirdy | kHserdy | kPllrdy | kPllsai1rdy | kPllsai2rdy;
  static constexpr std::uint32_t kCrReset = kMsion | kMsirdy | (6u << kMsirangeShift);  // MSI on at 4 MHz

  // ICSCR fields: the calibrations are read-only, the trims writable.
  static constexpr std::uint32_t kMsitrim = 0xFFu << 8;
  static constexpr unsigned kHsitrimShift = 24;
  static constexpr std::uint32_t kHsitrim = 0x1Fu << kHsitrimShift;
  static constexpr std::uint32_t kIcscrReset = 16u << kHsitrimShift;  // HSITRIM mid-scale

  // CFGR fields.
  static constexpr std::uint32_t kSw = 0x3u;
  static constexpr unsigned kSwsShift = 2;
  static constexpr std::uint32_t kSws = 0x3u << kSwsShift;
  static constexpr unsigned kHpreShift = 4;
  static constexpr std::uint32_t kHpre = 0xFu << kHpreShift;
  static constexpr unsigned kPpre1Shift = 8;
  static constexpr std::uint32_t kPpre1 = 0x7u << kPpre1Shift;
  static constexpr unsigned kPpre2Shift = 11;
  static constexpr std::uint32_t kPpre2 = 0x7u << kPpre2Shift;
  static constexpr std::uint32_t kStopwuck = 1u << 15;
  static constexpr std::uint32_t kMcosel = 0x7u << 24;
  static constexpr unsigned kMcopreShift = 28;
  static constexpr std::uint32_t kMcopre = 0x7u << kMcopreShift;
  static constexpr std::uint32_t kCfgrWritable =
      kSw | kHpre | kPpre1 | kPpre2 | kStopwuck | kMcosel | kMcopre;

  // PLLCFGR fields (PLLSAI1CFGR and PLLSAI2CFGR share PLLN's place and reset value).
  static constexpr std::uint32_t kPllsrc = 0x3u;
  static constexpr unsigned kPllmShift = 4;
  static constexpr std::uint32_t kPllm = 0x7u << kPllmShift;
  static constexpr unsigned kPllnShift = 8;
  static constexpr std::uint32_t kPlln = 0x7Fu << kPllnShift;
  static constexpr std::uint32_t kPllpen = 1u << 16;
  static constexpr std::uint32_t kPllp = 1u << 17;
  static constexpr std::uint32_t kPllqen = 1u << 20;
  static constexpr std::uint32_t kPllq = 0x3u << 21;
  static constexpr std::uint32_t kPllren = 1u << 24;
  static constexpr unsigned kPllrShift = 25;
  static constexpr std::uint32_t kPllr = 0x3u << kPllrShift;
  static constexpr std::uint32_t kPllpdiv = 0x1Fu << 27;
  static constexpr std::uint32_t kPllOutputEnables = kPllpen | kPllqen | kPllren;
  static constexpr std::uint32_t kPllcfgrWritable =
      kPllsrc | kPllm | kPlln | kPllpen | kPllp | kPllqen | kPllq | kPllren | kPllr | kPllpdiv;
  static constexpr std::uint32_t kPllcfgrReset = 16u << kPllnShift;  // PLLN 16

  // BDCR fields.
  static constexpr std::uint32_t kLseon = 1u << 0;
  static constexpr std::uint32_t kLserdy = 1u << 1;
  static constexpr std::uint32_t kLsebyp = 1u << 2;
  static constexpr std::uint32_t kLsedrv = 0x3u << 3;
  static constexpr std::uint32_t kLsecsson = 1u << 5;
  static constexpr std::uint32_t kRtcsel = 0x3u << 8;
  static constexpr std::uint32_t kRtcen = 1u << 15;
  static constexpr std::uint32_t kBdrst = 1u << 16;
  static constexpr std::uint32_t kLscoen = 1u << 24;
  static constexpr std::uint32_t kLscosel = 1u << 25;
  static constexpr std::uint32_t kBdcrWritable =
      kLseon | kLsebyp | kLsedrv | kLsecsson | kRtcsel | kRtcen | kBdrst | kLscoen | kLscosel;

  // CSR fields.
  static constexpr std::uint32_t kLsion = 1u << 0;
  static constexpr std::uint32_t kLsirdy = 1u << 1;
  static constexpr unsigned kMsisrangeShift = 8;
  static constexpr std::uint32_t kMsisrange = 0xFu << kMsisrangeShift;
  static constexpr std::uint32_t kRmvf = 1u << 23;
  static constexpr std::uint32_t kPinrstf = 1u << 26;
  static constexpr std::uint32_t kBorrstf = 1u << 27;
  static constexpr std::uint32_t kResetFlags = 0xFFu << 24;
  // MSISRANGE 6 (4 MHz after standby); a power-on reset shows as the pin and brown-out flags.
  static constexpr std::uint32_t kCsrReset = (6u << kMsisrangeShift) | kPinrstf | kBorrstf;

  // CCIPR USART1SEL and USART2SEL.
  static constexpr unsigned kUsart1selShift = 0;
  static constexpr unsigned kUsart2selShift = 2;

  // Bus clock enables (and, at the same place in xxxRSTR, resets) of the modelled peripherals.
  static constexpr std::uint32_t kAhb1enrFlash = 1u << 8;
  static constexpr std::uint32_t kAhb2enrGpioa = 1u << 0;
  static constexpr std::uint32_t kAhb2enrGpiob = 1u << 1;
  static constexpr std::uint32_t kAhb2enrGpioc = 1u << 2;
  static constexpr std::uint32_t kApb1enr1Usart2 = 1u << 17;
  static constexpr std::uint32_t kApb1enr1Pwr = 1u << 28;
  static constexpr std::uint32_t kApb2enrSyscfg = 1u << 0;
  static constexpr std::uint32_t kApb2enrSpi1 = 1u << 12;
  static constexpr std::uint32_t kApb2enrUsart1 = 1u << 14;

  // Fixed oscillator frequencies of the chip and the board.
  static constexpr std::uint32_t kHsi16Hz = 16'000'000;
  static constexpr std::uint32_t kLseHz = 32'768;
  static constexpr std::uint32_t kLsiHz = 32'000;
  // Time from PLLON to PLLRDY (the data sheet gives up to 40 us; a typical 20 us is used).
  static constexpr SimTime kPllLockTime = 20 * kMicrosecond;

  enum class SysclkSource : std::uint8_t { msi = 0, hsi16 = 1, hse = 2, pll = 3 };

  Rcc(const PeripheralRow& row, const ModelWiring& wiring);

  // The FLASH wait states and the regulator range limit HCLK; both are read for the checks.
  void connect(const FlashInterface* flash, const Pwr* pwr) {
    flash_ = flash;
    pwr_ = pwr;
  }
  // Called when the guest sets reset bits in an xxxRSTR register: the register and the bits raised.
  using PeripheralReset = std::function<void(std::uint32_t reset_register, std::uint32_t raised)>;
  void set_peripheral_reset(PeripheralReset reset) { peripheral_reset_ = std::move(reset); }
  // Re-runs the wait-state and range check (FLASH ACR or PWR CR1 changed).
  void check_clock_limits();

  void reset() override;

  // ClockTree
  std::uint32_t sysclk_hz() const override;
  std::uint32_t hclk_hz() const override;
  std::uint32_t pclk1_hz() const override;
  std::uint32_t pclk2_hz() const override;
  std::uint32_t kernel_hz(const KernelClock& clock) const override;
  bool gate_open(const ClockGate& gate) const override {
    return (stored(gate.enable_register) & gate.bit) != 0;
  }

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
  // The bus clocks, computed again when a register or the PLL lock state they follow has changed.
  struct BusRates {
    std::uint32_t cr, cfgr, pllcfgr, csr;
    SimTime pll_locked_at;
    bool pll_locked;
    SysclkSource sws;
    std::uint32_t sysclk, hclk, pclk1, pclk2;
  };
  const BusRates& rates() const;

  Scheduler& scheduler_;
  const FlashInterface* flash_ = nullptr;
  const Pwr* pwr_ = nullptr;
  PeripheralReset peripheral_reset_;

  SysclkSource sws_ = SysclkSource::msi;
  SimTime pll_locked_at_ = 0;
  std::optional<Scheduler::EventId> pll_lock_event_;
  mutable std::optional<BusRates> rates_;
  // The frequencies last traced and checked, to report each change once.
  std::uint32_t last_sysclk_ = 0, last_hclk_ = 0, last_pclk1_ = 0, last_pclk2_ = 0, last_usart2_ = 0;
  // The clock-limit problem last reported, to report each new one once.
  std::string limits_problem_;
  bool warned_hse_ = false;
};

}  // namespace corvane::sim
