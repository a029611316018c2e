// Where the firmware preset puts the target images, and a check that names the missing file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane::sim::testing {

inline std::string target_image(const std::string& name) {
  return std::string(CORVANE_TARGET_IMAGES_DIR) + "/" + name + ".elf";
}

// Each faulty target image, the start of the line its fault is reported with, up to the PC (which
// depends on the code generated), and the source line of that PC (the fixture's faulting line).
struct FaultCase {
  const char* image;
  const char* line_start;
  const char* source;
};

inline constexpr FaultCase kFaultCases[] = {
    {"undefined_instruction", "fault: undefined instruction 0xde00 at 0x", "undefined_instruction.cpp:3)"},
    {"flash_write", "fault: write to flash at 0x08000010 (pc 0x", "flash_write.cpp:5)"},
    {"unmapped_peripheral", "fault: read of a peripheral address no model claims at 0x40013400 (pc 0x",
     "unmapped_peripheral.cpp:4)"},
    {"unhandled_interrupt", "fault: IRQ 38 (USART2) has no handler of its own: entered Default_Handler at 0x",
     "unhandled_interrupt.cpp:9)"},
    {"stack_overflow", "fault: stack overflow: the stack (sp 0x", "stack_overflow.cpp:8)"},
    {"undefined_after_wfe", "fault: undefined instruction 0xe841 at 0x", "undefined_after_wfe.cpp:4)"},
    {"exti_storm", "fault: interrupt storm: IRQ 6 (EXTI0) entered 10000 times in ", "target_image.hpp:45)"},
    {"self_pending_storm", "fault: interrupt storm: IRQ 7 (EXTI1) entered 10000 times in ",
     "self_pending_storm.cpp:27)"},
    {"branch_to_even_address",
     "fault: invalid state (INVSTATE UsageFault): a branch or return to an even address, which would leave "
     "Thumb state at 0x",
     "branch_to_even_address.cpp:6)"},
    {"fpu_left_off",
     "fault: FP instruction with the FPU off (NOCP UsageFault): CPACR 0x00000000 does not give this code "
     "access to CP10 and CP11 at 0x",
     "fpu_left_off.cpp:8)"},
    {"erased_vector",
     "fault: bad vector for PendSV, a HardFault on the device: 0xffffffff is erased flash, whose fetch from "
     "0xfffffffe faults; the table entry at 0x08080038 (pc 0x",
     "erased_vector.cpp:9)"},
    {"exc_return_vector",
     "fault: bad vector for SVCall, a HardFault on the device: 0xfffffff9 is an EXC_RETURN value, not a "
     "handler, and its fetch from 0xfffffff8 faults; the table entry at 0x0000002c (pc 0x",
     "exc_return_vector.cpp:9)"},
    {"bad_exc_return",
     "fault: exception return 0xfffffff1 (handler mode, main stack, basic frame) from SVCall, taken from "
     "thread "
     "mode (on the device an INVPC UsageFault) at 0xfffffff1 (pc 0x",
     "bad_exc_return.cpp:4)"},
    {"even_vector", "fault: bad vector for PendSV, an INVSTATE UsageFault on the device: 0x0800",
     "even_vector.cpp:16)"},
};

// Fails the test, naming the build step that makes the image, when it is missing.
#define ASSERT_TARGET_IMAGE_EXISTS(path)     \
  ASSERT_TRUE(std::filesystem::exists(path)) \
      << (path) << " is missing: build the firmware preset first (cmake --build --preset firmware)"

}  // namespace corvane::sim::testing
