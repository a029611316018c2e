// Reset of the core devices, dirtied first: every register of the NVIC, the SCB, SysTick and the
// page's lone registers is written with the opposite of its reset value, an exception is made
// active, then the page is reset, and every register must read as on a core never touched. (A
// freshly built model would hide a field that reset() forgets.)
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <sstream>

#include "corvane/sim/core/system_control_space.hpp"
#include "test_chip.hpp"

namespace corvane::sim {
namespace {

class FixedClock final : public CoreClock {
 public:
  std::uint32_t hclk_hz() const override { return 4'000'000; }
};

// The core devices on one System Control Space page.
struct CoreDevices {
  explicit CoreDevices(Diagnostics& diagnostics) : diagnostics(diagnostics) {}

  // The table-driven models of the page, in the order the test names them.
  std::array<PeripheralModel*, 4> models() { return {&nvic, &scb, &systick, &scs.lone_registers()}; }

  Diagnostics& diagnostics;
  Scheduler scheduler;
  FixedClock clock;
  Nvic nvic{diagnostics, testing::test_chip_interrupts()};
  Scb scb{nvic, diagnostics};
  SysTick systick{scheduler, clock, nvic, diagnostics};
  SystemControlSpace scs{systick, nvic, scb, diagnostics};
};

// The value that dirties a register: every bit opposite its reset value, except where a write
// needs a key to take effect.
std::uint32_t dirtying_value(const PeripheralModel& model, const RegisterInfo& row) {
  if (model.name() == "SCB" && row.offset == Scb::kAircr)
    return Scb::kAircrVectKey << Scb::kAircrKeyShift | Scb::kAircrPrigroup;
  return ~row.reset;
}

TEST(CoreReset, BringsBackEveryRegisterAGuestChanged) {
  std::ostringstream log;
  Diagnostics diagnostics(&log);
  CoreDevices dirty(diagnostics);
  CoreDevices fresh(diagnostics);

  for (PeripheralModel* model : dirty.models()) {
    // Last offset first, so that a clear register (ICER, ICPR) does not undo its set register.
    for (auto row = model->registers().rbegin(); row != model->registers().rend(); ++row)
      model->write(row->offset, dirtying_value(*model, *row), 4);
  }
  dirty.nvic.activate(exception::kFirstIrq + 5);
  dirty.scheduler.advance_to(dirty.scheduler.now() + 10 * kMillisecond);
  fresh.scheduler.advance_to(fresh.scheduler.now() + 10 * kMillisecond);
  dirty.scs.reset();

  const auto dirty_models = dirty.models();
  const auto fresh_models = fresh.models();
  for (std::size_t m = 0; m < dirty_models.size(); ++m) {
    for (const RegisterInfo& row : dirty_models[m]->registers()) {
      EXPECT_EQ(dirty_models[m]->read(row.offset, 4), fresh_models[m]->read(row.offset, 4))
          << dirty_models[m]->name() << '.' << row.name << " after reset";
    }
  }
  EXPECT_EQ(dirty.nvic.current(), 0u) << "no exception active after reset";
}

}  // namespace
}  // namespace corvane::sim
