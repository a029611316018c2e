// EXTI, the extended interrupt and event controller (RM0351 chapter 14).
//
// Lines 0-15 watch the pin of their number on the port SYSCFG EXTICRx selects. An edge sets the
// line's pending bit in PR1 when its trigger (RTSR1 rising, FTSR1 falling) is enabled; a pending,
// unmasked (IMR1) line raises its NVIC interrupt: EXTI0 -> 6, EXTI1..4 -> 7..10, EXTI9_5 -> 23,
// EXTI15_10 -> 40. The interrupt is raised when a line becomes pending and unmasked (by an edge,
// SWIER1 or unmasking a pending line); PR1 bits clear by writing 1.
#pragma once

#include <cstdint>

#include "corvane/sim/interrupt_sink.hpp"
#include "corvane/sim/models/peripheral_row.hpp"

namespace corvane::sim {

class Syscfg;

class Exti final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kImr1 = 0x00,
    kEmr1 = 0x04,
    kRtsr1 = 0x08,
    kFtsr1 = 0x0C,
    kSwier1 = 0x10,
    kPr1 = 0x14,
    kImr2 = 0x20,
    kEmr2 = 0x24,
    kRtsr2 = 0x28,
    kFtsr2 = 0x2C,
    kSwier2 = 0x30,
    kPr2 = 0x34,
  };

  // Lines with trigger and pending bits: 0-16 and 18-22 in bank 1, 35-38 in bank 2. The others are
  // direct lines, unmasked at reset.
  static constexpr std::uint32_t kConfigurable1 = 0x007D'FFFF;
  static constexpr std::uint32_t kConfigurable2 = 0x0000'0078;
  static constexpr std::uint32_t kBank2Lines = 0x0000'00FF;

  // Takes its port selection from the SYSCFG built before it.
  Exti(const PeripheralRow& row, const ModelWiring& wiring);

  // A pin of port `port` (0 = A, 1 = B, ...) changed to `level`.
  void pin_changed(unsigned port, unsigned pin, bool level);

  // NVIC interrupt of a GPIO line 0-15.
  static unsigned irq_of_line(unsigned line);
  // Whether a pending, unmasked GPIO line still drives `irq`. On the chip the request is a level:
  // a handler that returns without clearing PR1 is entered again. set_pending() is called only when
  // a line becomes pending and unmasked, so an NVIC that wants the level can ask here on exception
  // return.
  bool irq_asserted(unsigned irq) const;

 private:
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  // Sets pending bits of bank 1 and raises the interrupts of the lines that became pending and unmasked.
  void set_pending(std::uint32_t lines, const char* cause);
  void raise(std::uint32_t lines);

  InterruptSink& interrupts_;
  const Syscfg& syscfg_;
};

}  // namespace corvane::sim
