// The XML documents the GDB server hands out through qXfer: the register layout (target
// description) and the memory map GDB needs to program flash with `load`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "corvane/sim/memory_map.hpp"

namespace corvane::sim::gdb_xml {

// Register numbers follow the order of Machine::CoreRegister: r0-r12, sp, lr, pc, xpsr (the
// M-profile core), msp, psp, primask, basepri, faultmask, control (system registers), d0-d15 and
// fpscr (the FPU's registers; GDB shows s0-s31 made from the d registers).
inline constexpr std::string_view kTargetDescription = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>arm</architecture>
  <feature name="org.gnu.gdb.arm.m-profile">
    <reg name="r0" bitsize="32" regnum="0"/>
    <reg name="r1" bitsize="32"/>
    <reg name="r2" bitsize="32"/>
    <reg name="r3" bitsize="32"/>
    <reg name="r4" bitsize="32"/>
    <reg name="r5" bitsize="32"/>
    <reg name="r6" bitsize="32"/>
    <reg name="r7" bitsize="32"/>
    <reg name="r8" bitsize="32"/>
    <reg name="r9" bitsize="32"/>
    <reg name="r10" bitsize="32"/>
    <reg name="r11" bitsize="32"/>
    <reg name="r12" bitsize="32"/>
    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="xpsr" bitsize="32" regnum="16"/>
  </feature>
  <feature name="org.gnu.gdb.arm.m-system">
    <reg name="msp" bitsize="32" regnum="17" type="data_ptr" group="system"/>
    <reg name="psp" bitsize="32" type="data_ptr" group="system"/>
    <reg name="primask" bitsize="32" group="system"/>
    <reg name="basepri" bitsize="32" group="system"/>
    <reg name="faultmask" bitsize="32" group="system"/>
    <reg name="control" bitsize="32" group="system"/>
  </feature>
  <feature name="org.gnu.gdb.arm.vfp">
    <reg name="d0" bitsize="64" type="ieee_double" regnum="23"/>
    <reg name="d1" bitsize="64" type="ieee_double"/>
    <reg name="d2" bitsize="64" type="ieee_double"/>
    <reg name="d3" bitsize="64" type="ieee_double"/>
    <reg name="d4" bitsize="64" type="ieee_double"/>
    <reg name="d5" bitsize="64" type="ieee_double"/>
    <reg name="d6" bitsize="64" type="ieee_double"/>
    <reg name="d7" bitsize="64" type="ieee_double"/>
    <reg name="d8" bitsize="64" type="ieee_double"/>
    <reg name="d9" bitsize="64" type="ieee_double"/>
    <reg name="d10" bitsize="64" type="ieee_double"/>
    <reg name="d11" bitsize="64" type="ieee_double"/>
    <reg name="d12" bitsize="64" type="ieee_double"/>
    <reg name="d13" bitsize="64" type="ieee_double"/>
    <reg name="d14" bitsize="64" type="ieee_double"/>
    <reg name="d15" bitsize="64" type="ieee_double"/>
    <reg name="fpscr" bitsize="32" type="int" group="float"/>
  </feature>
</target>
)";

// Flash in 2 KB pages (what `load` erases and programs), the boot alias of flash, the SRAMs, the
// peripherals and the core's system space, as the chip's memory map has them. GDB refuses
// accesses outside these.
inline std::string memory_map(const MemoryMap& m) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
      "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
  const auto region = [&xml](const char* type, std::uint32_t start, std::uint32_t length) {
    char line[96];
    std::snprintf(line, sizeof line, "  <memory type=\"%s\" start=\"0x%08x\" length=\"0x%x\"", type, start,
                  length);
    xml += line;
  };
  region("rom", m.flash_alias, m.flash_size);
  xml += "/>\n";
  region("flash", m.flash_base, m.flash_size);
  xml += ">\n    <property name=\"blocksize\">0x800</property>\n  </memory>\n";
  if (m.sram2_size != 0) {
    region("ram", m.sram2_base, m.sram2_size);
    xml += "/>\n";
  }
  region("ram", m.sram1_base, m.sram1_size);
  xml += "/>\n";
  region("ram", 0x40000000, 0x20000000);
  xml += "/>\n";
  region("ram", 0xe0000000, 0x100000);
  xml += "/>\n</memory-map>\n";
  return xml;
}

}  // namespace corvane::sim::gdb_xml
