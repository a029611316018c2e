// SysTick (0xE000E010): the core's 24-bit down-counter. It counts at HCLK (CLKSOURCE = 1) or at
// HCLK / 8 (CLKSOURCE = 0), reloads from LOAD after reaching zero, sets COUNTFLAG each time it
// counts from 1 to 0 (any read of CTRL clears it), and pends the SysTick exception at that moment
// when TICKINT is set. The counter is not stepped: its value is computed from simulated time.
#pragma once

#include <cstdint>
#include <optional>

#include "corvane/sim/core_clock.hpp"
#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/peripheral_model.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim {

class SysTick final : public PeripheralModel {
 public:
  static constexpr std::uint32_t kCtrl = 0x0;
  static constexpr std::uint32_t kLoad = 0x4;
  static constexpr std::uint32_t kVal = 0x8;
  static constexpr std::uint32_t kCalib = 0xC;
  static constexpr std::uint32_t kSize = 0x10;

  static constexpr std::uint32_t kCtrlEnable = 1u << 0;
  static constexpr std::uint32_t kCtrlTickInt = 1u << 1;
  static constexpr std::uint32_t kCtrlClkSource = 1u << 2;
  static constexpr std::uint32_t kCtrlCountFlag = 1u << 16;
  static constexpr std::uint32_t kCounterMask = 0x00FFFFFF;

  SysTick(Scheduler& scheduler, const CoreClock& clock, Nvic& nvic, Diagnostics& diagnostics);
  ~SysTick() override;

  void reset() override;

  // The next time the counter reaches zero, if it is running.
  std::optional<SimTime> next_wrap() const;

 private:
  std::uint64_t ticks(SimTime t) const;
  std::uint64_t wraps(std::uint64_t ticks) const;
  std::uint32_t value(std::uint64_t ticks) const;
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;
  // COUNTFLAG as a read would see it, left set.
  std::uint32_t peek_register(std::uint32_t reg) override;
  bool running() const { return (stored(kCtrl) & kCtrlEnable) != 0; }
  std::uint32_t load() const { return stored(kLoad); }
  std::uint32_t rate_hz() const;
  // Freezes the counter state at now() and restarts the arithmetic from there.
  void rebase();
  void reschedule_interrupt();

  Scheduler& scheduler_;
  const CoreClock& clock_;
  Nvic& nvic_;
  // The counter since `epoch_`: it held `start_value_` then and counts at `rate_` Hz.
  SimTime epoch_ = 0;
  std::uint32_t start_value_ = 0;
  std::uint32_t rate_ = 0;
  std::uint64_t wraps_seen_ = 0;  // wraps since the epoch already reflected in COUNTFLAG reads
  bool flag_latched_ = false;     // COUNTFLAG set before the epoch and not yet read
  std::optional<Scheduler::EventId> interrupt_event_;
  // A COUNTFLAG poll's arithmetic, kept until the next wrap: from `from` until `until` (that wrap)
  // the counter has wrapped `wraps` times since the epoch. A busy-wait on COUNTFLAG reads CTRL
  // about twice a period; only the first read of each period does the divisions. Dropped
  // whenever the epoch moves.
  struct WrapWindow {
    SimTime from;
    SimTime until;
    std::uint64_t wraps;
  };
  std::optional<WrapWindow> window_;
};

}  // namespace corvane::sim
