#include "corvane/sim/models/rcc.hpp"

#include <array>

#include "corvane/sim/models/flash_interface.hpp"
#include "corvane/sim/models/pwr.hpp"

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {Rcc::kCr, "CR"},
    {Rcc::kIcscr, "ICSCR"},
    {Rcc::kCfgr, "CFGR"},
    {Rcc::kPllcfgr, "PLLCFGR"},
    {Rcc::kPllsai1cfgr, "PLLSAI1CFGR"},
    {Rcc::kPllsai2cfgr, "PLLSAI2CFGR"},
    {Rcc::kCier, "CIER"},
    {Rcc::kCifr, "CIFR"},
    {Rcc::kCicr, "CICR"},
    {Rcc::kAhb1rstr, "AHB1RSTR"},
    {Rcc::kAhb2rstr, "AHB2RSTR"},
    {Rcc::kAhb3rstr, "AHB3RSTR"},
    {Rcc::kApb1rstr1, "APB1RSTR1"},
    {Rcc::kApb1rstr2, "APB1RSTR2"},
    {Rcc::kApb2rstr, "APB2RSTR"},
    {Rcc::kAhb1enr, "AHB1ENR"},
    {Rcc::kAhb2enr, "AHB2ENR"},
    {Rcc::kAhb3enr, "AHB3ENR"},
    {Rcc::kApb1enr1, "APB1ENR1"},
    {Rcc::kApb1enr2, "APB1ENR2"},
    {Rcc::kApb2enr, "APB2ENR"},
    {Rcc::kAhb1smenr, "AHB1SMENR"},
    {Rcc::kAhb2smenr, "AHB2SMENR"},
    {Rcc::kAhb3smenr, "AHB3SMENR"},
    {Rcc::kApb1smenr1, "APB1SMENR1"},
    {Rcc::kApb1smenr2, "APB1SMENR2"},
    {Rcc::kApb2smenr, "APB2SMENR"},
    {Rcc::kCcipr, "CCIPR"},
    {Rcc::kBdcr, "BDCR"},
    {Rcc::kCsr, "CSR"},
};

// Reset values (RM0351 6.4).
constexpr std::uint32_t kCrReset = 0x0000'0063;  // MSION, MSIRDY, MSIRANGE 6 (4 MHz)
constexpr std::uint32_t kIcscrReset = 0x1000'0000;
constexpr std::uint32_t kPllcfgrReset = 0x0000'1000;  // PLLN 16
constexpr std::uint32_t kAhb1enrReset = 0x0000'0100;  // FLASHEN
constexpr std::uint32_t kAhb1smenrReset = 0x0001'1303;
constexpr std::uint32_t kAhb2smenrReset = 0x0005'32FF;
constexpr std::uint32_t kAhb3smenrReset = 0x0000'0101;
constexpr std::uint32_t kApb1smenr1Reset = 0xF2FE'CA3F;
constexpr std::uint32_t kApb1smenr2Reset = 0x0000'0025;
constexpr std::uint32_t kApb2smenrReset = 0x0167'7C01;
constexpr std::uint32_t kCsrReset = 0x0C00'0600;  // MSISRANGE 6, PINRSTF, BORRSTF

// CR bits.
constexpr std::uint32_t kMsion = 1u << 0;
constexpr std::uint32_t kMsirdy = 1u << 1;
constexpr std::uint32_t kMsirgsel = 1u << 3;
constexpr unsigned kMsirangeShift = 4;
constexpr std::uint32_t kMsirange = 0xFu << kMsirangeShift;
constexpr std::uint32_t kHsion = 1u << 8;
constexpr std::uint32_t kHsirdy = 1u << 10;
constexpr std::uint32_t kHseon = 1u << 16;
constexpr std::uint32_t kHserdy = 1u << 17;
constexpr std::uint32_t kCsson = 1u << 19;
constexpr std::uint32_t kPllon = 1u << 24;
constexpr std::uint32_t kPllrdy = 1u << 25;
constexpr std::uint32_t kPllsai1on = 1u << 26;
constexpr std::uint32_t kPllsai1rdy = 1u << 27;
constexpr std::uint32_t kPllsai2on = 1u << 28;
constexpr std::uint32_t kPllsai2rdy = 1u << 29;
constexpr std::uint32_t kCrWritable = 0x150D'0BFD;  // MSION MSIPLLEN MSIRGSEL MSIRANGE HSION HSIKERON HSIASFS
                                                    // HSEON HSEBYP CSSON PLLON PLLSAI1ON PLLSAI2ON
constexpr std::uint32_t kCrReady = kMsirdy | kHsirdy | kHserdy | kPllrdy | kPllsai1rdy | kPllsai2rdy;

// CFGR fields.
constexpr std::uint32_t kSw = 0x3u;
constexpr unsigned kSwsShift = 2;
constexpr unsigned kHpreShift = 4;
constexpr unsigned kPpre1Shift = 8;
constexpr unsigned kPpre2Shift = 11;
constexpr std::uint32_t kCfgrWritable = 0x7700'BFF3;

// PLLCFGR fields.
constexpr std::uint32_t kPllsrc = 0x3u;
constexpr unsigned kPllmShift = 4;
constexpr unsigned kPllnShift = 8;
constexpr std::uint32_t kPllpen = 1u << 16;
constexpr std::uint32_t kPllqen = 1u << 20;
constexpr std::uint32_t kPllren = 1u << 24;
constexpr unsigned kPllrShift = 25;
constexpr std::uint32_t kPllOutputEnables = kPllpen | kPllqen | kPllren;
constexpr std::uint32_t kPllcfgrWritable = 0xFF73'7F73;

// BDCR and CSR bits.
constexpr std::uint32_t kLseon = 1u << 0;
constexpr std::uint32_t kLserdy = 1u << 1;
constexpr std::uint32_t kBdcrWritable = 0x0301'833D;
constexpr std::uint32_t kLsion = 1u << 0;
constexpr std::uint32_t kLsirdy = 1u << 1;
constexpr unsigned kMsisrangeShift = 8;
constexpr std::uint32_t kMsisrange = 0xFu << kMsisrangeShift;
constexpr std::uint32_t kRmvf = 1u << 23;
constexpr std::uint32_t kResetFlags = 0xFF00'0000;

// CCIPR USART2SEL.
constexpr unsigned kUsart2selShift = 2;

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

Rcc::Rcc(Scheduler& scheduler, Diagnostics& diagnostics)
    : PeripheralModel("RCC", kRegisters, diagnostics), scheduler_(scheduler) {
  reset();
}

void Rcc::reset() {
  if (pll_lock_event_) scheduler_.cancel(*pll_lock_event_);
  pll_lock_event_.reset();
  cr_ = kCrReset;
  icscr_ = kIcscrReset;
  cfgr_ = 0;
  pllcfgr_ = pllsai1cfgr_ = pllsai2cfgr_ = kPllcfgrReset;
  cier_ = 0;
  ahb1rstr_ = ahb2rstr_ = ahb3rstr_ = apb1rstr1_ = apb1rstr2_ = apb2rstr_ = 0;
  ahb1enr_ = kAhb1enrReset;
  ahb2enr_ = ahb3enr_ = apb1enr1_ = apb1enr2_ = apb2enr_ = 0;
  ahb1smenr_ = kAhb1smenrReset;
  ahb2smenr_ = kAhb2smenrReset;
  ahb3smenr_ = kAhb3smenrReset;
  apb1smenr1_ = kApb1smenr1Reset;
  apb1smenr2_ = kApb1smenr2Reset;
  apb2smenr_ = kApb2smenrReset;
  ccipr_ = bdcr_ = 0;
  csr_ = kCsrReset;
  sws_ = SysclkSource::msi;
  pll_locked_at_ = 0;
  last_sysclk_ = sysclk_hz();
  last_hclk_ = hclk_hz();
  last_pclk1_ = pclk1_hz();
  last_pclk2_ = pclk2_hz();
  last_usart2_ = usart2_kernel_hz();
  limits_problem_.clear();
  warned_hse_ = warned_cier_ = false;
}

// ---- The clock tree ----

std::uint32_t Rcc::msi_hz() const {
  const unsigned range =
      (cr_ & kMsirgsel) != 0 ? (cr_ & kMsirange) >> kMsirangeShift : (csr_ & kMsisrange) >> kMsisrangeShift;
  return range < kMsiRangeHz.size() ? kMsiRangeHz[range] : 0;
}

std::uint32_t Rcc::pll_input_hz() const {
  switch (pllcfgr_ & kPllsrc) {
    case 1:
      return (cr_ & kMsion) != 0 ? msi_hz() : 0;
    case 2:
      return (cr_ & kHsion) != 0 ? kHsi16Hz : 0;
    default:
      return 0;  // none, or HSE, which the board does not have
  }
}

// The PLL locks only with its input oscillator running.
bool Rcc::pll_ready() const {
  return (cr_ & kPllon) != 0 && scheduler_.now() >= pll_locked_at_ && pll_input_hz() != 0;
}

bool Rcc::pll_locking() const {
  return (cr_ & kPllon) != 0 && scheduler_.now() < pll_locked_at_ && pll_input_hz() != 0;
}

std::uint32_t Rcc::pllclk_hz() const {
  if (!pll_ready() || (pllcfgr_ & kPllren) == 0) return 0;
  const std::uint64_t m = ((pllcfgr_ >> kPllmShift) & 0x7u) + 1;
  const std::uint64_t n = (pllcfgr_ >> kPllnShift) & 0x7Fu;
  const std::uint64_t r = std::uint64_t{2} * (((pllcfgr_ >> kPllrShift) & 0x3u) + 1);
  return static_cast<std::uint32_t>(std::uint64_t{pll_input_hz()} * n / m / r);
}

bool Rcc::source_ready(SysclkSource source) const {
  switch (source) {
    case SysclkSource::msi:
      return (cr_ & kMsion) != 0;
    case SysclkSource::hsi16:
      return (cr_ & kHsion) != 0;
    case SysclkSource::hse:
      return false;
    case SysclkSource::pll:
      return pll_ready() && (pllcfgr_ & kPllren) != 0;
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

std::uint32_t Rcc::sysclk_hz() const { return source_hz(sws_); }
std::uint32_t Rcc::hclk_hz() const { return sysclk_hz() >> kAhbShift[(cfgr_ >> kHpreShift) & 0xFu]; }
std::uint32_t Rcc::pclk1_hz() const { return hclk_hz() >> kApbShift[(cfgr_ >> kPpre1Shift) & 0x7u]; }
std::uint32_t Rcc::pclk2_hz() const { return hclk_hz() >> kApbShift[(cfgr_ >> kPpre2Shift) & 0x7u]; }

std::uint32_t Rcc::usart2_kernel_hz() const {
  switch ((ccipr_ >> kUsart2selShift) & 0x3u) {
    case 0:
      return pclk1_hz();
    case 1:
      return sysclk_hz();
    case 2:
      return (cr_ & kHsion) != 0 ? kHsi16Hz : 0;
    default:
      return (bdcr_ & kLseon) != 0 ? kLseHz : 0;
  }
}

bool Rcc::clock_enabled(ClockGate gate) const {
  switch (gate) {
    case ClockGate::gpioa:
      return (ahb2enr_ & (1u << 0)) != 0;
    case ClockGate::gpiob:
      return (ahb2enr_ & (1u << 1)) != 0;
    case ClockGate::gpioc:
      return (ahb2enr_ & (1u << 2)) != 0;
    case ClockGate::syscfg:
      return (apb2enr_ & (1u << 0)) != 0;
    case ClockGate::spi1:
      return (apb2enr_ & (1u << 12)) != 0;
    case ClockGate::pwr:
      return (apb1enr1_ & (1u << 28)) != 0;
    case ClockGate::usart2:
      return (apb1enr1_ & (1u << 17)) != 0;
  }
  return false;
}

// ---- Registers ----

std::uint32_t Rcc::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kCr: {
      std::uint32_t value = cr_ & ~kCrReady;
      if ((cr_ & kMsion) != 0) value |= kMsirdy;
      if ((cr_ & kHsion) != 0) value |= kHsirdy;
      if (pll_ready()) value |= kPllrdy;
      if ((cr_ & kPllsai1on) != 0) value |= kPllsai1rdy;
      if ((cr_ & kPllsai2on) != 0) value |= kPllsai2rdy;
      if (pll_locking()) scheduler_.note_ready_at(pll_locked_at_);
      return value;
    }
    case kIcscr:
      return icscr_;
    case kCfgr: {
      const auto sw = static_cast<SysclkSource>(cfgr_ & kSw);
      if (sw != sws_ && sw == SysclkSource::pll && pll_locking()) scheduler_.note_ready_at(pll_locked_at_);
      return (cfgr_ & ~(0x3u << kSwsShift)) | (static_cast<std::uint32_t>(sws_) << kSwsShift);
    }
    case kPllcfgr:
      return pllcfgr_;
    case kPllsai1cfgr:
      return pllsai1cfgr_;
    case kPllsai2cfgr:
      return pllsai2cfgr_;
    case kCier:
      return cier_;
    case kCifr:
      return 0;  // ready interrupts are not modelled; CIER stays 0 in this firmware
    case kCicr:
      return 0;
    case kAhb1rstr:
      return ahb1rstr_;
    case kAhb2rstr:
      return ahb2rstr_;
    case kAhb3rstr:
      return ahb3rstr_;
    case kApb1rstr1:
      return apb1rstr1_;
    case kApb1rstr2:
      return apb1rstr2_;
    case kApb2rstr:
      return apb2rstr_;
    case kAhb1enr:
      return ahb1enr_;
    case kAhb2enr:
      return ahb2enr_;
    case kAhb3enr:
      return ahb3enr_;
    case kApb1enr1:
      return apb1enr1_;
    case kApb1enr2:
      return apb1enr2_;
    case kApb2enr:
      return apb2enr_;
    case kAhb1smenr:
      return ahb1smenr_;
    case kAhb2smenr:
      return ahb2smenr_;
    case kAhb3smenr:
      return ahb3smenr_;
    case kApb1smenr1:
      return apb1smenr1_;
    case kApb1smenr2:
      return apb1smenr2_;
    case kApb2smenr:
      return apb2smenr_;
    case kCcipr:
      return ccipr_;
    case kBdcr:
      return (bdcr_ & ~kLserdy) | ((bdcr_ & kLseon) != 0 ? kLserdy : 0);
    case kCsr:
      return (csr_ & ~kLsirdy) | ((csr_ & kLsion) != 0 ? kLsirdy : 0);
    default:
      return 0;
  }
}

void Rcc::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  auto enable = [&](std::uint32_t& field) {
    const std::uint32_t updated = merge(field, value, lanes);
    if (updated != field && tracing(TraceCategory::clock)) {
      trace(TraceCategory::clock, std::string(register_name(reg)) + " = " + hex(updated));
    }
    field = updated;
  };
  switch (reg) {
    case kCr:
      write_cr(merge(cr_, value, lanes));
      break;
    case kIcscr: {
      constexpr std::uint32_t kTrims = 0x1F00'FF00;  // the calibration bits are read-only
      icscr_ = (merge(icscr_, value, lanes) & kTrims) | (icscr_ & ~kTrims);
      break;
    }
    case kCfgr:
      write_cfgr(merge(cfgr_, value, lanes));
      break;
    case kPllcfgr:
      write_pllcfgr(merge(pllcfgr_, value, lanes));
      break;
    case kPllsai1cfgr:
      pllsai1cfgr_ = merge(pllsai1cfgr_, value, lanes);
      break;
    case kPllsai2cfgr:
      pllsai2cfgr_ = merge(pllsai2cfgr_, value, lanes);
      break;
    case kCier:
      cier_ = merge(cier_, value, lanes);
      if (cier_ != 0 && !warned_cier_) {
        warned_cier_ = true;
        warn(reg, "clock ready interrupts are not modelled; none will be raised");
      }
      break;
    case kCifr:
      warn_read_only(reg);
      break;
    case kCicr:
      break;  // clears flags that are never set here
    case kAhb1rstr:
    case kAhb2rstr:
    case kAhb3rstr:
    case kApb1rstr1:
    case kApb1rstr2:
    case kApb2rstr:
      write_reset_register(reg, value);
      break;
    case kAhb1enr:
      enable(ahb1enr_);
      break;
    case kAhb2enr:
      enable(ahb2enr_);
      break;
    case kAhb3enr:
      enable(ahb3enr_);
      break;
    case kApb1enr1:
      enable(apb1enr1_);
      break;
    case kApb1enr2:
      enable(apb1enr2_);
      break;
    case kApb2enr:
      enable(apb2enr_);
      break;
    case kAhb1smenr:
      ahb1smenr_ = merge(ahb1smenr_, value, lanes);
      break;
    case kAhb2smenr:
      ahb2smenr_ = merge(ahb2smenr_, value, lanes);
      break;
    case kAhb3smenr:
      ahb3smenr_ = merge(ahb3smenr_, value, lanes);
      break;
    case kApb1smenr1:
      apb1smenr1_ = merge(apb1smenr1_, value, lanes);
      break;
    case kApb1smenr2:
      apb1smenr2_ = merge(apb1smenr2_, value, lanes);
      break;
    case kApb2smenr:
      apb2smenr_ = merge(apb2smenr_, value, lanes);
      break;
    case kCcipr:
      ccipr_ = merge(ccipr_, value, lanes);
      clock_changed(reg);
      break;
    case kBdcr:
      if (pwr_ != nullptr && !pwr_->backup_access()) {
        warn(reg, "write while the backup domain is write-protected (PWR CR1 DBP clear); ignored");
        break;
      }
      bdcr_ = merge(bdcr_, value, lanes) & kBdcrWritable;
      clock_changed(reg);
      break;
    case kCsr: {
      const std::uint32_t written = merge(csr_, value, lanes);
      const unsigned range = (written & kMsisrange) >> kMsisrangeShift;
      std::uint32_t kept = written & kMsisrange;
      if (range < 4 || range > 7) {
        warn(reg, "MSISRANGE " + std::to_string(range) + " is reserved (only 4 to 7); kept " +
                      std::to_string((csr_ & kMsisrange) >> kMsisrangeShift));
        kept = csr_ & kMsisrange;
      }
      std::uint32_t flags = csr_ & kResetFlags;
      if ((written & kRmvf) != 0) flags = 0;
      csr_ = flags | kept | (written & kLsion);
      clock_changed(reg);
      break;
    }
    default:
      break;
  }
  settle();
}

void Rcc::write_cr(std::uint32_t value) {
  std::uint32_t next = (value & kCrWritable) | (cr_ & ~kCrWritable & ~kCrReady);
  // MSIRGSEL and CSSON can only be set by software.
  next |= cr_ & (kMsirgsel | kCsson);
  // The running system clock source cannot be switched off.
  const struct {
    std::uint32_t bit;
    SysclkSource source;
    const char* what;
  } kept_on[] = {{kMsion, SysclkSource::msi, "MSION"},
                 {kHsion, SysclkSource::hsi16, "HSION"},
                 {kPllon, SysclkSource::pll, "PLLON"}};
  // An oscillator that feeds the PLL driving SYSCLK counts as driving it too.
  const auto pll_source = (pllcfgr_ & kPllsrc) == 1   ? SysclkSource::msi
                          : (pllcfgr_ & kPllsrc) == 2 ? SysclkSource::hsi16
                                                      : SysclkSource::pll;
  for (const auto& k : kept_on) {
    const bool in_use = sws_ == k.source || (sws_ == SysclkSource::pll && pll_source == k.source);
    if ((next & k.bit) == 0 && (cr_ & k.bit) != 0 && in_use) {
      warn(kCr, std::string(k.what) + " cleared while that clock drives SYSCLK; it stays on");
      next |= k.bit;
    }
  }
  const unsigned range = (next & kMsirange) >> kMsirangeShift;
  if (range >= kMsiRangeHz.size()) {
    warn(kCr, "MSIRANGE " + std::to_string(range) + " is reserved; kept " +
                  std::to_string((cr_ & kMsirange) >> kMsirangeShift));
    next = (next & ~kMsirange) | (cr_ & kMsirange);
  }
  if ((next & kHseon) != 0 && (cr_ & kHseon) == 0 && !warned_hse_) {
    warned_hse_ = true;
    warn(kCr, "HSEON set, but the board has no HSE oscillator: HSERDY stays clear");
  }
  const bool pll_on = (next & kPllon) != 0 && (cr_ & kPllon) == 0;
  const bool pll_off = (next & kPllon) == 0 && (cr_ & kPllon) != 0;
  cr_ = next;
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
  const std::uint32_t next = (value & kCfgrWritable) | (cfgr_ & ~kCfgrWritable);
  const auto sw = static_cast<SysclkSource>(next & kSw);
  if (sw != static_cast<SysclkSource>(cfgr_ & kSw)) {
    if (sw == SysclkSource::hse)
      warn(kCfgr, "SW selects HSE, which the board does not have; SWS will not follow");
    if (sw == SysclkSource::pll && (pllcfgr_ & kPllren) == 0)
      warn(kCfgr, "SW selects the PLL while its R output is disabled (PLLCFGR PLLREN clear); SWS waits");
  }
  if (((next >> 28) & 0x7u) > 4) warn(kCfgr, "MCOPRE holds a reserved value");
  cfgr_ = next;
  clock_changed(kCfgr);
}

void Rcc::write_pllcfgr(std::uint32_t value) {
  std::uint32_t next = value & kPllcfgrWritable;
  if ((cr_ & kPllon) != 0 && ((next ^ pllcfgr_) & ~kPllOutputEnables) != 0) {
    warn(kPllcfgr, "PLL configuration changed while PLLON is set; only the output enables were taken");
    next = (pllcfgr_ & ~kPllOutputEnables) | (next & kPllOutputEnables);
  }
  if ((pllcfgr_ & kPllren) != 0 && (next & kPllren) == 0 && sws_ == SysclkSource::pll) {
    warn(kPllcfgr, "PLLREN cleared while the PLL drives SYSCLK; it stays set");
    next |= kPllren;
  }
  pllcfgr_ = next;
  clock_changed(kPllcfgr);
}

void Rcc::write_reset_register(std::uint32_t reg, std::uint32_t value) {
  std::uint32_t* field = nullptr;
  switch (reg) {
    case kAhb1rstr:
      field = &ahb1rstr_;
      break;
    case kAhb2rstr:
      field = &ahb2rstr_;
      break;
    case kAhb3rstr:
      field = &ahb3rstr_;
      break;
    case kApb1rstr1:
      field = &apb1rstr1_;
      break;
    case kApb1rstr2:
      field = &apb1rstr2_;
      break;
    default:
      field = &apb2rstr_;
      break;
  }
  const std::uint32_t raised = value & ~*field;
  *field = value;
  if (!peripheral_reset_ || raised == 0) return;
  const struct {
    std::uint32_t reg;
    unsigned bit;
    ClockGate gate;
  } kResets[] = {{kAhb2rstr, 0, ClockGate::gpioa}, {kAhb2rstr, 1, ClockGate::gpiob},
                 {kAhb2rstr, 2, ClockGate::gpioc}, {kApb2rstr, 0, ClockGate::syscfg},
                 {kApb2rstr, 12, ClockGate::spi1}, {kApb1rstr1, 17, ClockGate::usart2},
                 {kApb1rstr1, 28, ClockGate::pwr}};
  for (const auto& r : kResets) {
    if (r.reg == reg && (raised & (1u << r.bit)) != 0) peripheral_reset_(r.gate);
  }
}

void Rcc::check_pll(std::uint32_t reg) {
  std::uint32_t input = 0;
  switch (pllcfgr_ & kPllsrc) {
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
  const std::uint32_t m = ((pllcfgr_ >> kPllmShift) & 0x7u) + 1;
  const std::uint32_t n = (pllcfgr_ >> kPllnShift) & 0x7Fu;
  const std::uint32_t vco_in = input / m;
  const std::uint64_t vco = std::uint64_t{vco_in} * n;
  if (vco_in < 4'000'000 || vco_in > 16'000'000)
    warn(reg, "PLL input " + mhz(vco_in) + " (source / PLLM) is outside 4 to 16 MHz");
  if (n < 8 || n > 86) warn(reg, "PLLN " + std::to_string(n) + " is outside 8 to 86");
  if (vco < 64'000'000 || vco > 344'000'000)
    warn(reg, "PLL VCO " + mhz(static_cast<std::uint32_t>(vco)) + " is outside 64 to 344 MHz");
}

void Rcc::settle() {
  const auto sw = static_cast<SysclkSource>(cfgr_ & kSw);
  if (sw != sws_ && source_ready(sw)) {
    sws_ = sw;
    trace(TraceCategory::clock, std::string("SYSCLK switched to ") + source_name(sws_));
    clock_changed(kCfgr);
  }
}

void Rcc::clock_changed(std::uint32_t reg) {
  const std::uint32_t sysclk = sysclk_hz(), hclk = hclk_hz(), pclk1 = pclk1_hz(), pclk2 = pclk2_hz();
  const std::uint32_t usart2 = usart2_kernel_hz();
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
