// Where the firmware preset puts the target images, and a check that names the missing file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::sim::testing {

inline std::string target_image(const std::string& name) {
  return std::string(CORVANE_TARGET_IMAGES_DIR) + "/" + name + ".elf";
}

// Each faulty target image and the start of the one line its fault is reported with, up to the
// PC, which depends on the code generated.
struct FaultCase {
  const char* image;
  const char* line_start;
};

inline constexpr FaultCase kFaultCases[] = {
    {"undefined_instruction", "fault: undefined instruction 0xde00 at 0x"},
    {"flash_write", "fault: write to flash at 0x08000010 (pc 0x"},
    {"unmapped_peripheral", "fault: read of a peripheral address no model claims at 0x40013400 (pc 0x"},
    {"unhandled_interrupt",
     "fault: IRQ 38 (USART2) has no handler of its own: entered Default_Handler at 0x"},
    {"stack_overflow", "fault: stack overflow: the stack (sp 0x"},
    {"undefined_after_wfe", "fault: undefined instruction 0xe841 at 0x"},
    {"exti_storm", "fault: interrupt storm: IRQ 6 (EXTI0) entered 10000 times in "},
    {"branch_to_even_address",
     "fault: invalid state (INVSTATE UsageFault): a branch or return to an even address, which would leave "
     "Thumb state at 0x"},
};

// Fails the test, naming the build step that makes the image, when it is missing.
#define ASSERT_TARGET_IMAGE_EXISTS(path)     \
  ASSERT_TRUE(std::filesystem::exists(path)) \
      << (path) << " is missing: build the firmware preset first (cmake --build --preset firmware)"

}  // namespace corvane::sim::testing
