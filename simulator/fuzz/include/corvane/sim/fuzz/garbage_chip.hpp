// A chip on SPI1 that answers garbage: every MISO byte comes from a seeded generator, whatever
// was sent and whether CSN is low or not, and the chip's IRQ line (PB0) toggles at seeded times.
// Whatever a radio could ever put on the wires, the firmware must survive it.
#pragma once

#include <cstdint>
#include <functional>

#include "corvane/sim/fuzz/seeded_random.hpp"
#include "corvane/sim/models/gpio_port.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::sim::fuzz {

class GarbageChip final : public SpiDevice {
 public:
  // The IRQ line toggles on average every `mean_irq_gap` of simulated time.
  static constexpr SimTime kMeanIrqGap = 5 * kMillisecond;

  GarbageChip(Scheduler& scheduler, GpioPort& irq_port, unsigned irq_pin);

  // A new boot: the byte stream and the IRQ toggles of `seed`; IRQ high (idle) at first. Call
  // after the machine's power-on, which drops every scheduled event.
  void start(std::uint64_t seed);

  void chip_select(bool) override {}
  std::uint8_t exchange(std::uint8_t mosi) override;

  std::uint64_t bytes_served() const { return bytes_; }
  // Told the time of every frame clocked.
  void on_byte(std::function<void(SimTime)> listener) { on_byte_ = std::move(listener); }

 private:
  void schedule_toggle();

  Scheduler& scheduler_;
  GpioPort& irq_port_;
  unsigned irq_pin_;
  SeededRandom miso_{0};
  SeededRandom irq_times_{0};
  bool irq_level_ = true;
  std::uint64_t bytes_ = 0;
  std::function<void(SimTime)> on_byte_;
};

}  // namespace corvane::sim::fuzz
