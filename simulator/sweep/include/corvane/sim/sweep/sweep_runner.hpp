// Runs a sweep into its output folder, and joins shards' folders into one.
//
// The folder holds results.csv (rows in point order), sweep-info.txt (what the rows belong to:
// the number of points and a fingerprint of the points, the base scenario and the image, plus the
// title the plots carry) and the plots. While a run goes on, each finished row is appended at once
// to results.partial; --resume takes the rows of both and runs only the missing points, and the
// end of the run sorts them into results.csv. Because every row is the same text however the
// points were spread over threads, shards or runs, results.csv comes out byte for byte the same.
#pragma once

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "corvane/sim/sweep/sweep_plan.hpp"

namespace corvane::sim::sweep {

// Exit codes of corvane-sweep.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;
inline constexpr int kExitPointsFailed = 2;
inline constexpr int kExitInterrupted = 130;

struct RunSettings {
  std::filesystem::path out;
  unsigned jobs = 1;
  Shard shard;
  bool resume = false;
  bool terminal = false;    // stderr is a terminal: a progress bar instead of lines
  std::string plot_script;  // empty: no plots
  std::string revision;     // of the program, for the plots' title
};

// Runs the points of `settings.shard` not yet in the folder. `cancel` (set by a signal) stops the
// run between slices; rows finished by then stay in results.partial. Returns the exit code; says
// what went wrong on `err` in one line.
int run_sweep(const SweepDefinition& sweep, const RunSettings& settings, const std::atomic<bool>& cancel,
              std::ostream& err);

// Joins the folders of finished shards of one sweep into `out`; every point must be in exactly
// one of them (a point in two must have the same row). Returns the exit code.
int merge_sweeps(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& out,
                 const std::string& plot_script, std::ostream& err);

}  // namespace corvane::sim::sweep
