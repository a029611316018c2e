#include "corvane/sim/core/source_lines.hpp"

#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace corvane::sim {

SourceLines::SourceLines(const std::string& image_path) {
  fd_ = open(image_path.c_str(), O_RDONLY);
  if (fd_ < 0) return;
  dwarf_ = dwarf_begin(fd_, DWARF_C_READ);
}

SourceLines::~SourceLines() {
  if (dwarf_ != nullptr) dwarf_end(dwarf_);
  if (fd_ >= 0) close(fd_);
}

std::optional<SourceLocation> SourceLines::at(std::uint32_t address) const {
  if (dwarf_ == nullptr) return std::nullopt;
  address &= ~1u;  // code addresses in DWARF have no Thumb bit
  Dwarf_Die unit;
  Dwarf_Die* found = dwarf_addrdie(dwarf_, address, &unit);
  if (found == nullptr) {
    // Without .debug_aranges (assembler units often have none) look through every unit's ranges.
    Dwarf_Off offset = 0, next = 0;
    std::size_t header = 0;
    while (found == nullptr && dwarf_nextcu(dwarf_, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
      if (dwarf_offdie(dwarf_, offset + header, &unit) != nullptr && dwarf_haspc(&unit, address) == 1) {
        found = &unit;
      }
      offset = next;
    }
  }
  if (found == nullptr) return std::nullopt;
  Dwarf_Line* line = dwarf_getsrc_die(found, address);
  if (line == nullptr) return std::nullopt;
  const char* file = dwarf_linesrc(line, nullptr, nullptr);
  int number = 0;
  if (file == nullptr || dwarf_lineno(line, &number) != 0) return std::nullopt;
  return SourceLocation{std::filesystem::path(file).lexically_normal().string(), number};
}

}  // namespace corvane::sim
