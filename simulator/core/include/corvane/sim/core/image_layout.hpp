// Where an image puts things in the chip's memories, decided before anything runs: whether its
// segments fit the flash and RAM at all, how its symbols lay out RAM (.data, .bss, the heap
// reservation, the stack), and which RAM writes are faults because nothing there belongs to the
// image (the heap reservation always; with strict RAM writes also RAM below .data, above the
// initial stack, and an SRAM2 the image does not use).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/sim/core/elf_image.hpp"
#include "corvane/sim/memory_map.hpp"

namespace corvane::sim {

// RAM as the image's symbols lay it out: what the bounds checks and the stack measurement use.
struct RamLayout {
  std::uint32_t data_start = 0;    // _sdata
  std::uint32_t bss_end = 0;       // _ebss
  std::uint32_t heap_start = 0;    // _end: the heap reservation, unused by this firmware
  std::uint32_t stack_bottom = 0;  // _end + _Min_Heap_Size: the lowest address the stack may use
  std::uint32_t stack_top = 0;     // the initial SP (_estack)
  bool operator==(const RamLayout&) const = default;
};

// The symbols the layout is read from; a missing one is nullopt.
struct LayoutSymbols {
  std::optional<std::uint32_t> heap_start = std::nullopt;  // ElfImage::heap_start()
  std::optional<std::uint32_t> heap_size = std::nullopt;   // _Min_Heap_Size
  std::optional<std::uint32_t> bss_end = std::nullopt;     // _ebss
  std::optional<std::uint32_t> data_start = std::nullopt;  // _sdata
};
LayoutSymbols layout_symbols(const ElfImage& image);

// The heap reservation when the image does not say (_Min_Heap_Size): the start-up's default.
inline constexpr std::uint32_t kDefaultHeapReserve = 0x200;

// nullopt when the image says nothing of where its heap reservation starts.
std::optional<RamLayout> ram_layout(const LayoutSymbols& symbols, std::uint32_t initial_sp,
                                    const MemoryMap& memory);

// Writes that are faults: [low, high) always (the heap reservation and the padding after .bss
// before it), and each [begin, end) of `stray` with strict RAM writes.
struct WriteGuards {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stray;
};
WriteGuards write_guards(const RamLayout& layout, const MemoryMap& memory, bool strict,
                         bool image_uses_sram2);

// Throws ImageError, naming `path`, when a segment lies outside flash and RAM or two overlap.
void check_segments(const std::string& path, const std::vector<ElfImage::Segment>& segments,
                    const MemoryMap& memory);

// The fault text of a write into the heap reservation at `address` with the stack pointer at `sp`.
std::string heap_reservation_write(std::uint32_t address, std::uint32_t sp);

}  // namespace corvane::sim
