// What the command line prints when the firmware faults (exit 2): the fault line with the source
// file and line of the PC, then the core registers and the faulting address, e.g.
//
//   fault: write to flash at 0x08000010 (pc 0x08000190 in main, tests/target_images/flash_write.cpp:9)
//     r0  0x08000010  r1  0x12345678  r2  0x00000000  r3  0x00000000
//     ...
//     xpsr 0x61000000  address 0x08000010
#pragma once

#include <string>

#include "corvane/sim/core/machine.hpp"
#include "corvane/sim/core/source_lines.hpp"

namespace corvane::app {

// The report's lines, each ending in a line feed; empty when the machine has not faulted.
std::string fault_report(const sim::Machine& machine, const sim::SourceLines& lines);
// The first line alone, without its line feed.
std::string fault_headline(const sim::Machine& machine, const sim::SourceLines& lines);

}  // namespace corvane::app
