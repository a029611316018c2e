// The XML documents the GDB server hands out through qXfer: the register layout (target
// description) and the memory map GDB needs to program flash with `load`.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "corvane/sim/core/core_registers.hpp"
#include "corvane/sim/memory_map.hpp"

namespace corvane::sim::gdb_xml {

// The target description: each feature with its registers in the table's order, every register
// numbered explicitly (its row), so that GDB's register numbers are the `p`/`P` numbers and the
// `g`/`G` layout. GDB shows s0-s31 made from the d registers.
inline std::string target_description(std::span<const CoreRegisterInfo> registers) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
      "  <architecture>arm</architecture>\n";
  std::string_view feature;
  for (std::size_t number = 0; number < registers.size(); ++number) {
    const CoreRegisterInfo& r = registers[number];
    if (r.feature != feature) {
      if (!feature.empty()) xml += "  </feature>\n";
      feature = r.feature;
      xml += "  <feature name=\"" + std::string(feature) + "\">\n";
    }
    xml += "    <reg name=\"" + std::string(r.name) + "\" bitsize=\"" + std::to_string(r.bits) +
           "\" regnum=\"" + std::to_string(number) + "\"";
    if (!r.type.empty()) xml += " type=\"" + std::string(r.type) + "\"";
    if (!r.group.empty()) xml += " group=\"" + std::string(r.group) + "\"";
    xml += "/>\n";
  }
  if (!feature.empty()) xml += "  </feature>\n";
  return xml + "</target>\n";
}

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
