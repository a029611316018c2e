// The vector table of the image: 98 words at the start of flash, each slot naming the right handler.
#include <gelf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "elf_file.h"

namespace {

constexpr size_t kWords = 98;
constexpr uint32_t kStackTop = 0x20018000;

// Device interrupts IRQ 0 to 81 in order; "" marks the slots that are not weak Default_Handler names.
const std::array<const char*, 82> kIrqHandlers = {"WWDG_IRQHandler",
                                                  "PVD_PVM_IRQHandler",
                                                  "TAMP_STAMP_IRQHandler",
                                                  "RTC_WKUP_IRQHandler",
                                                  "FLASH_IRQHandler",
                                                  "RCC_IRQHandler",
                                                  "" /* EXTI0_IRQHandler */,
                                                  "EXTI1_IRQHandler",
                                                  "EXTI2_IRQHandler",
                                                  "EXTI3_IRQHandler",
                                                  "EXTI4_IRQHandler",
                                                  "DMA1_Channel1_IRQHandler",
                                                  "DMA1_Channel2_IRQHandler",
                                                  "DMA1_Channel3_IRQHandler",
                                                  "DMA1_Channel4_IRQHandler",
                                                  "DMA1_Channel5_IRQHandler",
                                                  "DMA1_Channel6_IRQHandler",
                                                  "DMA1_Channel7_IRQHandler",
                                                  "ADC1_2_IRQHandler",
                                                  "CAN1_TX_IRQHandler",
                                                  "CAN1_RX0_IRQHandler",
                                                  "CAN1_RX1_IRQHandler",
                                                  "CAN1_SCE_IRQHandler",
                                                  "EXTI9_5_IRQHandler",
                                                  "TIM1_BRK_TIM15_IRQHandler",
                                                  "TIM1_UP_TIM16_IRQHandler",
                                                  "TIM1_TRG_COM_TIM17_IRQHandler",
                                                  "TIM1_CC_IRQHandler",
                                                  "TIM2_IRQHandler",
                                                  "TIM3_IRQHandler",
                                                  "TIM4_IRQHandler",
                                                  "I2C1_EV_IRQHandler",
                                                  "I2C1_ER_IRQHandler",
                                                  "I2C2_EV_IRQHandler",
                                                  "I2C2_ER_IRQHandler",
                                                  "SPI1_IRQHandler",
                                                  "SPI2_IRQHandler",
                                                  "USART1_IRQHandler",
                                                  "USART2_IRQHandler",
                                                  "USART3_IRQHandler",
                                                  "EXTI15_10_IRQHandler",
                                                  "RTC_Alarm_IRQHandler",
                                                  "DFSDM1_FLT3_IRQHandler",
                                                  "TIM8_BRK_IRQHandler",
                                                  "TIM8_UP_IRQHandler",
                                                  "TIM8_TRG_COM_IRQHandler",
                                                  "TIM8_CC_IRQHandler",
                                                  "ADC3_IRQHandler",
                                                  "FMC_IRQHandler",
                                                  "SDMMC1_IRQHandler",
                                                  "TIM5_IRQHandler",
                                                  "SPI3_IRQHandler",
                                                  "UART4_IRQHandler",
                                                  "UART5_IRQHandler",
                                                  "TIM6_DAC_IRQHandler",
                                                  "TIM7_IRQHandler",
                                                  "DMA2_Channel1_IRQHandler",
                                                  "DMA2_Channel2_IRQHandler",
                                                  "DMA2_Channel3_IRQHandler",
                                                  "DMA2_Channel4_IRQHandler",
                                                  "DMA2_Channel5_IRQHandler",
                                                  "DFSDM1_FLT0_IRQHandler",
                                                  "DFSDM1_FLT1_IRQHandler",
                                                  "DFSDM1_FLT2_IRQHandler",
                                                  "COMP_IRQHandler",
                                                  "LPTIM1_IRQHandler",
                                                  "LPTIM2_IRQHandler",
                                                  "OTG_FS_IRQHandler",
                                                  "DMA2_Channel6_IRQHandler",
                                                  "DMA2_Channel7_IRQHandler",
                                                  "LPUART1_IRQHandler",
                                                  "QUADSPI_IRQHandler",
                                                  "I2C3_EV_IRQHandler",
                                                  "I2C3_ER_IRQHandler",
                                                  "SAI1_IRQHandler",
                                                  "SAI2_IRQHandler",
                                                  "SWPMI1_IRQHandler",
                                                  "TSC_IRQHandler",
                                                  "LCD_IRQHandler",
                                                  "" /* IRQ 79: none */,
                                                  "RNG_IRQHandler",
                                                  "FPU_IRQHandler"};

class VectorTable : public testing::Test {
 protected:
  void SetUp() override {
    const ElfFile& image = firmware_image();
    ASSERT_TRUE(image.ok()) << missing_image_message(image);
    const ElfSection* table = image.section(".isr_vector");
    ASSERT_NE(table, nullptr) << "the image has no .isr_vector section";
    ASSERT_GE(table->bytes.size(), kWords * 4);
    for (size_t i = 0; i < kWords; ++i) {
      const uint8_t* b = &table->bytes[i * 4];
      words_[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
  }

  // Address of a function as the table must hold it (the symbol value of a Thumb function has bit 0 set).
  uint32_t function(const std::string& name) const {
    const auto sym = firmware_image().symbol(name);
    if (!sym || sym->section == SHN_UNDEF) {
      ADD_FAILURE() << name << " is not defined in the image";
      return 0;
    }
    return static_cast<uint32_t>(sym->value);
  }

  std::array<uint32_t, kWords> words_{};
};

TEST_F(VectorTable, SitsFirstInFlashWith98Words) {
  const ElfSection* table = firmware_image().section(".isr_vector");
  EXPECT_EQ(table->address, 0x08000000U);
  EXPECT_EQ(table->size, 0x188U);
  const auto sym = firmware_image().symbol("g_pfnVectors");
  ASSERT_TRUE(sym.has_value());
  EXPECT_EQ(sym->value, 0x08000000U);
  EXPECT_EQ(sym->size, 0x188U);
}

TEST_F(VectorTable, CoreExceptionSlots) {
  EXPECT_EQ(words_[0], kStackTop) << "initial main stack pointer";
  struct Slot {
    size_t word;
    const char* handler;
  };
  const Slot slots[] = {{1, "Reset_Handler"},     {2, "NMI_Handler"},       {3, "HardFault_Handler"},
                        {4, "MemManage_Handler"}, {5, "BusFault_Handler"},  {6, "UsageFault_Handler"},
                        {11, "SVC_Handler"},      {12, "DebugMon_Handler"}, {14, "PendSV_Handler"},
                        {15, "SysTick_Handler"},  {22, "EXTI0_IRQHandler"}};
  const uint32_t fallback = function("Default_Handler");
  for (const Slot& s : slots) {
    SCOPED_TRACE(testing::Message() << "word " << s.word << " (" << s.handler << ")");
    EXPECT_EQ(words_[s.word], function(s.handler));
    EXPECT_EQ(words_[s.word] & 1U, 1U) << "Thumb bit";
    EXPECT_NE(words_[s.word], fallback) << "a handler of its own, not Default_Handler";
  }
}

TEST_F(VectorTable, ReservedSlotsAreZero) {
  for (size_t word : {7, 8, 9, 10, 13, 95}) {
    SCOPED_TRACE(testing::Message() << "word " << word);
    EXPECT_EQ(words_[word], 0U);
  }
}

TEST_F(VectorTable, EveryOtherInterruptIsAWeakNameBoundToDefaultHandler) {
  const uint32_t fallback = function("Default_Handler");
  ASSERT_EQ(fallback & 1U, 1U);
  size_t weak_names = 0;
  for (size_t irq = 0; irq < kIrqHandlers.size(); ++irq) {
    const std::string name = kIrqHandlers[irq];
    if (name.empty()) continue;
    SCOPED_TRACE(testing::Message() << "IRQ " << irq << " (word " << 16 + irq << ", " << name << ")");
    EXPECT_EQ(words_[16 + irq], fallback);
    const auto sym = firmware_image().symbol(name);
    ASSERT_TRUE(sym.has_value()) << "the weak name is missing from the image";
    EXPECT_EQ(sym->binding, unsigned{STB_WEAK});
    EXPECT_EQ(sym->value, fallback);
    ++weak_names;
  }
  EXPECT_EQ(weak_names, 80U);
}

TEST_F(VectorTable, EntryPointIsResetHandler) {
  EXPECT_EQ(firmware_image().entry(), function("Reset_Handler"));
  EXPECT_EQ(firmware_image().entry(), words_[1]);
}

}  // namespace
