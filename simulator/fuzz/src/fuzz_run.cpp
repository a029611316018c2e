#include "corvane/sim/fuzz/fuzz_run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::sim::fuzz {

RunSummary run_fuzz(const FuzzSettings& settings, std::uint64_t boots, unsigned workers) {
  workers = std::max(1u, workers);
  RunSummary summary;
  summary.workers = workers;
  std::atomic<std::uint64_t> next_boot{0};
  std::atomic<std::uint64_t> end_boot{boots};  // lowered to the first failing boot + 1
  std::mutex merge;
  std::exception_ptr error;

  const auto started = std::chrono::steady_clock::now();
  auto work = [&] {
    try {
      FuzzRig rig(settings, nullptr, nullptr);
      for (;;) {
        const std::uint64_t boot = next_boot.fetch_add(1);
        if (boot >= end_boot.load()) break;
        BootResult result = rig.run_boot(boot);
        const std::lock_guard lock(merge);
        ++summary.boots;
        summary.spi_bytes += result.spi_bytes;
        summary.lines_checked += result.lines_checked;
        summary.deepest_stack = std::max(summary.deepest_stack, result.stack_bytes);
        if (!result.violation) continue;
        ++summary.violations;
        if (!summary.first_violation || boot < summary.first_violation->boot) {
          summary.first_violation = std::move(result);
          if (boot + 1 < end_boot.load()) end_boot.store(boot + 1);
        }
      }
    } catch (...) {
      const std::lock_guard lock(merge);
      if (!error) error = std::current_exception();
      end_boot.store(0);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (error) std::rethrow_exception(error);
  return summary;
}

}  // namespace corvane::sim::fuzz
