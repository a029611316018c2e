// SCB registers: identification, the AIRCR write key and priority grouping, VTOR, ICSR's
// set/clear-pending bits and the byte-wide system handler priorities.
#include "corvane/sim/core/scb.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_chip.hpp"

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
  const auto prigroup = [](unsigned n) { return n << Scb::kAircrPrigroupShift; };
  const auto key = [](std::uint32_t k) { return k << Scb::kAircrKeyShift; };
  const Case cases[] = {
      {"key 0x05FA and PRIGROUP 3 (NVIC_PRIORITYGROUP_4)", key(0x05FA) | prigroup(3), 3, false},
      {"key 0x05FA and PRIGROUP 7", key(0x05FA) | prigroup(7), 7, false},
      {"no key: ignored", prigroup(3), 0, true},
      {"the read-back key 0xFA05 is not the write key", key(0xFA05) | prigroup(3), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nvic_.reset();
    const unsigned warnings = diagnostics_.warning_count();
    scb_.write(Scb::kAircr, c.value, 4);
    EXPECT_EQ(nvic_.priority_grouping(), c.expected_prigroup);
    EXPECT_EQ((scb_.read(Scb::kAircr, 4) & Scb::kAircrPrigroup) >> Scb::kAircrPrigroupShift,
              c.expected_prigroup);
    EXPECT_EQ(scb_.read(Scb::kAircr, 4) >> Scb::kAircrKeyShift, 0xFA05u) << "AIRCR reads VECTKEYSTAT";
    EXPECT_EQ(diagnostics_.warning_count() > warnings, c.warned);
  }
}

TEST_F(ScbTest, SystemResetRequestNeedsTheKeyToo) {
  int requests = 0;
  scb_.on_reset_request([&] { ++requests; });
  scb_.write(Scb::kAircr, Scb::kAircrSysResetReq, 4);
  EXPECT_EQ(requests, 0);
  scb_.write(Scb::kAircr, Scb::kAircrVectKey << Scb::kAircrKeyShift | Scb::kAircrSysResetReq, 4);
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
  EXPECT_EQ((scb_.read(Scb::kIcsr, 4) & Scb::kIcsrVectPending) >> Scb::kIcsrVectPendingShift,
            exception::kPendSv)
      << "VECTPENDING";
  scb_.write(Scb::kIcsr, Scb::kIcsrPendSvClr | Scb::kIcsrPendStClr, 4);
  EXPECT_FALSE(nvic_.pending(exception::kPendSv));
  EXPECT_FALSE(nvic_.pending(exception::kSysTick));
}

TEST_F(ScbTest, SystemHandlerPrioritiesAreByteAddressable) {
  scb_.write(Scb::kShpr3 + 2, 0xF0, 1);    // PendSV
  scb_.write(Scb::kShpr3 + 3, 0x80, 1);    // SysTick
  scb_.write(Scb::kShpr2 + 2, 0x4000, 2);  // a halfword: byte 2 (reserved) and byte 3 (SVCall)
  EXPECT_EQ(nvic_.priority(exception::kPendSv), 0xF0);
  EXPECT_EQ(nvic_.priority(exception::kSysTick), 0x80);
  EXPECT_EQ(scb_.read(Scb::kShpr3, 4), 0x80F00000u);
  EXPECT_EQ(scb_.read(Scb::kShpr3 + 2, 1), 0xF0u);
  EXPECT_EQ(nvic_.priority(exception::kSvCall), 0x40);
  EXPECT_EQ(diagnostics_.warning_count(), 0u) << log_.str();
  EXPECT_EQ(diagnostics_.not_modelled_count(), 0u) << log_.str();
}

TEST_F(ScbTest, AircrWithoutTheKeyIsReportedOnTheRegister) {
  scb_.write(Scb::kAircr, 3u << Scb::kAircrPrigroupShift, 4);
  EXPECT_NE(log_.str().find("SCB.AIRCR: write 0x00000300 without the key 0x05FA ignored"), std::string::npos)
      << log_.str();
}

TEST_F(ScbTest, CpacrKeepsOnlyTheCoprocessorFields) {
  scb_.write(Scb::kCpacr, 0xFFFFFFFF, 4);
  EXPECT_EQ(scb_.read(Scb::kCpacr, 4), 0x00F00000u);
}

}  // namespace
}  // namespace corvane::sim
