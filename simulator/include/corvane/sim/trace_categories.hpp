// The one list of trace categories: the name --trace takes and trace lines carry, and what each
// category shows. Help texts, error messages and Diagnostics::name() all read it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "corvane/sim/diagnostics.hpp"

namespace corvane::sim {

struct TraceCategoryInfo {
  TraceCategory category;
  std::string_view name;
  std::string_view shows;
};

inline constexpr std::array<TraceCategoryInfo, 6> kTraceCategories{{
    {TraceCategory::spi, "spi", "SPI frames and the bytes on MOSI and MISO"},
    {TraceCategory::pins, "pins", "GPIO pin levels and configuration"},
    {TraceCategory::irq, "irq", "interrupt lines raised and cleared"},
    {TraceCategory::clock, "clock", "clock, regulator and flash wait-state settings"},
    {TraceCategory::radio, "radio", "the radio chip and the air"},
    {TraceCategory::mmio, "mmio", "every register access"},
}};

// Each entry sits at its category's value, so that name() is an index; a category added to the enum
// gets its row here and becomes the last one checked below.
constexpr bool trace_categories_in_order() {
  for (std::size_t i = 0; i < kTraceCategories.size(); ++i) {
    if (static_cast<std::size_t>(kTraceCategories[i].category) != i) return false;
  }
  return kTraceCategories.back().category == TraceCategory::mmio;
}
static_assert(trace_categories_in_order(), "kTraceCategories must list every TraceCategory in order");

}  // namespace corvane::sim
