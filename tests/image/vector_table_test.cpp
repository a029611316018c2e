// The vector table of the image: 98 words at the start of flash, each slot naming the right handler.
#include <gelf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "corvane/sim/models/stm32l476_interrupts.hpp"
#include "elf_file.h"

namespace {

// 16 words for the core (the initial stack pointer and the exceptions) and 82 for the device
// interrupts, so interrupt n sits in word 16 + n.
constexpr size_t kWords = 98;
constexpr uint32_t kStackTop = 0x20018000;

// The handler name of each device interrupt the start-up file binds weakly to Default_Handler:
// every line of the simulator's table but EXTI0 (the firmware's own handler) and the unconnected.
std::string weak_handler(size_t irq) {
  const std::string_view name = corvane::sim::kStm32l476Interrupts[irq];
  // An empty result tells the caller to skip the line.
  return name.empty() || name == "EXTI0" ? std::string() : std::string(name) + "_IRQHandler";
}

class VectorTable : public testing::Test {
 protected:
  void SetUp() override {
    const ElfFile& image = firmware_image();
    ASSERT_TRUE(image.ok()) << missing_image_message(image);
    const ElfSection* table = image.section(".isr_vector");
    ASSERT_NE(table, nullptr) << "the image has no .isr_vector section";
    // Checked before the loop below indexes the bytes, which would otherwise read past the end of
    // a short table.
    ASSERT_GE(table->bytes.size(), kWords * 4);
    for (size_t i = 0; i < kWords; ++i) {
      const uint8_t* b = &table->bytes[i * 4];
      // The words are stored lowest byte first and are put together by hand, so the host's byte
      // order does not matter. The bytes 00 80 01 20 give 0x20018000. Each byte is widened to
      // unsigned before its shift, so that a high top byte does not overflow a signed int.
      words_[i] = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }
  }

  // Address of a function as the table must hold it (the symbol value of a Thumb function has bit 0 set).
  uint32_t function(const std::string& name) const {
    const auto sym = firmware_image().symbol(name);
    if (!sym || sym->section == SHN_UNDEF) {
      ADD_FAILURE() << name << " is not defined in the image";
      // The test is already marked as failed, and 0 lets the caller finish its other checks.
      return 0;
    }
    return static_cast<uint32_t>(sym->value);
  }

  std::array<uint32_t, kWords> words_{};
};

TEST_F(VectorTable, SitsFirstInFlashWith98Words) {
  const ElfSection* table = firmware_image().section(".isr_vector");
  EXPECT_EQ(table->address, 0x08000000U);
  // 98 words of 4 bytes are 0x188 bytes.
  EXPECT_EQ(table->size, 0x188U);
  const auto sym = firmware_image().symbol("g_pfnVectors");
  ASSERT_TRUE(sym.has_value());
  EXPECT_EQ(sym->value, 0x08000000U);
  EXPECT_EQ(sym->size, 0x188U);
}

// Word 0 is a stack address and is compared on its own; the other words listed hold handler
// addresses. EXTI0 is interrupt 6 and so stands in word 22.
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
    // A weak name that nothing overrides has the address of Default_Handler, so its slot would
    // pass the comparison with its own symbol; only this check notices the missing handler.
    EXPECT_NE(words_[s.word], fallback) << "a handler of its own, not Default_Handler";
  }
}

TEST_F(VectorTable, ReservedSlotsAreZero) {
  // Word 95 belongs to interrupt 79, which has no source on this device; the others are reserved
  // by the core.
  for (size_t word : {7, 8, 9, 10, 13, 95}) {
    SCOPED_TRACE(testing::Message() << "word " << word);
    EXPECT_EQ(words_[word], 0U);
  }
}

TEST_F(VectorTable, EveryOtherInterruptIsAWeakNameBoundToDefaultHandler) {
  const uint32_t fallback = function("Default_Handler");
  // function() returns 0 for a missing symbol, so this also stops the test when Default_Handler is
  // not defined.
  ASSERT_EQ(fallback & 1U, 1U);
  size_t weak_names = 0;
  for (size_t irq = 0; irq < corvane::sim::kStm32l476Interrupts.size(); ++irq) {
    const std::string name = weak_handler(irq);
    if (name.empty()) continue;
    SCOPED_TRACE(testing::Message() << "IRQ " << irq << " (word " << 16 + irq << ", " << name << ")");
    // The slot, the symbol's binding and its value are checked separately: a strong handler of the
    // same name would change all three.
    EXPECT_EQ(words_[16 + irq], fallback);
    const auto sym = firmware_image().symbol(name);
    ASSERT_TRUE(sym.has_value()) << "the weak name is missing from the image";
    EXPECT_EQ(sym->binding, unsigned{STB_WEAK});
    EXPECT_EQ(sym->value, fallback);
    ++weak_names;
  }
  // Of the 82 lines EXTI0 and one unconnected line are left out, which leaves 80. Without the
  // count, a table of empty names would skip the whole loop and pass.
  EXPECT_EQ(weak_names, 80U);
}

// The ELF entry is what a loader or debugger uses, word 1 is what the processor fetches at reset.
// Both must name the same function, Thumb bit included.
TEST_F(VectorTable, EntryPointIsResetHandler) {
  EXPECT_EQ(firmware_image().entry(), function("Reset_Handler"));
  EXPECT_EQ(firmware_image().entry(), words_[1]);
}

}  // namespace
