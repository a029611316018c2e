#include "fault_report.hpp"

#include <cstdio>
#include <filesystem>

#include "corvane/sim/hex.hpp"
#include "corvane/sim/printable.hpp"

namespace corvane::app {
namespace {

// Lower case, as the fault line and debuggers write addresses.
std::string hex32(std::uint32_t value) { return sim::hex(value, 8, sim::HexLetters::lower); }

// A source path below the working directory is given relative to it, as a compiler would.
std::string shorter(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (ec || !fs::path(file).is_absolute()) return file;
  const fs::path relative = fs::path(file).lexically_relative(here);
  if (relative.empty() || *relative.begin() == "..") return file;
  return relative.string();
}

}  // namespace

std::string fault_headline(const sim::Machine& machine, const sim::SourceLines& lines) {
  std::string line = machine.fault_line();
  if (line.empty() || !machine.fault()) return line;
  // The machine's line ends "(pc 0x... in function)"; the source position goes inside it.
  if (const auto where = lines.at(machine.fault()->pc); where && line.back() == ')') {
    line.insert(line.size() - 1,
                ", " + sim::printable_name(shorter(where->file)) + ":" + std::to_string(where->line));
  }
  return line;
}

std::string fault_report(const sim::Machine& machine, const sim::SourceLines& lines) {
  if (!machine.fault()) return {};
  std::string report = fault_headline(machine, lines) + "\n";
  const auto values = machine.registers();
  for (std::size_t i = 0; i < values.size(); ++i) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "  %-4s %s", std::string(sim::core_registers()[i].name).c_str(),
                  hex32(values[i]).c_str());
    report += cell;
    if (i % 4 == 3) report += "\n";
  }
  report += "  address " + hex32(machine.fault()->address) + "\n";
  return report;
}

}  // namespace corvane::app
