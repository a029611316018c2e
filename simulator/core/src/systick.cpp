#include "corvane/sim/core/systick.hpp"

namespace corvane::sim {

SysTick::SysTick(Scheduler& scheduler, const ClockTree& clocks, Nvic& nvic, Diagnostics& diagnostics)
    : scheduler_(scheduler), clocks_(clocks), nvic_(nvic), diagnostics_(diagnostics) {
  reset();
}

SysTick::~SysTick() {
  if (interrupt_event_) scheduler_.cancel(*interrupt_event_);
}

void SysTick::reset() {
  if (interrupt_event_) scheduler_.cancel(*interrupt_event_);
  interrupt_event_.reset();
  ctrl_ = 0;
  load_ = 0;
  epoch_ = scheduler_.now();
  start_value_ = 0;
  rate_ = 0;
  wraps_seen_ = 0;
  flag_latched_ = false;
}

std::uint32_t SysTick::rate_hz() const {
  const std::uint32_t hclk = clocks_.hclk_hz();
  return (ctrl_ & kCtrlClkSource) != 0 ? hclk : hclk / 8;  // the external reference is HCLK / 8
}

std::uint64_t SysTick::ticks(SimTime t) const { return running() ? time_to_cycles(t - epoch_, rate_) : 0; }

// The counter reaches zero first after `start_value_` ticks (or a full period when it starts at
// zero, since the first tick only reloads it), then every LOAD + 1 ticks. With LOAD = 0 it stays
// at zero and never counts from 1 to 0 again.
std::uint64_t SysTick::wraps(std::uint64_t n) const {
  const std::uint64_t period = std::uint64_t{load_} + 1;
  if (start_value_ == 0) return load_ == 0 ? 0 : n / period;
  if (n < start_value_) return 0;
  return load_ == 0 ? 1 : 1 + (n - start_value_) / period;
}

std::uint32_t SysTick::value(std::uint64_t n) const {
  const std::uint64_t period = std::uint64_t{load_} + 1;
  if (start_value_ != 0 && n <= start_value_) return start_value_ - static_cast<std::uint32_t>(n);
  if (load_ == 0) return 0;
  const std::uint64_t since_zero = start_value_ == 0 ? n : n - start_value_;
  const std::uint64_t phase = since_zero % period;
  return phase == 0 ? 0 : static_cast<std::uint32_t>(period - phase);
}

std::optional<SimTime> SysTick::next_wrap() const {
  if (!running() || rate_ == 0) return std::nullopt;
  const SimTime now = scheduler_.now();
  const std::uint64_t n = ticks(now);
  const std::uint64_t period = std::uint64_t{load_} + 1;
  std::uint64_t next = 0;
  if (start_value_ != 0 && n < start_value_) {
    next = start_value_;
  } else if (load_ == 0) {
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
}

void SysTick::reschedule_interrupt() {
  if (interrupt_event_) scheduler_.cancel(*interrupt_event_);
  interrupt_event_.reset();
  if ((ctrl_ & kCtrlTickInt) == 0) return;
  const auto wrap = next_wrap();
  if (!wrap) return;
  interrupt_event_ = scheduler_.at(*wrap, [this] {
    interrupt_event_.reset();
    diagnostics_.trace(TraceCategory::irq, "SysTick wrapped with TICKINT set: exception pending");
    nvic_.pend(exception::kSysTick);
    reschedule_interrupt();
  });
}

std::uint32_t SysTick::read(std::uint32_t offset, unsigned size) {
  if (size != 4) diagnostics_.warn("SysTick: " + std::to_string(size) + "-byte read");
  if (running() && rate_ != rate_hz()) {
    rebase();
    reschedule_interrupt();
  }
  const std::uint64_t n = ticks(scheduler_.now());
  switch (offset & ~3u) {
    case kCtrl: {
      const std::uint64_t seen = wraps(n);
      const bool flag = flag_latched_ || seen > wraps_seen_;
      flag_latched_ = false;
      wraps_seen_ = seen;
      if (!flag && running()) {
        // A poll of COUNTFLAG cannot see a change before the next wrap.
        if (const auto wrap = next_wrap()) scheduler_.note_ready_at(*wrap);
      }
      return ctrl_ | (flag ? kCtrlCountFlag : 0);
    }
    case kLoad:
      return load_;
    case kVal:
      return running() ? value(n) : start_value_;
    case kCalib:
      return 0;  // no calibration value
    default:
      return 0;
  }
}

std::uint32_t SysTick::peek(std::uint32_t offset, unsigned) {
  const std::uint64_t n = ticks(scheduler_.now());
  switch (offset & ~3u) {
    case kCtrl:
      return ctrl_ | (flag_latched_ || wraps(n) > wraps_seen_ ? kCtrlCountFlag : 0);
    case kLoad:
      return load_;
    case kVal:
      return running() ? value(n) : start_value_;
    default:
      return 0;
  }
}

void SysTick::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  if (size != 4) diagnostics_.warn("SysTick: " + std::to_string(size) + "-byte write");
  rebase();
  switch (offset & ~3u) {
    case kCtrl: {
      const bool was_running = running();
      ctrl_ = value & (kCtrlEnable | kCtrlTickInt | kCtrlClkSource);
      rate_ = rate_hz();
      if (!was_running && running()) epoch_ = scheduler_.now();
      break;
    }
    case kLoad:
      if ((value & ~kCounterMask) != 0) diagnostics_.warn("SysTick: LOAD above 24 bits; upper bits dropped");
      load_ = value & kCounterMask;
      break;
    case kVal:
      // Any write clears the counter and COUNTFLAG; the next tick reloads it from LOAD.
      start_value_ = 0;
      flag_latched_ = false;
      break;
    case kCalib:
      diagnostics_.warn("SysTick: write to the read-only CALIB ignored");
      break;
    default:
      break;
  }
  reschedule_interrupt();
}

}  // namespace corvane::sim
