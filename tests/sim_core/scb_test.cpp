// SCB registers: identification, the AIRCR write key and priority grouping, VTOR, ICSR's
// set/clear-pending bits and the byte-wide system handler priorities.
#include "corvane/sim/core/scb.hpp"

#include <gtest/gtest.h>

#include "test_chip.hpp"

#include <sstream>

namespace corvane::sim {
namespace {

class ScbTest : public ::testing::Test {
 protected:
  std::ostringstream log_;
  Diagnostics diagnostics_{&log_};
  Nvic nvic_{diagnostics_, testing::test_chip_interrupts()};
  Scb scb_{nvic_, diagnostics_};
};

TEST_F(ScbTest, CpuidNamesACortexM4) { EXPECT_EQ(scb_.read(Scb::kCpuid, 4), 0x410FC241u); }

TEST_F(ScbTest, AircrWritesNeedTheVectKey) {
  struct Case {
    const char* name;
    std::uint32_t value;
    unsigned expected_prigroup;
    bool warned;
  };
  const Case cases[] = {
      {"key 0x05FA and PRIGROUP 3 (NVIC_PRIORITYGROUP_4)", 0x05FA0300, 3, false},
      {"key 0x05FA and PRIGROUP 7", 0x05FA0700, 7, false},
      {"no key: ignored", 0x00000300, 0, true},
      {"the read-back key 0xFA05 is not the write key", 0xFA050300, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nvic_.reset();
    const unsigned warnings = diagnostics_.warning_count();
    scb_.write(Scb::kAircr, c.value, 4);
    EXPECT_EQ(nvic_.priority_grouping(), c.expected_prigroup);
    EXPECT_EQ((scb_.read(Scb::kAircr, 4) >> 8) & 7u, c.expected_prigroup);
    EXPECT_EQ(scb_.read(Scb::kAircr, 4) >> 16, 0xFA05u) << "AIRCR reads VECTKEYSTAT";
    EXPECT_EQ(diagnostics_.warning_count() > warnings, c.warned);
  }
}

TEST_F(ScbTest, SystemResetRequestNeedsTheKeyToo) {
  int requests = 0;
  scb_.on_reset_request([&] { ++requests; });
  scb_.write(Scb::kAircr, Scb::kAircrSysResetReq, 4);
  EXPECT_EQ(requests, 0);
  scb_.write(Scb::kAircr, 0x05FA0000 | Scb::kAircrSysResetReq, 4);
  EXPECT_EQ(requests, 1);
}

TEST_F(ScbTest, VtorHoldsTheTableAddressWithTheLowBitsCleared) {
  struct Case {
    std::uint32_t written;
    std::uint32_t read;
  };
  const Case cases[] = {{0x08000000, 0x08000000}, {0x20000200, 0x20000200}, {0x0800007F, 0x08000000}};
  EXPECT_EQ(scb_.read(Scb::kVtor, 4), 0u) << "VTOR is 0 at reset";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    scb_.write(Scb::kVtor, c.written, 4);
    EXPECT_EQ(scb_.read(Scb::kVtor, 4), c.read);
    EXPECT_EQ(scb_.vtor(), c.read);
  }
}

TEST_F(ScbTest, IcsrSetsAndClearsPendSvAndSysTick) {
  scb_.write(Scb::kIcsr, Scb::kIcsrPendSvSet | Scb::kIcsrPendStSet, 4);
  EXPECT_TRUE(nvic_.pending(exception::kPendSv));
  EXPECT_TRUE(nvic_.pending(exception::kSysTick));
  EXPECT_EQ(scb_.read(Scb::kIcsr, 4) & (Scb::kIcsrPendSvSet | Scb::kIcsrPendStSet),
            Scb::kIcsrPendSvSet | Scb::kIcsrPendStSet);
  EXPECT_EQ((scb_.read(Scb::kIcsr, 4) >> 12) & 0x1FF, exception::kPendSv) << "VECTPENDING";
  scb_.write(Scb::kIcsr, Scb::kIcsrPendSvClr | Scb::kIcsrPendStClr, 4);
  EXPECT_FALSE(nvic_.pending(exception::kPendSv));
  EXPECT_FALSE(nvic_.pending(exception::kSysTick));
}

TEST_F(ScbTest, SystemHandlerPrioritiesAreByteAddressable) {
  scb_.write(Scb::kShpr1 + 10, 0xF0, 1);  // SHPR3 byte 2: PendSV
  scb_.write(Scb::kShpr1 + 11, 0x80, 1);  // SHPR3 byte 3: SysTick
  EXPECT_EQ(nvic_.priority(exception::kPendSv), 0xF0);
  EXPECT_EQ(nvic_.priority(exception::kSysTick), 0x80);
  EXPECT_EQ(scb_.read(Scb::kShpr1 + 8, 4), 0x80F00000u);
}

TEST_F(ScbTest, CpacrKeepsOnlyTheCoprocessorFields) {
  scb_.write(Scb::kCpacr, 0xFFFFFFFF, 4);
  EXPECT_EQ(scb_.read(Scb::kCpacr, 4), 0x00F00000u);
}

}  // namespace
}  // namespace corvane::sim
