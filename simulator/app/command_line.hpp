// corvane-sim's command line, read into one options struct: what the board is built with
// (RunOptions), the instruments beside it (BenchOptions), the console checks and the output files.
// Each group of options is added by a function of its own; a new option goes into its group's
// struct and function, and its value is checked where the group's values are converted.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "bench_options.hpp"
#include "board.hpp"
#include "corvane/sim/console_checks.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::app {

// --expect, --expect-regex, --until, --fail, --fail-regex, --timeout.
struct CheckOptions {
  std::vector<sim::ConsolePattern> expectations;  // in command-line order across the three options
  std::vector<sim::ConsolePattern> fails;
  bool until = false;                   // --until given: the run ends once every expectation held
  std::optional<sim::SimTime> timeout;  // --timeout
};

// --report, --trace-file.
struct OutputOptions {
  std::string report_path;
  std::string trace_file_path;
};

struct CommandLine {
  RunOptions run;
  BenchOptions bench;
  CheckOptions checks;
  OutputOptions outputs;
  bool image_given = false;  // IMAGE named on the command line (else the default, or none with --gdb)
  bool show_version = false;
};

// The options, or the exit code when the command line itself is the whole answer: --help (printed
// on `out`, exit 0) or a mistake (one line on `err`, exit 1). --version is left to the caller.
struct ParsedCommandLine {
  CommandLine options;
  std::optional<int> exit_now;
};

// `default_image` is what runs without IMAGE.
ParsedCommandLine parse_command_line(int argc, const char* const* argv, const std::string& default_image,
                                     std::ostream& out, std::ostream& err);

// The trace categories named in `lists` (each a comma-separated list; --trace may be repeated),
// without repeats. False with `bad` set to the first unknown name.
bool parse_trace_lists(const std::vector<std::string>& lists, std::vector<sim::TraceCategory>& out,
                       std::string& bad);

}  // namespace corvane::app
