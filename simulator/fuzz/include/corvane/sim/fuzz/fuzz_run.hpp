// Many boots on several workers, each a thread with its own machine (its own Unicorn engine).
// Boots are handed out in order; once a boot fails, no later boot starts, and the boots already
// running finish, so the violation reported is the first by boot number whatever the timing.
#pragma once

#include <cstdint>
#include <optional>

#include "corvane/sim/fuzz/fuzz_rig.hpp"

namespace corvane::sim::fuzz {

struct RunSummary {
  std::uint64_t boots = 0;
  std::uint64_t spi_bytes = 0;
  std::uint64_t lines_checked = 0;
  std::uint32_t deepest_stack = 0;
  std::uint64_t violations = 0;
  std::optional<BootResult> first_violation;
  unsigned workers = 0;
  double wall_seconds = 0;
};

// Throws ImageError when the image cannot be loaded.
RunSummary run_fuzz(const FuzzSettings& settings, std::uint64_t boots, unsigned workers);

}  // namespace corvane::sim::fuzz
