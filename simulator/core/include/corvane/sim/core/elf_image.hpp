// The firmware image as the simulator loads it: the bytes of each loadable segment at its load
// (physical) address, and the symbol table, so that faults and traces can name code addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

// A file that cannot be run: missing, not an ELF, not 32-bit ARM, no vector table in flash.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ElfImage {
 public:
  struct Segment {
    std::uint32_t load_address = 0;  // p_paddr: where the bytes sit at reset (flash for .data)
    std::vector<std::uint8_t> bytes;
  };

  struct Symbol {
    std::string name;
    std::uint32_t address = 0;  // bit 0 (the Thumb bit) cleared
    std::uint32_t size = 0;
    bool function = false;
    bool weak = false;
  };

  // Reads the file; throws ImageError with a one-line reason naming the file.
  static ElfImage load(const std::string& path);

  const std::string& path() const { return path_; }
  const std::vector<Segment>& segments() const { return segments_; }
  std::uint32_t entry() const { return entry_; }

  // The address of a symbol (Thumb bit cleared), if the image defines it.
  std::optional<std::uint32_t> symbol_address(std::string_view name) const;
  // The start address of a section, e.g. "._user_heap_stack".
  std::optional<std::uint32_t> section_address(std::string_view name) const;
  // Where the heap/stack reservation begins: `_end`, else the start of "._user_heap_stack", else
  // `_ebss` rounded up to 8 (a linker script may PROVIDE `_end` only when something uses it).
  std::optional<std::uint32_t> heap_start() const;
  // A C++ name in its readable form ("(anonymous namespace)::descend(unsigned long)"), safe to
  // print: control characters escaped, a very long name cut (printable_name()).
  static std::string demangle(std::string_view name);

  // The best name for the code at `address`: the function that contains it (a global name is
  // preferred over the weak aliases at the same address), or an empty view.
  std::string_view symbol_at(std::uint32_t address) const;
  // Every name defined at exactly `address` (a weak interrupt alias and its target share one).
  std::vector<std::string_view> names_at(std::uint32_t address) const;

 private:
  std::string path_;
  std::uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
  std::vector<std::pair<std::string, std::uint32_t>>
      sections_;  // sorted by address, globals before weak aliases
};

}  // namespace corvane::sim
