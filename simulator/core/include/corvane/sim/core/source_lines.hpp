// Source file and line of a code address, from the image's DWARF line tables (elfutils' libdw).
// An image built without debug information simply has no lines: every lookup finds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct Dwarf;  // libdw's handle

namespace corvane::sim {

struct SourceLocation {
  std::string file;  // as the compiler recorded it, with "." and ".." steps removed
  int line = 0;
};

class SourceLines {
 public:
  // Opens the image's debug information; never throws (no file, no DWARF: no lines).
  explicit SourceLines(const std::string& image_path);
  ~SourceLines();
  SourceLines(const SourceLines&) = delete;
  SourceLines& operator=(const SourceLines&) = delete;

  bool available() const { return dwarf_ != nullptr; }
  std::optional<SourceLocation> at(std::uint32_t address) const;

 private:
  int fd_ = -1;
  ::Dwarf* dwarf_ = nullptr;
};

}  // namespace corvane::sim
