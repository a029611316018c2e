// Core helpers: priority grouping, priority encoding, priority bytes and enables.
#include <gtest/gtest.h>

#include <cstdint>

#include "host_registers.h"
#include "stm32l4xx.h"

namespace {

TEST(NvicEncodePriority, SplitsTheFourPriorityBitsAsTheGroupingSays) {
  struct Case {
    uint32_t grouping;
    uint32_t preempt;
    uint32_t sub;
    uint32_t encoded;
  };
  const Case cases[] = {
      // Grouping 0 to 3: all four bits pre-emption, sub-priority dropped.
      {0, 5, 1, 5},
      {2, 15, 3, 15},
      {3, 0, 0, 0},
      {3, 5, 1, 5},
      {3, 15, 15, 15},
      {3, 16, 0, 0},  // wider than four bits: truncated
      // Grouping 4: 3 pre-emption bits, 1 sub-priority bit.
      {4, 5, 1, 0xB},
      {4, 15, 3, 0xF},
      // Grouping 5: 2 + 2.
      {5, 5, 1, 0x5},
      {5, 3, 2, 0xE},
      // Grouping 6: 1 + 3.
      {6, 5, 1, 0x9},
      {6, 0, 7, 0x7},
      // Grouping 7: no pre-emption bits, 4 sub-priority bits.
      {7, 5, 9, 0x9},
      {7, 0, 15, 0xF},
      // Only the low three bits of the grouping count.
      {8 + 3, 5, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grouping " << c.grouping << ", pre-emption " << c.preempt << ", sub "
                                    << c.sub);
    EXPECT_EQ(NVIC_EncodePriority(c.grouping, c.preempt, c.sub), c.encoded);
  }
}

TEST(NvicPriorityGrouping, WritesPrigroupWithTheKeyAndKeepsOtherBits) {
  reset_host_registers();
  SCB->AIRCR = 0xFA058000U;  // ENDIANNESS-like high bit set, PRIGROUP 0
  NVIC_SetPriorityGrouping(3);
  EXPECT_EQ(SCB->AIRCR, 0x05FA8300U) << "write key 0x05FA, PRIGROUP 3, bit 15 kept";
  EXPECT_EQ(NVIC_GetPriorityGrouping(), 3U);
  NVIC_SetPriorityGrouping(7);
  EXPECT_EQ(NVIC_GetPriorityGrouping(), 7U);
}

TEST(NvicPriority, FourBitPrioritySitsInTheTopOfTheByte) {
  reset_host_registers();
  NVIC_SetPriority(EXTI0_IRQn, 0xF);
  EXPECT_EQ(NVIC->IP[6], 0xF0U);
  NVIC_SetPriority(EXTI0_IRQn, 0);
  EXPECT_EQ(NVIC->IP[6], 0x00U);
  NVIC_SetPriority(SysTick_IRQn, 0x3);
  EXPECT_EQ(SCB->SHP[11], 0x30U) << "exception 15 lives in the system handler priority bytes";
  EXPECT_EQ(NVIC_GetPriority(SysTick_IRQn), 0x3U);
}

TEST(NvicEnable, SetsOneBitOfTheRightIserWord) {
  reset_host_registers();
  NVIC_EnableIRQ(EXTI0_IRQn);
  NVIC_EnableIRQ(USART2_IRQn);
  NVIC_EnableIRQ(FPU_IRQn);
  EXPECT_EQ(NVIC->ISER[0], 1U << 6) << "ISER is write-1-to-set: each write names only its own interrupt";
  EXPECT_EQ(NVIC->ISER[1], 1U << (38 - 32));
  EXPECT_EQ(NVIC->ISER[2], 1U << (81 - 64));
}

}  // namespace
