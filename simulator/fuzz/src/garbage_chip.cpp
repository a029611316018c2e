#include "corvane/sim/fuzz/garbage_chip.hpp"

namespace corvane::sim::fuzz {

GarbageChip::GarbageChip(Scheduler& scheduler, GpioPort& irq_port, unsigned irq_pin)
    : scheduler_(scheduler), irq_port_(irq_port), irq_pin_(irq_pin) {}

void GarbageChip::start(std::uint64_t seed) {
  miso_ = SeededRandom(seed);
  irq_times_ = SeededRandom(~seed);
  bytes_ = 0;
  irq_level_ = true;
  irq_port_.set_input_level(irq_pin_, irq_level_);
  schedule_toggle();
}

void GarbageChip::schedule_toggle() {
  // Gaps uniform in [0, 2 * mean): bursts of edges close together as well as long quiet spells.
  const SimTime gap = irq_times_.below(2 * kMeanIrqGap);
  scheduler_.after(gap, [this] {
    irq_level_ = !irq_level_;
    irq_port_.set_input_level(irq_pin_, irq_level_);
    schedule_toggle();
  });
}

std::uint8_t GarbageChip::exchange(std::uint8_t) {
  ++bytes_;
  if (on_byte_) on_byte_(scheduler_.now());
  return static_cast<std::uint8_t>(miso_.next());
}

}  // namespace corvane::sim::fuzz
