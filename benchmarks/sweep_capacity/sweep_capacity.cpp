// sweep_capacity [SWEEP.toml] [JOBS...]: runs the sweep (default: scenarios/capacity.toml, 180
// points of 60 s) once per number of worker threads (default: 1 and 2), without plots, and prints
// for each run the wall time, the CPU time of all threads and points per minute in both; then
// checks that the runs wrote the same results.csv, and prints the sweep's key numbers: for each
// transmitter count the highest offered rate (packets per second, all together) at which at least
// 99 % of the packets sent were printed, seeds pooled.
// Goal: the full capacity sweep in under 5 minutes of wall time on two cores.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/sim/sweep/sweep_definition.hpp"
#include "corvane/sim/sweep/sweep_plan.hpp"
#include "corvane/sim/sweep/sweep_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane::sim::sweep;

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// Transmitter count -> highest rate with >= 99 % printed (0 when none), seeds pooled.
void print_key_numbers(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::size_t> column;
  const std::vector<std::string> names = split(line);
  for (std::size_t i = 0; i < names.size(); ++i) column[names[i]] = i;
  struct Pooled {
    std::uint64_t sent = 0, printed = 0;
    double rate = 0;
  };
  std::map<unsigned, std::map<std::string, Pooled>> points;  // by count, then interval
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split(line);
    if (f[column["status"]] != "ok") continue;
    Pooled& p =
        points[static_cast<unsigned>(std::stoul(f[column["transmitters"]]))][f[column["interval_ms"]]];
    p.sent += std::stoull(f[column["sent"]]);
    p.printed += std::stoull(f[column["printed"]]);
    p.rate = std::stod(f[column["offered_rate"]]);
  }
  std::printf("key numbers (seeds pooled): highest offered rate with >= 99%% printed\n");
  for (const auto& [count, by_interval] : points) {
    double best = 0, best_fraction = 0, next = 0, next_fraction = 0;
    for (const auto& [interval, p] : by_interval) {
      const double fraction = p.sent == 0 ? 0 : static_cast<double>(p.printed) / static_cast<double>(p.sent);
      if (fraction >= 0.99 && p.rate > best) {
        best = p.rate;
        best_fraction = fraction;
      }
    }
    for (const auto& [interval, p] : by_interval) {
      const double fraction = p.sent == 0 ? 0 : static_cast<double>(p.printed) / static_cast<double>(p.sent);
      if (p.rate > best && (next == 0 || p.rate < next)) {
        next = p.rate;
        next_fraction = fraction;
      }
    }
    std::printf("  %2u transmitters: %7.2f packets/s (%.2f%% printed); next step %7.2f packets/s: %.2f%%\n",
                count, best, 100 * best_fraction, next, 100 * next_fraction);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : CORVANE_CAPACITY_SWEEP;
  std::vector<unsigned> jobs_list;
  for (int i = 2; i < argc; ++i) jobs_list.push_back(static_cast<unsigned>(std::stoul(argv[i])));
  if (jobs_list.empty()) jobs_list = {1, 2};

  SweepDefinition sweep;
  try {
    sweep = load_sweep(file, CORVANE_IMAGE);
  } catch (const SweepError& error) {
    std::cerr << "sweep_capacity: " << error.what() << '\n';
    return 1;
  }
  const std::size_t points = plan_points(sweep).size();
  std::printf("%s: %zu points of %.0f s simulated\n", file.c_str(), points,
              static_cast<double>(sweep.duration) / corvane::sim::kSecond);

  const fs::path scratch = fs::temp_directory_path() / ("sweep_capacity-" + std::to_string(::getpid()));
  std::string first_csv;
  bool same = true;
  const std::atomic<bool> never{false};
  for (const unsigned jobs : jobs_list) {
    RunSettings settings;
    settings.out = scratch / ("jobs" + std::to_string(jobs));
    settings.jobs = jobs;
    std::ostringstream progress;  // one line per point: not shown
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    const int code = run_sweep(sweep, settings, never, progress);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = cpu_seconds() - cpu_before;
    std::printf(
        "jobs %u: exit %d, wall %.1f s, CPU %.1f s; %.1f points/min (wall), %.1f points per CPU minute\n",
        jobs, code, wall, cpu, 60.0 * static_cast<double>(points) / wall,
        60.0 * static_cast<double>(points) / cpu);
    const std::string csv = read_text(settings.out / "results.csv");
    if (first_csv.empty()) {
      first_csv = csv;
    } else if (csv != first_csv) {
      same = false;
    }
  }
  std::printf("results.csv the same for every number of jobs: %s\n", same ? "yes" : "NO");
  print_key_numbers(first_csv);
  fs::remove_all(scratch);
  return same ? 0 : 1;
}
