#include "command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <ostream>

#include "corvane/sim/trace_categories.hpp"
#include "corvane/sim/duration.hpp"

namespace corvane::app {
namespace {

constexpr const char* kDurationExamples = "(examples: 10s, 250ms, 500us, 2.5s)";

// Thrown by a group's conversion: one line on stderr, exit 1.
struct BadOption {
  std::string message;
};

std::string trace_names(const char* separator) {
  std::string names;
  for (const auto& category : sim::kTraceCategories) {
    if (!names.empty()) names += separator;
    names += category.name;
  }
  return names;
}

// The options that build the board: IMAGE, --for, --miso, --timestamps, --unbuffered, --trace,
// --scenario, --radio-state, --ram-fill.
struct BoardGroup {
  CLI::Option* image = nullptr;
  CLI::Option* duration = nullptr;
  CLI::Option* trace = nullptr;
  std::string duration_text, miso_text, ram_text, seed_text;
};

void add_board_options(CLI::App& cli, RunOptions& run, BoardGroup& group) {
  group.image = cli.add_option("IMAGE", run.image, "firmware image (ELF)")->capture_default_str();
  group.duration = cli.add_option("--for", group.duration_text,
                                  "simulated time to run, e.g. 10s, 250ms, 500us, 2.5s (default: no limit)")
                       ->type_name("DURATION");
  auto* miso = cli.add_option("--miso", group.miso_text, "no transceiver fitted: MISO held high or low")
                   ->check(CLI::IsMember({"high", "low"}))
                   ->type_name("LEVEL");
  cli.add_flag("--timestamps", run.timestamps, "prefix each console line with the simulated time in seconds");
  cli.add_flag("--unbuffered", run.unbuffered,
               "write each console byte to stdout at once (the default on a terminal, with --realtime or "
               "--pty); otherwise at each line end");
  std::string trace_help = "trace categories on stderr, a list (repeatable: the union): ";
  for (const auto& category : sim::kTraceCategories) {
    if (&category != &sim::kTraceCategories.front()) trace_help += ", ";
    trace_help += std::string(category.name) + " (" + std::string(category.shows) + ")";
  }
  group.trace = cli.add_option("--trace")
                    ->description(trace_help)
                    ->type_name("LIST")
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cli.add_option("--scenario", run.scenario, "transmitters on the air, a TOML file (see scenarios/demo.toml)")
      ->type_name("FILE")
      ->excludes(miso);
  cli.add_option("--node-console", run.node_consoles,
                 "where a scenario node's console goes instead of its 'console' key: NODE=FILE, or NODE=pty "
                 "(repeatable)")
      ->type_name("NODE=FILE|pty")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->excludes(miso);
  cli.add_flag("--radio-state", run.radio_state,
               "print the radio chip's registers and FIFOs on stderr at the end of the run")
      ->excludes(miso);
  cli.add_option("--seed", group.seed_text,
                 "the air's randomness (arrivals, bit errors, shadowing, interferers): one number, over the "
                 "scenario's seed (default " +
                     std::to_string(sim::radio::kDefaultSeed) + ")")
      ->type_name("N")
      ->excludes(miso);
  cli.add_option("--ram-fill", group.ram_text,
                 "RAM at power-on: a pattern from this seed (default " +
                     std::to_string(sim::Machine::kDefaultRamSeed) + "), or zero")
      ->type_name("SEED|zero");
}

void convert_board_options(const BoardGroup& group, RunOptions& run) {
  if (group.duration->count() > 0) {
    const auto duration = sim::parse_duration(group.duration_text);
    if (!duration)
      throw BadOption{"--for: '" + group.duration_text + "' is not a duration " + kDurationExamples};
    run.duration = *duration;
    run.run_forever = false;
  }
  if (!group.miso_text.empty()) run.miso_high = group.miso_text == "high";
  if (group.ram_text == "zero") {
    run.ram_seed.reset();
  } else if (!group.ram_text.empty()) {
    const std::string& text = group.ram_text;
    char* end = nullptr;
    errno = 0;
    const unsigned long long seed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text.front() == '-')
      throw BadOption{"--ram-fill: '" + text + "' is neither a seed (a number) nor zero"};
    run.ram_seed = seed;
  }
  if (!group.seed_text.empty()) {
    const std::string& text = group.seed_text;
    char* end = nullptr;
    errno = 0;
    const unsigned long long seed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text.front() == '-' || text.front() == '+')
      throw BadOption{"--seed: '" + text + "' is not a whole number from 0 to 18446744073709551615"};
    run.air_seed = seed;
  }
  std::string bad;
  if (!parse_trace_lists(group.trace->results(), run.traces, bad))
    throw BadOption{"--trace: unknown category '" + bad + "' (" + trace_names(", ") + ")"};
}

// The checks on the console. The expectations keep the order of the command line across
// --expect, --expect-regex and --until (read from CLI11's parse order).
struct CheckGroup {
  struct PatternOption {
    CLI::Option* option;
    sim::ConsolePattern::Kind kind;
    bool expectation;
  };
  std::vector<PatternOption> patterns;
  CLI::Option* until = nullptr;
  std::string timeout_text;
};

void add_check_options(CLI::App& cli, CheckGroup& group) {
  const auto add = [&](const char* name, const char* type, sim::ConsolePattern::Kind kind, bool expectation,
                       const char* help) {
    CLI::Option* option = cli.add_option(name)->description(help)->type_name(type)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
    group.patterns.push_back({option, kind, expectation});
    return option;
  };
  using Kind = sim::ConsolePattern::Kind;
  add("--expect", "TEXT", Kind::text, true,
      "the console must show TEXT, after the expectation before it (repeatable; replaces the "
      "scenario's [[expect]] steps)");
  add("--expect-regex", "RE", Kind::regex, true,
      "one whole console line (without its line end) must match RE (ECMAScript), after the expectation "
      "before it (repeatable)");
  group.until = add("--until", "TEXT", Kind::text, true,
                    "like --expect TEXT, and the run ends once every expectation held, even with --for");
  add("--fail", "TEXT", Kind::text, false,
      "end the run with exit 4 if the console ever shows TEXT (repeatable)");
  add("--fail-regex", "RE", Kind::regex, false,
      "end the run with exit 4 if RE matches within a console line (repeatable)");
  cli.add_option("--timeout", group.timeout_text,
                 "simulated time to wait for the expectations; the run ends once all held "
                 "(default: 30s when there are expectations and no --for)")
      ->type_name("DURATION");
}

void convert_check_options(const CLI::App& cli, const CheckGroup& group, bool duration_given,
                           CheckOptions& checks) {
  checks.until = group.until->count() > 0;
  std::map<const CLI::Option*, std::size_t> used;
  for (const CLI::Option* given : cli.parse_order()) {
    for (const auto& p : group.patterns) {
      if (p.option != given) continue;
      const std::size_t index = used[given]++;
      if (index >= given->results().size()) continue;
      std::string origin = given->get_name();
      if (given->count() > 1) origin += " #" + std::to_string(index + 1);
      (p.expectation ? checks.expectations : checks.fails)
          .push_back({p.kind, given->results()[index], std::nullopt, std::move(origin)});
    }
  }
  if (!group.timeout_text.empty()) {
    if (duration_given) throw BadOption{"--timeout and --for exclude each other"};
    checks.timeout = sim::parse_duration(group.timeout_text);
    if (!checks.timeout)
      throw BadOption{"--timeout: '" + group.timeout_text + "' is not a duration " + kDurationExamples};
  }
}

void add_output_options(CLI::App& cli, OutputOptions& outputs) {
  cli.add_option("--trace-file", outputs.trace_file_path,
                 "send traces and warnings to FILE instead of stderr")
      ->type_name("FILE");
  cli.add_option(
         "--report", outputs.report_path,
         "write the run as JSON: exit reason, end time, console, expectations, transmitters, warnings")
      ->type_name("FILE");
}

// Arguments left over: most often a second image, or an image after an option that took it for
// its value's place.
std::string leftover_message(const std::vector<std::string>& leftover) {
  const std::string& first = leftover.front();
  std::string message = "'" + first + "' was not expected";
  if (first.ends_with(".elf"))
    message +=
        ": corvane-sim runs one image, the first argument (IMAGE); tools/run.sh takes it as --image PATH";
  return message;
}

const char* const kExitCodesHelp =
    "Exit codes: 0 the run ended as asked (time elapsed, or every expectation held), 1 bad command "
    "line, image or scenario, 2 the firmware faulted, 3 an expectation not held in time (--for, "
    "--timeout, a step's 'within', or the default limit of 30 s simulated), 4 a --fail text "
    "appeared, 5 the firmware got stuck polling a status that nothing could change, 130 interrupted "
    "(Ctrl-C; 143 for SIGTERM): an interrupted run is never a pass.";

}  // namespace

bool parse_trace_lists(const std::vector<std::string>& lists, std::vector<sim::TraceCategory>& out,
                       std::string& bad) {
  for (const std::string& list : lists) {
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t comma = std::min(list.find(',', start), list.size());
      const std::string name = list.substr(start, comma - start);
      const auto* found = std::find_if(sim::kTraceCategories.begin(), sim::kTraceCategories.end(),
                                       [&](const auto& category) { return category.name == name; });
      if (found == sim::kTraceCategories.end()) {
        bad = name;
        return false;
      }
      if (std::find(out.begin(), out.end(), found->category) == out.end()) out.push_back(found->category);
      start = comma + 1;
    }
  }
  return true;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv, const std::string& default_image,
                                     std::ostream& out, std::ostream& err) {
  ParsedCommandLine parsed;
  CommandLine& options = parsed.options;
  options.run.image = default_image;

  CLI::App cli{
      "Runs the Corvane firmware image on a simulated STM32L476 board and shows its USART2 console."};
  cli.allow_extras();
  BoardGroup board;
  add_board_options(cli, options.run, board);
  add_bench_options(cli, options.bench);
  CheckGroup checks;
  add_check_options(cli, checks);
  add_output_options(cli, options.outputs);
  cli.add_flag("--version", options.show_version,
               "print the version and the git revision it was built from, and exit");
  cli.footer(kExitCodesHelp);

  const auto fail = [&](const std::string& message) {
    err << "corvane-sim: error: " << message << '\n';
    parsed.exit_now = 1;
    return parsed;
  };
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    parsed.exit_now = 0;
    return parsed;
  } catch (const CLI::ParseError& error) {
    return fail(error.what());
  }
  if (!cli.remaining().empty()) return fail(leftover_message(cli.remaining()));
  if (options.show_version) return parsed;
  options.image_given = board.image->count() > 0;

  try {
    convert_board_options(board, options.run);
    convert_check_options(cli, checks, board.duration->count() > 0, options.checks);
  } catch (const BadOption& error) {
    return fail(error.message);
  }
  std::vector<std::string> inputs{options.run.image};
  if (options.run.scenario) inputs.push_back(*options.run.scenario);
  if (const std::string problem = check_bench_options(options.bench, inputs); !problem.empty())
    return fail(problem);
  // A debugger with no image named starts the board with erased flash; GDB's load programs it.
  if (options.bench.gdb && options.bench.gdb_node.empty() && !options.image_given) options.run.image.clear();
  return parsed;
}

}  // namespace corvane::app
