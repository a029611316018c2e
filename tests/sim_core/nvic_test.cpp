// NVIC registers as the firmware's CMSIS calls use them: enable, pending and priority banks, and
// the choice of the exception the core takes under the masks.
#include "corvane/sim/core/nvic.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_chip.hpp"

namespace corvane::sim {
namespace {

class NvicTest : public ::testing::Test {
 protected:
  std::ostringstream log_;
  Diagnostics diagnostics_{&log_};
  Nvic nvic_{diagnostics_, testing::test_chip_interrupts()};
};

TEST_F(NvicTest, EnableAndPendingBanksSetClearAndReadBack) {
  struct Case {
    const char* name;
    std::uint32_t write_offset;
    std::uint32_t value;
    std::uint32_t read_offset;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"ISER0 enables IRQ 6", Nvic::kIser, Nvic::bank_bit(6), Nvic::kIser, Nvic::bank_bit(6)},
      {"ICER0 reads the same enable bits", Nvic::kIser, Nvic::bank_bit(6), Nvic::kIcer, Nvic::bank_bit(6)},
      {"ISER1 enables IRQ 38", Nvic::kIser + Nvic::bank_offset(38), Nvic::bank_bit(38),
       Nvic::kIser + Nvic::bank_offset(38), 1u << 6},
      {"ISER1 bits above the chip's 48 lines read as zero", Nvic::kIser + 4, 0xFFFFFFFF, Nvic::kIser + 4,
       0xFFFF},
      {"ISER2 holds no line of this chip", Nvic::kIser + 8, 0xFFFFFFFF, Nvic::kIser + 8, 0},
      {"ISER7, the last word of the core, holds none either", Nvic::kIser + 28, 0xFFFFFFFF, Nvic::kIser + 28,
       0},
      {"ISPR0 pends IRQ 0 and 31", Nvic::kIspr, 0x80000001, Nvic::kIspr, 0x80000001},
      {"ICPR0 reads the pending bits too", Nvic::kIspr, Nvic::bank_bit(3), Nvic::kIcpr, Nvic::bank_bit(3)},
      {"ISPR1 pends no line above the chip's 48", Nvic::kIspr + 4, 0xFFFFFFFF, Nvic::kIspr + 4, 0xFFFF},
      {"IABR is read-only", Nvic::kIabr, 0xFFFFFFFF, Nvic::kIabr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nvic_.reset();
    nvic_.write(c.write_offset, c.value, 4);
    EXPECT_EQ(nvic_.read(c.read_offset, 4), c.expected);
  }
}

TEST_F(NvicTest, ClearRegistersClearOnlyTheBitsWrittenAsOne) {
  nvic_.write(Nvic::kIser, 0b1111, 4);
  nvic_.write(Nvic::kIcer, 0b0101, 4);
  EXPECT_EQ(nvic_.read(Nvic::kIser, 4), 0b1010u);
  nvic_.write(Nvic::kIspr, 0b1111, 4);
  nvic_.write(Nvic::kIcpr, 0b0011, 4);
  EXPECT_EQ(nvic_.read(Nvic::kIspr, 4), 0b1100u);
}

TEST_F(NvicTest, DeviceRequestShowsAsPendingInIspr) {
  nvic_.set_pending(6);
  EXPECT_EQ(nvic_.read(Nvic::kIspr, 4), 1u << 6);
  EXPECT_TRUE(nvic_.pending(exception::kFirstIrq + 6));
}

TEST_F(NvicTest, PriorityBytesKeepOnlyTheTopFourBits) {
  nvic_.write(Nvic::kIpr + 6, 0xFF, 1);  // byte access, as NVIC_SetPriority does
  EXPECT_EQ(nvic_.read(Nvic::kIpr + 6, 1), 0xF0u);
  nvic_.write(Nvic::kIpr + 4, 0x10203040, 4);  // IRQ 4..7 in one word
  EXPECT_EQ(nvic_.read(Nvic::kIpr + 4, 4), 0x10203040u);
  EXPECT_EQ(nvic_.priority(exception::kFirstIrq + 6), 0x20);
  nvic_.write(Nvic::kIpr + 46, 0xFFFF, 2);  // IRQ 46 and 47, the chip's last lines
  EXPECT_EQ(nvic_.read(Nvic::kIpr + 44, 4), 0xF0F0'0000u);
  EXPECT_EQ(diagnostics_.warning_count(), 0u) << log_.str();
  EXPECT_EQ(diagnostics_.not_modelled_count(), 0u) << log_.str();
}

TEST_F(NvicTest, PriorityBytesOfLinesTheChipDoesNotWireReadZeroAndIgnoreWrites) {
  nvic_.write(Nvic::kIpr + 48, 0xFFFF'FFFF, 4);    // IRQ 48..51
  nvic_.write(Nvic::kIprEnd - 4, 0xFFFF'FFFF, 4);  // IRQ 236..239, the core's last
  EXPECT_EQ(nvic_.read(Nvic::kIpr + 48, 4), 0u);
  EXPECT_EQ(nvic_.read(Nvic::kIprEnd - 4, 4), 0u);
  EXPECT_EQ(diagnostics_.warning_count(), 0u) << "reserved for this chip, but registers of the core";
  EXPECT_EQ(diagnostics_.not_modelled_count(), 0u);
}

TEST_F(NvicTest, MisusedRegistersAreReportedWithTheirNames) {
  struct Case {
    const char* name;
    std::uint32_t offset;
    unsigned size;
    const char* report;
  };
  const Case cases[] = {
      {"IABR is read-only", Nvic::kIabr, 4, "NVIC.IABR0: write to a read-only register ignored"},
      {"the enable banks take whole words", Nvic::kIser + 1, 1,
       "NVIC.ISER0: 1-byte write to a register that takes whole words"},
      {"a word past the last bank word", Nvic::kIcer + 0x20, 4,
       "NVIC.+0x0A0: write to an offset that holds no register"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nvic_.write(c.offset, 0xFF, c.size);
    EXPECT_NE(log_.str().find(c.report), std::string::npos) << log_.str();
  }
  EXPECT_EQ(nvic_.read(Nvic::kIser, 4), 0xFF00u) << "the byte write still enabled IRQ 8..15";
}

TEST_F(NvicTest, TakesTheHighestPriorityPendingExceptionThatBeatsTheMasks) {
  struct Case {
    const char* name;
    std::uint8_t irq6_priority;
    std::uint8_t irq7_priority;
    std::uint32_t primask;
    std::uint32_t basepri;
    unsigned active;  // exception number already active, 0 for none
    std::optional<unsigned> expected;
  };
  const unsigned irq6 = exception::kFirstIrq + 6;
  const unsigned irq7 = exception::kFirstIrq + 7;
  const Case cases[] = {
      {"lower value wins", 0x40, 0x20, 0, 0, 0, irq7},
      {"equal priority: lower number wins", 0x20, 0x20, 0, 0, 0, irq6},
      {"PRIMASK holds everything back", 0x00, 0x00, 1, 0, 0, std::nullopt},
      {"BASEPRI holds back priority 0x40 and lower", 0x40, 0x50, 0, 0x40, 0, std::nullopt},
      {"BASEPRI lets a higher priority through", 0x30, 0x50, 0, 0x40, 0, irq6},
      {"an active handler of equal priority is not pre-empted", 0x40, 0x40, 0, 0, exception::kPendSv,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nvic_.reset();
    nvic_.set_priority_grouping(3);  // NVIC_PRIORITYGROUP_4: all four bits pre-empt
    nvic_.set_system_priority(exception::kPendSv, 0x40);
    nvic_.write(Nvic::kIpr + 6, c.irq6_priority, 1);
    nvic_.write(Nvic::kIpr + 7, c.irq7_priority, 1);
    nvic_.write(Nvic::kIser, (1u << 6) | (1u << 7), 4);
    nvic_.write(Nvic::kIspr, (1u << 6) | (1u << 7), 4);
    if (c.active != 0) nvic_.activate(c.active);
    EXPECT_EQ(nvic_.next_to_take(c.primask, c.basepri, 0), c.expected);
  }
}

TEST_F(NvicTest, DisabledInterruptStaysPendingButIsNotTaken) {
  nvic_.set_pending(6);
  EXPECT_EQ(nvic_.next_to_take(0, 0, 0), std::nullopt);
  nvic_.write(Nvic::kIser, 1u << 6, 4);
  EXPECT_EQ(nvic_.next_to_take(0, 0, 0), exception::kFirstIrq + 6);
}

TEST_F(NvicTest, ActivationMovesPendingToActiveAndReturnRestoresThread) {
  nvic_.write(Nvic::kIser, 1u << 6, 4);
  nvic_.set_pending(6);
  nvic_.activate(exception::kFirstIrq + 6);
  EXPECT_EQ(nvic_.read(Nvic::kIabr, 4), 1u << 6);
  EXPECT_EQ(nvic_.read(Nvic::kIspr, 4), 0u);
  EXPECT_EQ(nvic_.current(), exception::kFirstIrq + 6);
  nvic_.deactivate(exception::kFirstIrq + 6);
  EXPECT_EQ(nvic_.current(), 0u);
  EXPECT_EQ(nvic_.read(Nvic::kIabr, 4), 0u);
}

TEST_F(NvicTest, PriorityGroupingDecidesWhatPreEmpts) {
  // IRQ 6 is active; IRQ 7 becomes pending. Only the group-priority bits that PRIGROUP leaves
  // above the sub-priority decide pre-emption.
  struct Case {
    const char* name;
    unsigned prigroup;
    std::uint8_t active_priority, pending_priority;
    bool pre_empts;
  };
  const Case cases[] = {
      {"PRIGROUP 3: bits 7-4 are the group, 0x40 beats 0x50", 3, 0x50, 0x40, true},
      {"PRIGROUP 4: bits 7-5, 0x40 and 0x50 are one group", 4, 0x50, 0x40, false},
      {"PRIGROUP 5: bits 7-6, group 0x00 beats group 0x40", 5, 0x50, 0x30, true},
      {"PRIGROUP 5: 0x40 and 0x70 are one group", 5, 0x70, 0x40, false},
      {"PRIGROUP 7: no group bits, nothing pre-empts", 7, 0x80, 0x00, false},
  };
  const unsigned irq6 = exception::kFirstIrq + 6, irq7 = exception::kFirstIrq + 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nvic_.reset();
    nvic_.set_priority_grouping(c.prigroup);
    nvic_.write(Nvic::kIpr + 6, c.active_priority, 1);
    nvic_.write(Nvic::kIpr + 7, c.pending_priority, 1);
    nvic_.write(Nvic::kIser, (1u << 6) | (1u << 7), 4);
    nvic_.activate(irq6);
    nvic_.set_pending(7);
    EXPECT_EQ(nvic_.next_to_take(0, 0, 0), c.pre_empts ? std::optional<unsigned>(irq7) : std::nullopt);
  }
}

}  // namespace
}  // namespace corvane::sim
