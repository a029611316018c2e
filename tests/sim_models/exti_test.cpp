// EXTI: edges on the selected port's pins become pending lines and NVIC interrupts.
#include <gtest/gtest.h>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

class ExtiTest : public BoardFixture {
 protected:
  ExtiTest() {
    enable_clocks(Rcc::kAhb2enrGpioa | Rcc::kAhb2enrGpiob | Rcc::kAhb2enrGpioc, 0, Rcc::kApb2enrSyscfg);
    // As the firmware arms the radio's IRQ line: EXTI0 from port B, PB0 input with pull-up.
    modify(kSyscfg + Syscfg::kExticr1, 0x7u, 1u);
    modify(kGpiob + GpioPort::kPupdr, 3u, 1u);
    modify(kGpiob + GpioPort::kModer, 3u, 0u);
  }

  void arm_line0(bool imr, bool rtsr, bool ftsr) {
    modify(kExti + Exti::kImr1, 1u, imr ? 1u : 0u);
    modify(kExti + Exti::kRtsr1, 1u, rtsr ? 1u : 0u);
    modify(kExti + Exti::kFtsr1, 1u, ftsr ? 1u : 0u);
  }

  GpioPort& portb() { return mcu.gpio('B'); }
};

TEST_F(ExtiTest, RegistersStartAtTheirResetValues) {
  EXPECT_EQ(read(kExti + Exti::kImr1), 0xFF82'0000u);
  EXPECT_EQ(read(kExti + Exti::kImr2), 0x0000'0087u);
  for (std::uint32_t offset :
       {Exti::kEmr1, Exti::kRtsr1, Exti::kFtsr1, Exti::kSwier1, Exti::kPr1, Exti::kPr2}) {
    EXPECT_EQ(read(kExti + offset), 0u) << mcu.exti().register_name(offset);
  }
}

TEST_F(ExtiTest, AnEdgePendsOnlyForItsEnabledTriggerAndInterruptsOnlyWhenUnmasked) {
  struct Case {
    const char* name;
    bool imr, rtsr, ftsr;
    bool falling;
    bool pending;
    std::vector<unsigned> irqs;
  };
  const Case cases[] = {
      {"falling edge, IMR and FTSR", true, false, true, true, true, {6}},
      {"falling edge, FTSR but masked", false, false, true, true, true, {}},
      {"falling edge, IMR but no trigger", true, false, false, true, false, {}},
      {"rising edge with only FTSR", true, false, true, false, false, {}},
      {"rising edge, IMR and RTSR", true, true, false, false, true, {6}},
      {"falling edge with only RTSR", true, true, false, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portb().set_input_level(0, c.falling);  // the level before the edge
    write(kExti + Exti::kPr1, 1u);
    interrupts.raised.clear();
    arm_line0(c.imr, c.rtsr, c.ftsr);
    portb().set_input_level(0, !c.falling);
    EXPECT_EQ(read(kExti + Exti::kPr1) & 1u, c.pending ? 1u : 0u);
    EXPECT_EQ(interrupts.raised, c.irqs);
  }
}

TEST_F(ExtiTest, PendingBitClearsByWritingOne) {
  arm_line0(true, false, true);
  portb().set_input_level(0, false);
  ASSERT_EQ(read(kExti + Exti::kPr1), 1u);
  write(kExti + Exti::kPr1, 0u);
  EXPECT_EQ(read(kExti + Exti::kPr1), 1u) << "writing 0 leaves it pending";

  // Another falling edge while the line is still pending raises nothing new.
  portb().set_input_level(0, true);
  portb().set_input_level(0, false);
  EXPECT_EQ(interrupts.raised, std::vector<unsigned>{6});

  EXPECT_TRUE(mcu.exti().irq_asserted(6)) << "the request stays up until PR1 is cleared";
  write(kExti + Exti::kPr1, 1u);
  EXPECT_EQ(read(kExti + Exti::kPr1), 0u) << "writing 1 clears it";
  EXPECT_FALSE(mcu.exti().irq_asserted(6));
  portb().set_input_level(0, true);
  portb().set_input_level(0, false);
  EXPECT_EQ(interrupts.raised, (std::vector<unsigned>{6, 6}))
      << "the next edge after clearing interrupts again";
}

TEST_F(ExtiTest, UnmaskingAPendingLineRaisesItsInterrupt) {
  arm_line0(false, false, true);
  portb().set_input_level(0, false);
  EXPECT_TRUE(interrupts.raised.empty());
  modify(kExti + Exti::kImr1, 0, 1u);
  EXPECT_EQ(interrupts.raised, std::vector<unsigned>{6});
}

TEST_F(ExtiTest, EachLineWatchesThePortItsExticrSelects) {
  struct Case {
    const char* name;
    unsigned line;
    char selected_port;
    char edge_port;
    std::vector<unsigned> irqs;
  };
  const Case cases[] = {
      {"PB0 on line 0 selected to port A: ignored", 0, 'A', 'B', {}},
      {"PA0 on line 0 selected to port A", 0, 'A', 'A', {6}},
      {"PC3 on line 3", 3, 'C', 'C', {9}},
      {"PB7 on line 7: EXTI9_5", 7, 'B', 'B', {23}},
      {"PC13 on line 13: EXTI15_10", 13, 'C', 'C', {40}},
      {"PA13 on line 13 selected to port C: ignored", 13, 'C', 'A', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t exticr = kSyscfg + Syscfg::kExticr1 + 4 * (c.line / 4);
    const unsigned shift = 4 * (c.line % 4);
    modify(exticr, 0x7u << shift, static_cast<std::uint32_t>(c.selected_port - 'A') << shift);
    const std::uint32_t edge_base = c.edge_port == 'A' ? kGpioa : c.edge_port == 'B' ? kGpiob : kGpioc;
    modify(edge_base + GpioPort::kModer, 3u << (2 * c.line), 0);  // input
    modify(kExti + Exti::kImr1, 0, 1u << c.line);
    modify(kExti + Exti::kFtsr1, 0, 1u << c.line);
    mcu.gpio(c.edge_port).set_input_level(c.line, true);
    write(kExti + Exti::kPr1, 0xFFFFu);
    interrupts.raised.clear();
    mcu.gpio(c.edge_port).set_input_level(c.line, false);
    EXPECT_EQ(interrupts.raised, c.irqs);
    mcu.gpio(c.edge_port).release_input(c.line);
  }
}

TEST_F(ExtiTest, AnAnalogPinGivesNoEdges) {
  modify(kGpioc + GpioPort::kModer, 0, 3u << 26);  // PC13 analog, as after reset
  modify(kSyscfg + Syscfg::kExticr4, 0x7u << 4, 2u << 4);
  modify(kExti + Exti::kImr1, 0, 1u << 13);
  modify(kExti + Exti::kFtsr1, 0, 1u << 13);
  mcu.gpio('C').set_input_level(13, true);
  mcu.gpio('C').set_input_level(13, false);
  EXPECT_EQ(read(kExti + Exti::kPr1), 0u);
  EXPECT_TRUE(interrupts.raised.empty());
}

TEST_F(ExtiTest, SoftwareTriggerPendsTheLine) {
  modify(kExti + Exti::kImr1, 0, 1u << 2);
  write(kExti + Exti::kSwier1, 1u << 2);
  EXPECT_EQ(read(kExti + Exti::kPr1), 1u << 2);
  EXPECT_EQ(interrupts.raised, std::vector<unsigned>{8});
  write(kExti + Exti::kPr1, 1u << 2);
  EXPECT_EQ(read(kExti + Exti::kSwier1), 0u) << "clearing the pending bit clears SWIER";
}

}  // namespace
}  // namespace corvane::sim::testing
