// corvane-sweep SWEEP.toml [--jobs N] [--out DIR] [--shard K/N] [--resume] [--no-plots]
// corvane-sweep merge DIR... [--out DIR] [--no-plots]
//
// Runs the firmware image at every point of a sweep (see sweep_definition.hpp and the README),
// each point on its own simulated board, points in parallel on worker threads, and writes
// results.csv and the plots. Exit codes: 0 every point ran, 1 bad input, 2 a point failed (named
// on stderr), 130 interrupted (the finished points are kept for --resume).
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/sweep/sweep_definition.hpp"
#include "corvane/sim/sweep/sweep_runner.hpp"
#include "version.hpp"

namespace {

namespace fs = std::filesystem;
namespace sweep = corvane::sim::sweep;

// Set by the signal handler and polled by the run, which stops between slices of simulated time.
std::atomic<bool> cancel{false};
// The signal's number, kept for the exit code; volatile sig_atomic_t is a type a handler may
// write.
volatile std::sig_atomic_t stopped_by = 0;

// Returns the exit code as well as printing, so a caller can report and leave in one statement.
int bad_input(const std::string& message) {
  std::cerr << "corvane-sweep: error: " << message << '\n';
  return sweep::kExitBadInput;
}

// CLI11's message without its own line breaks: one line on stderr.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Expects argv to start at the word "merge", which takes the program name's place and is skipped
// by the parser.
int merge(int argc, char** argv) {
  std::vector<std::string> folders;
  std::string out = "merged";
  bool no_plots = false;
  CLI::App cli{
      "Joins the output folders of a sweep's shards into one, as an unsharded run would have written it."};
  cli.name("corvane-sweep merge");
  cli.add_option("DIR", folders, "output folders of the shards (--out of each run)")->required();
  cli.add_option("--out", out, "folder for the joined results.csv and plots")->capture_default_str();
  cli.add_flag("--no-plots", no_plots, "write results.csv only");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp derives from ParseError, so it has to be caught first; otherwise --help would
    // end as bad input.
    std::cout << cli.help();
    return sweep::kExitOk;
  } catch (const CLI::ParseError& error) {
    return bad_input(one_line(error.what()));
  }
  std::vector<fs::path> paths(folders.begin(), folders.end());
  return sweep::merge_sweeps(paths, out, no_plots ? "" : CORVANE_PLOT_SCRIPT, std::cerr);
}

int run(int argc, char** argv) {
  std::string file, out, shard_text = "1/1";
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool resume = false, no_plots = false, show_version = false;
  CLI::App cli{
      "Runs the firmware image at every point of a sweep (transmitters x interval x ... x seeds) and writes "
      "results.csv and plots.\n  Also: corvane-sweep merge DIR... [--out DIR] joins the folders of shards."};
  cli.name("corvane-sweep");
  // Not marked required, so that --version works without a sweep file; a missing one is reported
  // after parsing.
  cli.add_option("SWEEP", file, "sweep file (TOML; see scenarios/capacity.toml)");
  cli.add_option("--jobs", jobs, "points run at once, each on its own simulated board (default: the cores)")
      ->capture_default_str();
  cli.add_option("--out", out, "output folder (default: the sweep file's name without .toml)");
  cli.add_option("--shard", shard_text, "run only every N-th point from the K-th (K/N, K from 1)")
      ->capture_default_str();
  cli.add_flag("--resume", resume, "keep the points already in the output folder, run the others");
  cli.add_flag("--no-plots", no_plots, "write results.csv only");
  cli.add_flag("--version", show_version, "print the version and exit");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << cli.help();
    return sweep::kExitOk;
  } catch (const CLI::ParseError& error) {
    return bad_input(one_line(error.what()));
  }
  if (show_version) {
    std::cout << "corvane-sweep " << corvane::app::version() << " (" << corvane::app::revision() << ")\n";
    return sweep::kExitOk;
  }
  if (file.empty()) return bad_input("no sweep file given (corvane-sweep SWEEP.toml; see --help)");
  if (jobs == 0) return bad_input("--jobs: must be at least 1, got 0");
  std::string error;
  // The default "1/1" holds every point, as any index modulo 1 is 0; "2/3" holds points 1, 4, 7
  // and so on.
  const std::optional<sweep::Shard> shard = sweep::parse_shard(shard_text, error);
  if (!shard) return bad_input(error);

  sweep::SweepDefinition definition;
  try {
    definition = sweep::load_sweep(file, CORVANE_DEFAULT_IMAGE);
  } catch (const sweep::SweepError& failure) {
    return bad_input(failure.what());
  }
  try {
    // A trial load on a throwaway board: an unusable image is reported once as bad input, before
    // the output folder or any point is touched. The points later load it on boards of their own.
    corvane::sim::Board board(corvane::sim::kCorvaneBoard);
    board.load(definition.image);
  } catch (const std::exception& failure) {
    return bad_input("image " + definition.image + ": " + failure.what());
  }

  sweep::RunSettings settings;
  // Only the stem is used, so scenarios/capacity.toml writes to capacity under the current folder,
  // not beside the sweep file.
  settings.out = out.empty() ? fs::path(file).stem() : fs::path(out);
  settings.jobs = jobs;
  settings.shard = *shard;
  settings.resume = resume;
  // Asks about stderr, not stdout, because the progress goes there.
  settings.terminal = ::isatty(STDERR_FILENO) == 1;
  settings.plot_script = no_plots ? "" : CORVANE_PLOT_SCRIPT;
  settings.revision = std::string(corvane::app::revision());

  // Does nothing but two stores, as little else is allowed in a signal handler. The number is
  // written before the flag, so it is there once the run sees cancel. Both variables have static
  // storage, so the lambda captures nothing and converts to the plain function pointer std::signal
  // takes.
  const auto on_signal = [](int number) {
    stopped_by = number;
    cancel.store(true);
  };
  // Installed only now, so a signal during the checks above still ends the program in the default
  // way.
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  const int code = sweep::run_sweep(definition, settings, cancel, std::cerr);
  // The shell's convention for a signal: SIGINT (2) gives 130, SIGTERM (15) gives 143. A run that
  // finished in spite of the signal keeps its own code.
  if (code == sweep::kExitInterrupted && stopped_by != 0) return 128 + stopped_by;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Only the first argument selects merging, so a sweep file of that name has to be given as
    // ./merge.
    if (argc >= 2 && std::string(argv[1]) == "merge") return merge(argc - 1, argv + 1);
    return run(argc, argv);
  } catch (const std::exception& error) {
    // Catches what the narrower handlers let through, such as a filesystem error, so it too ends
    // in one line and exit code 1.
    std::cerr << "corvane-sweep: error: " << error.what() << '\n';
    return sweep::kExitBadInput;
  }
}
