#include "corvane/sim/models/rcc.hpp"

#include <array>

#include "corvane/sim/models/flash_interface.hpp"
#include "corvane/sim/models/pwr.hpp"

namespace corvane::sim {

namespace {

constexpr std::string_view kReadyInterrupts = "clock ready interrupts";
constexpr std::uint32_t kAll = 0xFFFF'FFFF;
// The clock traced beside the bus clocks: the console's on the Corvane board.
constexpr KernelClock kUsart2Kernel{BusClock::pclk1, Rcc::kUsart2selShift};

// RM0351 6.4. The sleep-mode enables reset to every peripheral present on the chip.
constexpr RegisterInfo kRegisters[] = {
    {.offset = Rcc::kCr,
     .name = "CR",
     .reset = Rcc::kCrReset,
     .writable = Rcc::kCrWritable,
     .hooks = kOnAccess},
    {.offset = Rcc::kIcscr,
     .name = "ICSCR",
     .reset = Rcc::kIcscrReset,
     .writable = Rcc::kMsitrim | Rcc::kHsitrim},
    {.offset = Rcc::kCfgr, .name = "CFGR", .writable = Rcc::kCfgrWritable, .hooks = kOnAccess},
    {.offset = Rcc::kPllcfgr,
     .name = "PLLCFGR",
     .reset = Rcc::kPllcfgrReset,
     .writable = Rcc::kPllcfgrWritable,
     .hooks = kOnWrite},
    {.offset = Rcc::kPllsai1cfgr, .name = "PLLSAI1CFGR", .reset = Rcc::kPllcfgrReset, .writable = kAll},
    {.offset = Rcc::kPllsai2cfgr, .name = "PLLSAI2CFGR", .reset = Rcc::kPllcfgrReset, .writable = kAll},
    {.offset = Rcc::kCier,
     .name = "CIER",
     .writable = kAll,
     .unimplemented = kAll,
     .missing = kReadyInterrupts},
    {.offset = Rcc::kCifr, .name = "CIFR"},                           // no ready interrupt is ever flagged
    {.offset = Rcc::kCicr, .name = "CICR", .write_one_clear = kAll},  // clears flags that are never set here
    {.offset = Rcc::kAhb1rstr, .name = "AHB1RSTR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kAhb2rstr, .name = "AHB2RSTR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kAhb3rstr, .name = "AHB3RSTR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kApb1rstr1, .name = "APB1RSTR1", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kApb1rstr2, .name = "APB1RSTR2", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kApb2rstr, .name = "APB2RSTR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kAhb1enr,
     .name = "AHB1ENR",
     .reset = Rcc::kAhb1enrFlash,
     .writable = kAll,
     .hooks = kOnWrite},
    {.offset = Rcc::kAhb2enr, .name = "AHB2ENR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kAhb3enr, .name = "AHB3ENR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kApb1enr1, .name = "APB1ENR1", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kApb1enr2, .name = "APB1ENR2", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kApb2enr, .name = "APB2ENR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kAhb1smenr, .name = "AHB1SMENR", .reset = 0x0001'1303, .writable = kAll},
    {.offset = Rcc::kAhb2smenr, .name = "AHB2SMENR", .reset = 0x0005'32FF, .writable = kAll},
    {.offset = Rcc::kAhb3smenr, .name = "AHB3SMENR", .reset = 0x0000'0101, .writable = kAll},
    {.offset = Rcc::kApb1smenr1, .name = "APB1SMENR1", .reset = 0xF2FE'CA3F, .writable = kAll},
    {.offset = Rcc::kApb1smenr2, .name = "APB1SMENR2", .reset = 0x0000'0025, .writable = kAll},
    {.offset = Rcc::kApb2smenr, .name = "APB2SMENR", .reset = 0x0167'7C01, .writable = kAll},
    {.offset = Rcc::kCcipr, .name = "CCIPR", .writable = kAll, .hooks = kOnWrite},
    {.offset = Rcc::kBdcr, .name = "BDCR", .writable = Rcc::kBdcrWritable, .hooks = kOnAccess},
    {.offset = Rcc::kCsr, .name = "CSR", .reset = Rcc::kCsrReset, .hooks = kOnAccess},
};

constexpr std::array<std::uint32_t, 12> kMsiRangeHz = {100'000,    200'000,    400'000,    800'000,
                                                       1'000'000,  2'000'000,  4'000'000,  8'000'000,
                                                       16'000'000, 24'000'000, 32'000'000, 48'000'000};
constexpr std::array<unsigned, 16> kAhbShift = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr std::array<unsigned, 8> kApbShift = {0, 0, 0, 0, 1, 2, 3, 4};

constexpr std::uint32_t kMaxSysclkHz = 80'000'000;
constexpr std::uint32_t kRange2MaxHz = 26'000'000;
// Highest HCLK for 0, 1, 2, 3 and 4 wait states in each regulator range (RM0351 table 9).
constexpr std::array<std::uint32_t, 5> kRange1LatencyLimit = {16'000'000, 32'000'000, 48'000'000, 64'000'000,
                                                              80'000'000};
constexpr std::array<std::uint32_t, 4> kRange2LatencyLimit = {6'000'000, 12'000'000, 18'000'000, 26'000'000};

const char* source_name(Rcc::SysclkSource source) {
  switch (source) {
    case Rcc::SysclkSource::msi:
      return "MSI";
    case Rcc::SysclkSource::hsi16:
      return "HSI16";
    case Rcc::SysclkSource::hse:
      return "HSE";
    case Rcc::SysclkSource::pll:
      return "PLL";
  }
  return "?";
}

}  // namespace

Rcc::Rcc(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics), scheduler_(wiring.scheduler) {
  reset();
}

void Rcc::reset() {
  if (pll_lock_event_) scheduler_.cancel(*pll_lock_event_);
  pll_lock_event_.reset();
  PeripheralModel::reset();
  sws_ = SysclkSource::msi;
  pll_locked_at_ = 0;
  last_sysclk_ = sysclk_hz();
  last_hclk_ = hclk_hz();
  last_pclk1_ = pclk1_hz();
  last_pclk2_ = pclk2_hz();
  last_usart2_ = kernel_hz(kUsart2Kernel);
  limits_problem_.clear();
  warned_hse_ = false;
}

// ---- The clock tree ----

std::uint32_t Rcc::msi_hz() const {
  const unsigned range = (stored(kCr) & kMsirgsel) != 0 ? (stored(kCr) & kMsirange) >> kMsirangeShift
                                                        : (stored(kCsr) & kMsisrange) >> kMsisrangeShift;
  return range < kMsiRangeHz.size() ? kMsiRangeHz[range] : 0;
}

std::uint32_t Rcc::pll_input_hz() const {
  switch (stored(kPllcfgr) & kPllsrc) {
    case 1:
      return (stored(kCr) & kMsion) != 0 ? msi_hz() : 0;
    case 2:
      return (stored(kCr) & kHsion) != 0 ? kHsi16Hz : 0;
    default:
      return 0;  // none, or HSE, which the board does not have
  }
}

// The PLL locks only with its input oscillator running.
bool Rcc::pll_ready() const {
  return (stored(kCr) & kPllon) != 0 && scheduler_.now() >= pll_locked_at_ && pll_input_hz() != 0;
}

bool Rcc::pll_locking() const {
  return (stored(kCr) & kPllon) != 0 && scheduler_.now() < pll_locked_at_ && pll_input_hz() != 0;
}

std::uint32_t Rcc::pllclk_hz() const {
  if (!pll_ready() || (stored(kPllcfgr) & kPllren) == 0) return 0;
  const std::uint64_t m = ((stored(kPllcfgr) & kPllm) >> kPllmShift) + 1;
  const std::uint64_t n = (stored(kPllcfgr) & kPlln) >> kPllnShift;
  const std::uint64_t r = std::uint64_t{2} * (((stored(kPllcfgr) & kPllr) >> kPllrShift) + 1);
  return static_cast<std::uint32_t>(std::uint64_t{pll_input_hz()} * n / m / r);
}

bool Rcc::source_ready(SysclkSource source) const {
  switch (source) {
    case SysclkSource::msi:
      return (stored(kCr) & kMsion) != 0;
    case SysclkSource::hsi16:
      return (stored(kCr) & kHsion) != 0;
    case SysclkSource::hse:
      return false;
    case SysclkSource::pll:
      return pll_ready() && (stored(kPllcfgr) & kPllren) != 0;
  }
  return false;
}

std::uint32_t Rcc::source_hz(SysclkSource source) const {
  switch (source) {
    case SysclkSource::msi:
      return msi_hz();
    case SysclkSource::hsi16:
      return kHsi16Hz;
    case SysclkSource::hse:
      return 0;
    case SysclkSource::pll:
      return pllclk_hz();
  }
  return 0;
}

const Rcc::BusRates& Rcc::rates() const {
  const std::uint32_t cr = stored(kCr), cfgr = stored(kCfgr), pllcfgr = stored(kPllcfgr), csr = stored(kCsr);
  const bool locked = scheduler_.now() >= pll_locked_at_;
  if (rates_ && rates_->cr == cr && rates_->cfgr == cfgr && rates_->pllcfgr == pllcfgr &&
      rates_->csr == csr && rates_->pll_locked_at == pll_locked_at_ && rates_->pll_locked == locked &&
      rates_->sws == sws_)
    return *rates_;
  BusRates r{cr, cfgr, pllcfgr, csr, pll_locked_at_, locked, sws_, 0, 0, 0, 0};
  r.sysclk = source_hz(sws_);
  r.hclk = r.sysclk >> kAhbShift[(cfgr & kHpre) >> kHpreShift];
  r.pclk1 = r.hclk >> kApbShift[(cfgr & kPpre1) >> kPpre1Shift];
  r.pclk2 = r.hclk >> kApbShift[(cfgr & kPpre2) >> kPpre2Shift];
  rates_ = r;
  return *rates_;
}

std::uint32_t Rcc::sysclk_hz() const { return rates().sysclk; }
std::uint32_t Rcc::hclk_hz() const { return rates().hclk; }
std::uint32_t Rcc::pclk1_hz() const { return rates().pclk1; }
std::uint32_t Rcc::pclk2_hz() const { return rates().pclk2; }

std::uint32_t Rcc::kernel_hz(const KernelClock& clock) const {
  const std::uint32_t bus = clock.bus == BusClock::pclk1   ? pclk1_hz()
                            : clock.bus == BusClock::pclk2 ? pclk2_hz()
                                                           : hclk_hz();
  if (!clock.ccipr_select_shift) return bus;
  // CCIPR picks between the bus clock, SYSCLK, HSI16 and LSE.
  constexpr std::uint32_t kSelector = 0x3u;  // each CCIPR selector is two bits wide
  switch ((stored(kCcipr) >> *clock.ccipr_select_shift) & kSelector) {
    case 0:
      return bus;
    case 1:
      return sysclk_hz();
    case 2:
      return (stored(kCr) & kHsion) != 0 ? kHsi16Hz : 0;
    default:
      return (stored(kBdcr) & kLseon) != 0 ? kLseHz : 0;
  }
}

// ---- Registers ----

std::uint32_t Rcc::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kCr: {
      const std::uint32_t cr = stored(kCr);
      std::uint32_t value = cr & ~kCrReady;
      if ((cr & kMsion) != 0) value |= kMsirdy;
      if ((cr & kHsion) != 0) value |= kHsirdy;
      if (pll_ready()) value |= kPllrdy;
      if ((cr & kPllsai1on) != 0) value |= kPllsai1rdy;
      if ((cr & kPllsai2on) != 0) value |= kPllsai2rdy;
      if (pll_locking()) scheduler_.note_ready_at(pll_locked_at_);
      return value;
    }
    case kCfgr: {
      const std::uint32_t cfgr = stored(kCfgr);
      const auto sw = static_cast<SysclkSource>(cfgr & kSw);
      if (sw != sws_ && sw == SysclkSource::pll && pll_locking()) scheduler_.note_ready_at(pll_locked_at_);
      return (cfgr & ~kSws) | (static_cast<std::uint32_t>(sws_) << kSwsShift);
    }
    case kBdcr:
      return (stored(kBdcr) & ~kLserdy) | ((stored(kBdcr) & kLseon) != 0 ? kLserdy : 0);
    default:  // CSR
      return (stored(kCsr) & ~kLsirdy) | ((stored(kCsr) & kLsion) != 0 ? kLsirdy : 0);
  }
}

void Rcc::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kCr:
      write_cr(merge(stored(kCr), value, lanes));
      break;
    case kCfgr:
      write_cfgr(merge(stored(kCfgr), value, lanes));
      break;
    case kPllcfgr:
      write_pllcfgr(merge(stored(kPllcfgr), value, lanes));
      break;
    case kAhb1rstr:
    case kAhb2rstr:
    case kAhb3rstr:
    case kApb1rstr1:
    case kApb1rstr2:
    case kApb2rstr:
      write_reset_register(reg, written(reg, value, lanes));
      break;
    case kAhb1enr:
    case kAhb2enr:
    case kAhb3enr:
    case kApb1enr1:
    case kApb1enr2:
    case kApb2enr: {
      const std::uint32_t updated = written(reg, value, lanes);
      if (updated != stored(reg) && tracing(TraceCategory::clock)) {
        trace(TraceCategory::clock, std::string(register_name(reg)) + " = " + hex(updated));
      }
      store(reg, updated);
      break;
    }
    case kCcipr:
      store(reg, written(reg, value, lanes));
      clock_changed(reg);
      break;
    case kBdcr:
      if (pwr_ != nullptr && !pwr_->backup_access()) {
        warn(reg, "write while the backup domain is write-protected (PWR CR1 DBP clear); ignored");
        break;
      }
      store(reg, written(reg, value, lanes));
      clock_changed(reg);
      break;
    case kCsr: {
      const std::uint32_t csr = stored(kCsr);
      const std::uint32_t requested = merge(csr, value, lanes);
      const unsigned range = (requested & kMsisrange) >> kMsisrangeShift;
      std::uint32_t kept = requested & kMsisrange;
      if (range < 4 || range > 7) {
        warn(reg, "MSISRANGE " + std::to_string(range) + " is reserved (only 4 to 7); kept " +
                      std::to_string((csr & kMsisrange) >> kMsisrangeShift));
        kept = csr & kMsisrange;
      }
      std::uint32_t flags = csr & kResetFlags;
      if ((requested & kRmvf) != 0) flags = 0;
      store(kCsr, flags | kept | (requested & kLsion));
      clock_changed(reg);
      break;
    }
    default:
      break;
  }
  settle();
}

void Rcc::write_cr(std::uint32_t value) {
  std::uint32_t next = (value & kCrWritable) | (stored(kCr) & ~kCrWritable & ~kCrReady);
  // MSIRGSEL and CSSON can only be set by software.
  next |= stored(kCr) & (kMsirgsel | kCsson);
  // The running system clock source cannot be switched off.
  const struct {
    std::uint32_t bit;
    SysclkSource source;
    const char* what;
  } kept_on[] = {{kMsion, SysclkSource::msi, "MSION"},
                 {kHsion, SysclkSource::hsi16, "HSION"},
                 {kPllon, SysclkSource::pll, "PLLON"}};
  // An oscillator that feeds the PLL driving SYSCLK counts as driving it too.
  const auto pll_source = (stored(kPllcfgr) & kPllsrc) == 1   ? SysclkSource::msi
                          : (stored(kPllcfgr) & kPllsrc) == 2 ? SysclkSource::hsi16
                                                              : SysclkSource::pll;
  for (const auto& k : kept_on) {
    const bool in_use = sws_ == k.source || (sws_ == SysclkSource::pll && pll_source == k.source);
    if ((next & k.bit) == 0 && (stored(kCr) & k.bit) != 0 && in_use) {
      warn(kCr, std::string(k.what) + " cleared while that clock drives SYSCLK; it stays on");
      next |= k.bit;
    }
  }
  const unsigned range = (next & kMsirange) >> kMsirangeShift;
  if (range >= kMsiRangeHz.size()) {
    warn(kCr, "MSIRANGE " + std::to_string(range) + " is reserved; kept " +
                  std::to_string((stored(kCr) & kMsirange) >> kMsirangeShift));
    next = (next & ~kMsirange) | (stored(kCr) & kMsirange);
  }
  if ((next & kHseon) != 0 && (stored(kCr) & kHseon) == 0 && !warned_hse_) {
    warned_hse_ = true;
    warn(kCr, "HSEON set, but the board has no HSE oscillator: HSERDY stays clear");
  }
  const bool pll_on = (next & kPllon) != 0 && (stored(kCr) & kPllon) == 0;
  const bool pll_off = (next & kPllon) == 0 && (stored(kCr) & kPllon) != 0;
  store(kCr, next);
  if (pll_on) {
    pll_locked_at_ = scheduler_.now() + kPllLockTime;
    pll_lock_event_ = scheduler_.at(pll_locked_at_, [this] {
      pll_lock_event_.reset();
      trace(TraceCategory::clock, "PLL locked");
      settle();
    });
    check_pll(kCr);
    trace(TraceCategory::clock, "PLL on, locks in " + std::to_string(kPllLockTime / kMicrosecond) + " us");
  }
  if (pll_off) {
    if (pll_lock_event_) scheduler_.cancel(*pll_lock_event_);
    pll_lock_event_.reset();
    trace(TraceCategory::clock, "PLL off");
  }
  clock_changed(kCr);
}

void Rcc::write_cfgr(std::uint32_t value) {
  const std::uint32_t next = (value & kCfgrWritable) | (stored(kCfgr) & ~kCfgrWritable);
  const auto sw = static_cast<SysclkSource>(next & kSw);
  if (sw != static_cast<SysclkSource>(stored(kCfgr) & kSw)) {
    if (sw == SysclkSource::hse)
      warn(kCfgr, "SW selects HSE, which the board does not have; SWS will not follow");
    if (sw == SysclkSource::pll && (stored(kPllcfgr) & kPllren) == 0)
      warn(kCfgr, "SW selects the PLL while its R output is disabled (PLLCFGR PLLREN clear); SWS waits");
  }
  if (((next & kMcopre) >> kMcopreShift) > 4) warn(kCfgr, "MCOPRE holds a reserved value");
  store(kCfgr, next);
  clock_changed(kCfgr);
}

void Rcc::write_pllcfgr(std::uint32_t value) {
  std::uint32_t next = value & kPllcfgrWritable;
  if ((stored(kCr) & kPllon) != 0 && ((next ^ stored(kPllcfgr)) & ~kPllOutputEnables) != 0) {
    warn(kPllcfgr, "PLL configuration changed while PLLON is set; only the output enables were taken");
    next = (stored(kPllcfgr) & ~kPllOutputEnables) | (next & kPllOutputEnables);
  }
  if ((stored(kPllcfgr) & kPllren) != 0 && (next & kPllren) == 0 && sws_ == SysclkSource::pll) {
    warn(kPllcfgr, "PLLREN cleared while the PLL drives SYSCLK; it stays set");
    next |= kPllren;
  }
  store(kPllcfgr, next);
  clock_changed(kPllcfgr);
}

void Rcc::write_reset_register(std::uint32_t reg, std::uint32_t value) {
  const std::uint32_t raised = value & ~stored(reg);
  store(reg, value);
  if (peripheral_reset_ && raised != 0) peripheral_reset_(reg, raised);
}

void Rcc::check_pll(std::uint32_t reg) {
  std::uint32_t input = 0;
  switch (stored(kPllcfgr) & kPllsrc) {
    case 0:
      warn(reg, "PLL switched on with PLLSRC = none; it will give no clock");
      return;
    case 1:
      input = msi_hz();
      break;
    case 2:
      input = kHsi16Hz;
      break;
    default:
      warn(reg, "PLL switched on with PLLSRC = HSE, which the board does not have");
      return;
  }
  const std::uint32_t m = ((stored(kPllcfgr) & kPllm) >> kPllmShift) + 1;
  const std::uint32_t n = (stored(kPllcfgr) & kPlln) >> kPllnShift;
  const std::uint32_t vco_in = input / m;
  const std::uint64_t vco = std::uint64_t{vco_in} * n;
  if (vco_in < 4'000'000 || vco_in > 16'000'000)
    warn(reg, "PLL input " + mhz(vco_in) + " (source / PLLM) is outside 4 to 16 MHz");
  if (n < 8 || n > 86) warn(reg, "PLLN " + std::to_string(n) + " is outside 8 to 86");
  if (vco < 64'000'000 || vco > 344'000'000)
    warn(reg, "PLL VCO " + mhz(static_cast<std::uint32_t>(vco)) + " is outside 64 to 344 MHz");
}

void Rcc::settle() {
  const auto sw = static_cast<SysclkSource>(stored(kCfgr) & kSw);
  if (sw != sws_ && source_ready(sw)) {
    sws_ = sw;
    trace(TraceCategory::clock, std::string("SYSCLK switched to ") + source_name(sws_));
    clock_changed(kCfgr);
  }
}

void Rcc::clock_changed(std::uint32_t reg) {
  const std::uint32_t sysclk = sysclk_hz(), hclk = hclk_hz(), pclk1 = pclk1_hz(), pclk2 = pclk2_hz();
  const std::uint32_t usart2 = kernel_hz(kUsart2Kernel);
  if (sysclk == last_sysclk_ && hclk == last_hclk_ && pclk1 == last_pclk1_ && pclk2 == last_pclk2_ &&
      usart2 == last_usart2_)
    return;
  last_sysclk_ = sysclk;
  last_hclk_ = hclk;
  last_pclk1_ = pclk1;
  last_pclk2_ = pclk2;
  last_usart2_ = usart2;
  if (tracing(TraceCategory::clock)) {
    trace(TraceCategory::clock, std::string("SYSCLK ") + mhz(sysclk) + " (" + source_name(sws_) + "), HCLK " +
                                    mhz(hclk) + ", PCLK1 " + mhz(pclk1) + ", PCLK2 " + mhz(pclk2) +
                                    ", USART2 kernel " + mhz(usart2));
  }
  if (sysclk > kMaxSysclkHz) warn(reg, "SYSCLK " + mhz(sysclk) + " is above the chip's 80 MHz");
  check_clock_limits();
}

void Rcc::check_clock_limits() {
  const std::uint32_t hclk = hclk_hz();
  std::string problem;
  const unsigned range = pwr_ != nullptr ? pwr_->voltage_range() : 1;
  if (range == 2 && hclk > kRange2MaxHz) {
    problem = "HCLK " + mhz(hclk) + " is above the 26 MHz allowed in regulator range 2 (PWR CR1 VOS)";
  } else if (flash_ != nullptr && (range == 1 || range == 2)) {
    const unsigned latency = flash_->latency();
    unsigned needed = 0;
    if (range == 1) {
      while (needed + 1 < kRange1LatencyLimit.size() && hclk > kRange1LatencyLimit[needed]) ++needed;
    } else {
      while (needed + 1 < kRange2LatencyLimit.size() && hclk > kRange2LatencyLimit[needed]) ++needed;
    }
    if (latency < needed) {
      problem = "HCLK " + mhz(hclk) + " needs " + std::to_string(needed) + " flash wait states in range " +
                std::to_string(range) + ", but FLASH ACR LATENCY is " + std::to_string(latency);
    }
  }
  if (!problem.empty() && problem != limits_problem_) warn(kCfgr, problem);
  limits_problem_ = problem;
}

}  // namespace corvane::sim
