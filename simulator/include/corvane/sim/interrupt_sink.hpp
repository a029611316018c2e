// Where a peripheral signals a device interrupt (IRQ number as in the vector table, 0 = WWDG).
// The NVIC latches it as pending; the CPU takes it when enabled and not masked.
#pragma once

namespace corvane::sim {

class InterruptSink {
 public:
  virtual ~InterruptSink() = default;
  virtual void set_pending(unsigned irq) = 0;
};

}  // namespace corvane::sim
