// fuzz_throughput [IMAGE] [BOOTS]: a fuzz run of BOOTS boots (default 10 000) on every core with the
// default settings of corvane-fuzz, and its figures in wall time.
// Goals: at least 10 000 boots and 1 000 000 SPI bytes in under 2 minutes on a 2-core machine.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "corvane/sim/fuzz/fuzz_run.hpp"

int main(int argc, char** argv) {
  using namespace corvane::sim::fuzz;
  FuzzSettings settings;
  settings.image = argc > 1 ? argv[1] : CORVANE_IMAGE;
  const std::uint64_t boots = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  try {
    const RunSummary s = run_fuzz(settings, boots, workers);
    const bool goal = s.boots >= 10'000 && s.spi_bytes >= 1'000'000 && s.wall_seconds < 120.0;
    std::printf("boots:               %llu\n", static_cast<unsigned long long>(s.boots));
    std::printf("SPI bytes served:    %llu\n", static_cast<unsigned long long>(s.spi_bytes));
    std::printf("console lines:       %llu\n", static_cast<unsigned long long>(s.lines_checked));
    std::printf("deepest stack:       %u bytes\n", s.deepest_stack);
    std::printf("violations:          %llu\n", static_cast<unsigned long long>(s.violations));
    std::printf("wall time:           %.1f s on %u workers\n", s.wall_seconds, s.workers);
    std::printf("boots per minute:    %.0f\n", static_cast<double>(s.boots) / (s.wall_seconds / 60.0));
    std::printf("goal (>= 10 000 boots, >= 1 000 000 SPI bytes, < 120 s): %s\n", goal ? "met" : "NOT met");
    if (s.first_violation)
      std::printf("first violation, boot %llu: %s\n",
                  static_cast<unsigned long long>(s.first_violation->boot),
                  s.first_violation->violation->c_str());
    return s.violations == 0 ? 0 : 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_throughput: %s\n", error.what());
    return 1;
  }
}
