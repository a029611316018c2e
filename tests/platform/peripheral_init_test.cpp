// The set-up operations that compute: LL_SPI_Init, LL_GPIO_Init, LL_EXTI_Init, SYSCFG EXTI source, DMA
// channel reset.
#include <gtest/gtest.h>

#include <cstdint>

#include "host_registers.h"
#include "stm32l4xx_ll_dma.h"
#include "stm32l4xx_ll_exti.h"
#include "stm32l4xx_ll_gpio.h"
#include "stm32l4xx_ll_spi.h"
#include "stm32l4xx_ll_system.h"

namespace {

// Exercises set-up functions that merge new settings into registers which may still hold old ones.
// The tests preset registers with stale values, call a function and compare the contents, so
// fields that must survive are checked along with those that must change. The registers are plain
// memory, so a write-1-to-clear register simply keeps the value written to it, which lets a test
// see the exact write. The SPI tests share the base settings built here and alter single fields of
// their own copy.
LL_SPI_InitTypeDef radio_link_settings() {
  LL_SPI_InitTypeDef init{};
  init.TransferDirection = LL_SPI_FULL_DUPLEX;
  init.Mode = LL_SPI_MODE_MASTER;
  init.DataWidth = LL_SPI_DATAWIDTH_8BIT;
  init.ClockPolarity = LL_SPI_POLARITY_LOW;
  init.ClockPhase = LL_SPI_PHASE_1EDGE;
  init.NSS = LL_SPI_NSS_SOFT;
  init.BaudRate = LL_SPI_BAUDRATEPRESCALER_DIV16;
  init.BitOrder = LL_SPI_MSB_FIRST;
  init.CRCCalculation = LL_SPI_CRCCALCULATION_DISABLE;
  init.CRCPoly = 7;
  return init;
}

TEST(SpiInit, RadioLinkSettingsGiveCr1_031C) {
  reset_host_registers();
  SPI1->CR1 = SPI_CR1_LSBFIRST | SPI_CR1_CPOL | SPI_CR1_BIDIMODE;  // stale settings, SPE clear
  // 0x0F00 sets all four DS bits, so 8-bit frames (0x0700) require clearing one. SSOE has to go
  // and FRXTH has to stay.
  SPI1->CR2 = 0x0F00 | SPI_CR2_SSOE | SPI_CR2_FRXTH;
  LL_SPI_InitTypeDef init = radio_link_settings();
  // Differs from the reset polynomial 7, so that a write made with CRC off would be seen.
  init.CRCPoly = 0x1D;
  ASSERT_EQ(LL_SPI_Init(SPI1, &init), SUCCESS);
  EXPECT_EQ(SPI1->CR1, 0x031CU) << "MSTR, SSI, SSM, BR = /16; nothing kept but SPE (clear)";
  EXPECT_EQ(SPI1->CR2, 0x0700U | SPI_CR2_FRXTH) << "DS = 8 bits and SSOE clear; FRXTH untouched";
  EXPECT_EQ(SPI1->CRCPR, 7U) << "CRC is off: the polynomial is not written";
}

TEST(SpiInit, HardwareNssOutputAndCrcAreApplied) {
  reset_host_registers();
  LL_SPI_InitTypeDef init = radio_link_settings();
  init.NSS = LL_SPI_NSS_HARD_OUTPUT;
  init.CRCCalculation = LL_SPI_CRCCALCULATION_ENABLE;
  init.CRCPoly = 0x1D;
  ASSERT_EQ(LL_SPI_Init(SPI1, &init), SUCCESS);
  // SSM is gone but SSI remains: SSI comes with master mode, not with the software NSS setting.
  EXPECT_EQ(SPI1->CR1, SPI_CR1_MSTR | SPI_CR1_SSI | LL_SPI_BAUDRATEPRESCALER_DIV16 | SPI_CR1_CRCEN);
  EXPECT_EQ(SPI1->CR2, 0x0700U | SPI_CR2_SSOE);
  EXPECT_EQ(SPI1->CRCPR, 0x1DU);
}

TEST(SpiInit, RefusesAnEnabledSpiAndWritesNothing) {
  reset_host_registers();
  // CPHA is stale on purpose: the requested settings use the first edge, so a write to CR1 would
  // clear it.
  SPI1->CR1 = SPI_CR1_SPE | SPI_CR1_CPHA;
  SPI1->CR2 = 0x0F00;
  LL_SPI_InitTypeDef init = radio_link_settings();
  // With CRC on, an accepted call would write the polynomial, so CRCPR still reading 7 shows that
  // the refusal came first.
  init.CRCCalculation = LL_SPI_CRCCALCULATION_ENABLE;
  init.CRCPoly = 0x1D;
  EXPECT_EQ(LL_SPI_Init(SPI1, &init), ERROR);
  EXPECT_EQ(SPI1->CR1, SPI_CR1_SPE | SPI_CR1_CPHA);
  EXPECT_EQ(SPI1->CR2, 0x0F00U);
  EXPECT_EQ(SPI1->CRCPR, 7U);
}

// The configuration registers of one port as plain values. The tables fill it by position, so the
// field order has to match load and state_of.
struct GpioState {
  uint32_t moder, otyper, ospeedr, pupdr, afrl, afrh;
};

// Takes a copy, so the checks compare one snapshot taken after the call.
GpioState state_of(const GPIO_TypeDef& port) {
  return {port.MODER, port.OTYPER, port.OSPEEDR, port.PUPDR, port.AFR[0], port.AFR[1]};
}

void load(GPIO_TypeDef& port, const GpioState& s) {
  port.MODER = s.moder;
  port.OTYPER = s.otyper;
  port.OSPEEDR = s.ospeedr;
  port.PUPDR = s.pupdr;
  port.AFR[0] = s.afrl;
  port.AFR[1] = s.afrh;
}

TEST(GpioInit, WritesEachFieldOfEveryPinInTheMaskAndOnlyThose) {
  // Every register starts with all bits set, so a field that is written shows its new value and a field
  // that is not written stays all ones.
  const GpioState ones{0xFFFFFFFF, 0x0000FFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  struct Case {
    const char* name;
    LL_GPIO_InitTypeDef init;
    GpioState expected;
  };
  // MODER, OSPEEDR and PUPDR use two bits per pin, OTYPER one and AFR four. Output mode 01 on pins
  // 4 and 8 therefore clears bits 9 and 17, giving 0xFFFDFDFF. In the alternate row, pins 2 and 3
  // are nibbles 2 and 3 of AFRL, while pin 10 is nibble 2 of AFRH. The first row asks for AF5 but
  // is not in alternate mode, so both AFR words must stay all ones.
  const Case cases[] = {
      {"outputs PA4 and PA8: mode, speed, pull, output type; no alternate function",
       {LL_GPIO_PIN_4 | LL_GPIO_PIN_8, LL_GPIO_MODE_OUTPUT, LL_GPIO_SPEED_FREQ_LOW, LL_GPIO_OUTPUT_PUSHPULL,
        LL_GPIO_PULL_NO, LL_GPIO_AF_5},
       {0xFFFDFDFF, 0x0000FEEF, 0xFFFCFCFF, 0xFFFCFCFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"alternate PA2/PA3 on AF7 (AFRL) and PA10 on AF7 (AFRH)",
       {LL_GPIO_PIN_2 | LL_GPIO_PIN_3 | LL_GPIO_PIN_10, LL_GPIO_MODE_ALTERNATE, LL_GPIO_SPEED_FREQ_VERY_HIGH,
        LL_GPIO_OUTPUT_PUSHPULL, LL_GPIO_PULL_NO, LL_GPIO_AF_7},
       {0xFFEFFFAF, 0x0000FBF3, 0xFFFFFFFF, 0xFFCFFF0F, 0xFFFF77FF, 0xFFFFF7FF}},
      {"input PC13 with pull-up: speed, output type and alternate function untouched",
       {LL_GPIO_PIN_13, LL_GPIO_MODE_INPUT, LL_GPIO_SPEED_FREQ_LOW, LL_GPIO_OUTPUT_PUSHPULL, LL_GPIO_PULL_UP,
        LL_GPIO_AF_0},
       {0xF3FFFFFF, 0x0000FFFF, 0xFFFFFFFF, 0xF7FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
      {"open-drain output PB0, medium speed, pull-down",
       {LL_GPIO_PIN_0, LL_GPIO_MODE_OUTPUT, LL_GPIO_SPEED_FREQ_MEDIUM, LL_GPIO_OUTPUT_OPENDRAIN,
        LL_GPIO_PULL_DOWN, LL_GPIO_AF_0},
       {0xFFFFFFFD, 0x0000FFFF, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_host_registers();
    // Must follow the reset, which would otherwise put the GPIOA reset values back over the
    // all-ones pattern.
    load(*GPIOA, ones);
    LL_GPIO_InitTypeDef init = c.init;
    EXPECT_EQ(LL_GPIO_Init(GPIOA, &init), SUCCESS);
    const GpioState got = state_of(*GPIOA);
    EXPECT_EQ(got.moder, c.expected.moder) << "MODER";
    EXPECT_EQ(got.otyper, c.expected.otyper) << "OTYPER";
    EXPECT_EQ(got.ospeedr, c.expected.ospeedr) << "OSPEEDR";
    EXPECT_EQ(got.pupdr, c.expected.pupdr) << "PUPDR";
    EXPECT_EQ(got.afrl, c.expected.afrl) << "AFRL";
    EXPECT_EQ(got.afrh, c.expected.afrh) << "AFRH";
  }
}

TEST(GpioPinOperations, ResetWritesBrrAndFieldSettersTouchOnePin) {
  reset_host_registers();
  LL_GPIO_ResetOutputPin(GPIOA, LL_GPIO_PIN_4 | LL_GPIO_PIN_8);
  EXPECT_EQ(GPIOA->BRR, 0x0110U);
  // The two registers start at opposite extremes: pull-up 01 must set one bit in an empty PUPDR,
  // and input mode 00 must clear two bits in a full MODER.
  GPIOB->MODER = 0xFFFFFFFF;
  GPIOB->PUPDR = 0;
  LL_GPIO_SetPinPull(GPIOB, LL_GPIO_PIN_0, LL_GPIO_PULL_UP);
  LL_GPIO_SetPinMode(GPIOB, LL_GPIO_PIN_0, LL_GPIO_MODE_INPUT);
  EXPECT_EQ(GPIOB->PUPDR, 0x1U);
  EXPECT_EQ(GPIOB->MODER, 0xFFFFFFFCU);
}

TEST(ExtiInit, ArmsLinesForTheRequestedModeAndEdge) {
  struct Bank {
    uint32_t imr, emr, rtsr, ftsr;
  };
  // Line 0 starts with event mask and rising trigger set, so the clears are visible; line 1 is set in
  // every register and must stay untouched.
  const Bank start{0x2, 0x3, 0x3, 0x2};
  struct Case {
    const char* name;
    uint8_t mode;
    uint8_t trigger;
    Bank expected;
  };
  // Bit 1 stays set throughout and bit 0 follows the request. For the falling-edge interrupt, IMR
  // goes from 0x2 to 0x3, EMR from 0x3 to 0x2, RTSR from 0x3 to 0x2 and FTSR from 0x2 to 0x3. With
  // no trigger given, RTSR and FTSR keep their start values 0x3 and 0x2.
  const Case cases[] = {
      {"interrupt on the falling edge", LL_EXTI_MODE_IT, LL_EXTI_TRIGGER_FALLING, {0x3, 0x2, 0x2, 0x3}},
      {"event on the rising edge", LL_EXTI_MODE_EVENT, LL_EXTI_TRIGGER_RISING, {0x2, 0x3, 0x3, 0x2}},
      {"interrupt and event on both edges",
       LL_EXTI_MODE_IT_EVENT,
       LL_EXTI_TRIGGER_RISING_FALLING,
       {0x3, 0x3, 0x3, 0x3}},
      {"interrupt, triggers left as they are", LL_EXTI_MODE_IT, LL_EXTI_TRIGGER_NONE, {0x3, 0x2, 0x3, 0x2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_host_registers();
    EXTI->IMR1 = start.imr;
    EXTI->EMR1 = start.emr;
    EXTI->RTSR1 = start.rtsr;
    EXTI->FTSR1 = start.ftsr;
    // A marker in the mask register of the upper lines, which this request does not name.
    EXTI->IMR2 = 0xA5;
    LL_EXTI_InitTypeDef init{LL_EXTI_LINE_0, LL_EXTI_LINE_NONE, ENABLE, c.mode, c.trigger};
    EXPECT_EQ(LL_EXTI_Init(&init), SUCCESS);
    EXPECT_EQ(EXTI->IMR1, c.expected.imr) << "IMR1";
    EXPECT_EQ(EXTI->EMR1, c.expected.emr) << "EMR1";
    EXPECT_EQ(EXTI->RTSR1, c.expected.rtsr) << "RTSR1";
    EXPECT_EQ(EXTI->FTSR1, c.expected.ftsr) << "FTSR1";
    EXPECT_EQ(EXTI->IMR2, 0xA5U) << "lines 32 to 63 untouched with LL_EXTI_LINE_NONE";
  }
}

TEST(ExtiInit, DisableMasksTheLinesAndUnknownCodesAreRefused) {
  reset_host_registers();
  EXTI->IMR1 = 0x3;
  EXTI->EMR1 = 0x3;
  EXTI->FTSR1 = 0x1;
  LL_EXTI_InitTypeDef off{LL_EXTI_LINE_0, LL_EXTI_LINE_NONE, DISABLE, LL_EXTI_MODE_IT,
                          LL_EXTI_TRIGGER_FALLING};
  EXPECT_EQ(LL_EXTI_Init(&off), SUCCESS);
  EXPECT_EQ(EXTI->IMR1, 0x2U);
  EXPECT_EQ(EXTI->EMR1, 0x2U);
  EXPECT_EQ(EXTI->FTSR1, 0x1U) << "disabling leaves the edge selection";

  // 7 is not one of the mode codes and 9 below is not one of the trigger codes; each is paired
  // with an otherwise valid request, so it alone causes the ERROR.
  LL_EXTI_InitTypeDef bad_mode{LL_EXTI_LINE_0, LL_EXTI_LINE_NONE, ENABLE, 7, LL_EXTI_TRIGGER_FALLING};
  EXPECT_EQ(LL_EXTI_Init(&bad_mode), ERROR);
  LL_EXTI_InitTypeDef bad_trigger{LL_EXTI_LINE_0, LL_EXTI_LINE_NONE, ENABLE, LL_EXTI_MODE_IT, 9};
  EXPECT_EQ(LL_EXTI_Init(&bad_trigger), ERROR);
}

TEST(ExtiFlags, ClearWritesOnlyTheGivenLine) {
  reset_host_registers();
  EXTI->PR1 = 0x5;
  EXPECT_EQ(LL_EXTI_IsActiveFlag_0_31(LL_EXTI_LINE_0), 1U);
  EXPECT_EQ(LL_EXTI_IsActiveFlag_0_31(LL_EXTI_LINE_1), 0U);
  LL_EXTI_ClearFlag_0_31(LL_EXTI_LINE_0);
  EXPECT_EQ(EXTI->PR1, LL_EXTI_LINE_0) << "PR1 is write-1-to-clear: the write carries line 0 alone";
}

TEST(SyscfgExtiSource, SelectsThePortFieldOfEachLine) {
  struct Case {
    uint32_t line_code;
    uint32_t port;
    uint32_t reg;
    uint32_t value;
  };
  const Case cases[] = {
      {LL_SYSCFG_EXTI_LINE0, LL_SYSCFG_EXTI_PORTB, 0, 0x1},
      {LL_SYSCFG_EXTI_LINE3, LL_SYSCFG_EXTI_PORTC, 0, 0x2000},
      {LL_SYSCFG_EXTI_LINE13, LL_SYSCFG_EXTI_PORTC, 3, 0x20},
      {LL_SYSCFG_EXTI_LINE15, LL_SYSCFG_EXTI_PORTH, 3, 0x7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "EXTICR" << c.reg + 1 << " value " << c.value);
    reset_host_registers();
    SYSCFG->EXTICR[c.reg] = 0;
    LL_SYSCFG_SetEXTISource(c.port, c.line_code);
    EXPECT_EQ(SYSCFG->EXTICR[c.reg], c.value);
    EXPECT_EQ(LL_SYSCFG_GetEXTISource(c.line_code), c.port);
  }
}

TEST(DmaDeInit, ClearsOneChannelItsFlagsAndItsRequestSelection) {
  reset_host_registers();
  // Every channel is made to look configured, so a reset that reaches a neighbour can be told from
  // one that does not.
  for (auto& channel : DMA1->CHANNEL) {
    channel.CCR = 0x1;
    channel.CNDTR = 10;
    channel.CPAR = 0x40013000;
    channel.CMAR = 0x20000000;
  }
  // One request code per channel, four bits each. Channel 3 owns bits 8 to 11, so only that digit
  // turns to 0 in the expected 0x01111011.
  DMA1->CSELR = 0x01111111;
  EXPECT_EQ(LL_DMA_DeInit(DMA1, LL_DMA_CHANNEL_3), SUCCESS);
  // Channels are numbered from 1 but the array from 0, so channel 3 is element 2.
  EXPECT_EQ(DMA1->CHANNEL[2].CCR, 0U);
  EXPECT_EQ(DMA1->CHANNEL[2].CNDTR, 0U);
  EXPECT_EQ(DMA1->CHANNEL[2].CPAR, 0U);
  EXPECT_EQ(DMA1->CHANNEL[2].CMAR, 0U);
  // Four flags per channel put those of channel 3 at bit (3 - 1) * 4 = 8, hence 0xF << 8.
  EXPECT_EQ(DMA1->IFCR, 0xF00U) << "the four flags of channel 3";
  EXPECT_EQ(DMA1->CSELR, 0x01111011U);
  EXPECT_EQ(DMA1->CHANNEL[1].CCR, 0x1U) << "other channels untouched";
  // Valid channels run from 1 to 7; the values just outside both ends must be refused.
  EXPECT_EQ(LL_DMA_DeInit(DMA1, 0), ERROR);
  EXPECT_EQ(LL_DMA_DeInit(DMA1, 8), ERROR);
}

}  // namespace
