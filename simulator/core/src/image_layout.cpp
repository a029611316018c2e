#include "corvane/sim/core/image_layout.hpp"

#include <algorithm>

#include "exception_frame.hpp"

namespace corvane::sim {

LayoutSymbols layout_symbols(const ElfImage& image) {
  return {image.heap_start(), image.symbol_address("_Min_Heap_Size"), image.symbol_address("_ebss"),
          image.symbol_address("_sdata")};
}

std::optional<RamLayout> ram_layout(const LayoutSymbols& symbols, std::uint32_t initial_sp,
                                    const MemoryMap& memory) {
  if (!symbols.heap_start) return std::nullopt;
  const std::uint32_t end = *symbols.heap_start;
  RamLayout layout;
  layout.heap_start = end;
  layout.bss_end = symbols.bss_end.value_or(end);
  layout.data_start = symbols.data_start.value_or(memory.sram1_base);
  layout.stack_bottom = end + symbols.heap_size.value_or(kDefaultHeapReserve);
  layout.stack_top = initial_sp & ~3u;
  return layout;
}

WriteGuards write_guards(const RamLayout& layout, const MemoryMap& memory, bool strict,
                         bool image_uses_sram2) {
  WriteGuards guards;
  // The padding between .bss and `_end` belongs to nothing either.
  guards.low = std::min(layout.bss_end, layout.heap_start);
  guards.high = layout.stack_bottom;
  if (!strict) return guards;
  const std::uint32_t sram1_end = memory.sram1_base + memory.sram1_size;
  if (layout.data_start > memory.sram1_base) guards.stray.emplace_back(memory.sram1_base, layout.data_start);
  if (memory.in_sram1(layout.stack_top)) guards.stray.emplace_back(layout.stack_top, sram1_end);
  if (!image_uses_sram2 && memory.sram2_size != 0)
    guards.stray.emplace_back(memory.sram2_base, memory.sram2_base + memory.sram2_size);
  return guards;
}

void check_segments(const std::string& path, const std::vector<ElfImage::Segment>& segments,
                    const MemoryMap& memory) {
  // Only memory takes an image's bytes: a segment at a peripheral would be written into its
  // registers, which no programmer does. Two segments on the same bytes: the image is broken.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;
  for (const ElfImage::Segment& segment : segments) {
    const std::uint64_t begin = segment.load_address;
    const std::uint64_t end = begin + segment.bytes.size();
    if (!memory.flash_holds(segment.load_address, segment.bytes.size()) &&
        !memory.ram_holds(segment.load_address, segment.bytes.size())) {
      throw ImageError(path + ": a loadable segment at " + detail::hex32(segment.load_address) + " (" +
                       std::to_string(segment.bytes.size()) + " bytes) lies outside flash and RAM");
    }
    for (const auto& [other_begin, other_end] : taken) {
      if (begin < other_end && other_begin < end) {
        throw ImageError(path + ": loadable segments overlap at " +
                         detail::hex32(static_cast<std::uint32_t>(std::max(begin, other_begin))));
      }
    }
    taken.emplace_back(begin, end);
  }
}

std::string heap_reservation_write(std::uint32_t address, std::uint32_t sp) {
  // A push or a new frame stores at most a frame's size below SP; a store far below SP into the
  // reservation comes from code running past the end of .bss (a buffer overrun or a heap).
  constexpr std::uint32_t kFrameReach = 1024;
  if (sp <= address + kFrameReach) {
    return "stack overflow: the stack (sp " + detail::hex32(sp) + ") grew into the heap reservation";
  }
  return "write past the end of .bss into the heap reservation (sp " + detail::hex32(sp) + " is far above)";
}

}  // namespace corvane::sim
