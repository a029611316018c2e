#include "corvane/sim/core/systick.hpp"

namespace corvane::sim {

namespace {

// ARMv7-M B3.3. CALIB reads 0: no calibration value (TENMS unknown, SKEW and NOREF clear).
constexpr RegisterInfo kRegisters[] = {
    {.offset = SysTick::kCtrl,
     .name = "CTRL",
     .writable = SysTick::kCtrlEnable | SysTick::kCtrlTickInt | SysTick::kCtrlClkSource,
     .hooks = kOnAccess},
    {.offset = SysTick::kLoad, .name = "LOAD", .writable = SysTick::kCounterMask, .hooks = kOnWrite},
    {.offset = SysTick::kVal, .name = "VAL", .hooks = kOnAccess},
    {.offset = SysTick::kCalib, .name = "CALIB"},
};

}  // namespace

SysTick::SysTick(Scheduler& scheduler, const CoreClock& clock, Nvic& nvic, Diagnostics& diagnostics)
    : PeripheralModel("SysTick", kRegisters, diagnostics), scheduler_(scheduler), clock_(clock), nvic_(nvic) {
  reset();
}

SysTick::~SysTick() {
  if (interrupt_event_) scheduler_.cancel(*interrupt_event_);
}

void SysTick::reset() {
  if (interrupt_event_) scheduler_.cancel(*interrupt_event_);
  interrupt_event_.reset();
  PeripheralModel::reset();
  epoch_ = scheduler_.now();
  start_value_ = 0;
  rate_ = 0;
  wraps_seen_ = 0;
  flag_latched_ = false;
  window_.reset();
}

std::uint32_t SysTick::rate_hz() const {
  const std::uint32_t hclk = clock_.hclk_hz();
  return (stored(kCtrl) & kCtrlClkSource) != 0 ? hclk : hclk / 8;  // the external reference is HCLK / 8
}

std::uint64_t SysTick::ticks(SimTime t) const { return running() ? time_to_cycles(t - epoch_, rate_) : 0; }

// The counter reaches zero first after `start_value_` ticks (or a full period when it starts at
// zero, since the first tick only reloads it), then every LOAD + 1 ticks. With LOAD = 0 it stays
// at zero and never counts from 1 to 0 again.
std::uint64_t SysTick::wraps(std::uint64_t n) const {
  const std::uint64_t period = std::uint64_t{load()} + 1;
  if (start_value_ == 0) return load() == 0 ? 0 : n / period;
  if (n < start_value_) return 0;
  return load() == 0 ? 1 : 1 + (n - start_value_) / period;
}

std::uint32_t SysTick::value(std::uint64_t n) const {
  const std::uint64_t period = std::uint64_t{load()} + 1;
  if (start_value_ != 0 && n <= start_value_) return start_value_ - static_cast<std::uint32_t>(n);
  if (load() == 0) return 0;
  const std::uint64_t since_zero = start_value_ == 0 ? n : n - start_value_;
  const std::uint64_t phase = since_zero % period;
  return phase == 0 ? 0 : static_cast<std::uint32_t>(period - phase);
}

std::optional<SimTime> SysTick::next_wrap() const {
  if (!running() || rate_ == 0) return std::nullopt;
  const SimTime now = scheduler_.now();
  const std::uint64_t n = ticks(now);
  const std::uint64_t period = std::uint64_t{load()} + 1;
  std::uint64_t next = 0;
  if (start_value_ != 0 && n < start_value_) {
    next = start_value_;
  } else if (load() == 0) {
    return std::nullopt;
  } else {
    const std::uint64_t first = start_value_ == 0 ? period : start_value_;
    next = n < first ? first : first + ((n - first) / period + 1) * period;
  }
  SimTime t = epoch_ + cycles_to_time(next, rate_);
  if (time_to_cycles(t - epoch_, rate_) < next) ++t;  // rounding: the tick must have happened at t
  return t;
}

void SysTick::rebase() {
  const SimTime now = scheduler_.now();
  if (running()) {
    const std::uint64_t n = ticks(now);
    if (wraps(n) > wraps_seen_) flag_latched_ = true;
    start_value_ = value(n);
  }
  epoch_ = now;
  wraps_seen_ = 0;
  rate_ = rate_hz();
  window_.reset();
}

void SysTick::reschedule_interrupt() {
  if (interrupt_event_) scheduler_.cancel(*interrupt_event_);
  interrupt_event_.reset();
  if ((stored(kCtrl) & kCtrlTickInt) == 0) return;
  const auto wrap = next_wrap();
  if (!wrap) return;
  interrupt_event_ = scheduler_.at(*wrap, [this] {
    interrupt_event_.reset();
    diagnostics_.trace(TraceCategory::irq, "SysTick wrapped with TICKINT set: exception pending");
    nvic_.pend(exception::kSysTick);
    reschedule_interrupt();
  });
}

std::uint32_t SysTick::read_register(std::uint32_t reg, unsigned size) {
  if (size != 4) warn(reg, std::to_string(size) + "-byte read; the SysTick registers take whole words");
  if (running() && rate_ != rate_hz()) {
    rebase();
    reschedule_interrupt();
  }
  const SimTime now = scheduler_.now();
  switch (reg) {
    case kCtrl: {
      if (!window_ || now < window_->from || now >= window_->until) {
        const std::uint64_t wrapped = wraps(ticks(now));
        const auto wrap = running() ? next_wrap() : std::nullopt;
        window_.reset();
        if (wrap) window_ = WrapWindow{now, *wrap, wrapped};
        if (!wrap) {
          const bool flag = flag_latched_ || wrapped > wraps_seen_;
          flag_latched_ = false;
          wraps_seen_ = wrapped;
          return stored(kCtrl) | (flag ? kCtrlCountFlag : 0);
        }
      }
      const bool flag = flag_latched_ || window_->wraps > wraps_seen_;
      flag_latched_ = false;
      wraps_seen_ = window_->wraps;
      // A poll of COUNTFLAG cannot see a change before the next wrap.
      if (!flag) scheduler_.note_ready_at(window_->until);
      return stored(kCtrl) | (flag ? kCtrlCountFlag : 0);
    }
    default:  // VAL
      return running() ? value(ticks(now)) : start_value_;
  }
}

std::uint32_t SysTick::peek_register(std::uint32_t reg) {
  const std::uint64_t n = ticks(scheduler_.now());
  if (reg == kCtrl) return stored(kCtrl) | (flag_latched_ || wraps(n) > wraps_seen_ ? kCtrlCountFlag : 0);
  return running() ? value(n) : start_value_;  // VAL
}

void SysTick::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) {
  if (size != 4) warn(reg, std::to_string(size) + "-byte write; the SysTick registers take whole words");
  rebase();
  switch (reg) {
    case kCtrl: {
      const bool was_running = running();
      store(kCtrl, written(kCtrl, value, lanes));
      rate_ = rate_hz();
      if (!was_running && running()) epoch_ = scheduler_.now();
      break;
    }
    case kLoad:
      if ((value & lanes & ~kCounterMask) != 0) warn(reg, "LOAD above 24 bits; upper bits dropped");
      store(kLoad, written(kLoad, value, lanes));
      break;
    default:  // VAL
      // Any write clears the counter and COUNTFLAG; the next tick reloads it from LOAD.
      start_value_ = 0;
      flag_latched_ = false;
      break;
  }
  reschedule_interrupt();
}

}  // namespace corvane::sim
