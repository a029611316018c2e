// The command line read into options in-process: repeated and listed trace categories, the order of
// expectations across options, and the messages for arguments in the wrong place.
#include "command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "corvane/sim/trace_categories.hpp"

namespace {

using corvane::app::ParsedCommandLine;
using corvane::sim::TraceCategory;

struct Parse {
  ParsedCommandLine parsed;
  std::string out, err;
};

Parse parse(std::vector<std::string> words) {
  words.insert(words.begin(), "corvane-sim");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  std::ostringstream out, err;
  Parse result{
      corvane::app::parse_command_line(static_cast<int>(argv.size()), argv.data(), "default.elf", out, err),
      "", ""};
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(CommandLine, TraceTakesListsAndRepeatsAsTheirUnion) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<TraceCategory> traces;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"a list", {"--trace", "spi,irq"}, {TraceCategory::spi, TraceCategory::irq}},
      {"repeated", {"--trace", "spi", "--trace", "irq"}, {TraceCategory::spi, TraceCategory::irq}},
      {"repeats overlap",
       {"--trace", "mmio,spi", "--trace=spi", "--trace", "pins"},
       {TraceCategory::mmio, TraceCategory::spi, TraceCategory::pins}},
      {"image after a trace", {"--trace", "radio", "x.elf"}, {TraceCategory::radio}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parse result = parse(c.words);
    ASSERT_FALSE(result.parsed.exit_now) << result.err;
    EXPECT_EQ(result.parsed.options.run.traces, c.traces);
  }
  EXPECT_EQ(parse({"--trace", "radio", "x.elf"}).parsed.options.run.image, "x.elf");
}

TEST(CommandLine, ExpectationsKeepTheCommandLineOrderAcrossOptions) {
  const Parse result =
      parse({"--expect", "a", "--expect-regex", "b.*", "--until", "c", "--expect", "d", "--fail", "e"});
  ASSERT_FALSE(result.parsed.exit_now) << result.err;
  const auto& checks = result.parsed.options.checks;
  std::vector<std::string> order, origins;
  for (const auto& e : checks.expectations) {
    order.push_back(e.pattern);
    origins.push_back(e.origin);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b.*", "c", "d"}));
  EXPECT_EQ(origins, (std::vector<std::string>{"--expect #1", "--expect-regex", "--until", "--expect #2"}));
  EXPECT_TRUE(checks.until);
  ASSERT_EQ(checks.fails.size(), 1u);
  EXPECT_EQ(checks.fails[0].pattern, "e");
}

// Each mistake is one line on stderr that says what was meant, and exit 1.
TEST(CommandLine, MistakesSayWhatWasMeant) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string err;
  };
  const Case cases[] = {
      {"an image given as the debugger's port",
       {"--gdb", "build/firmware/corvane.elf"},
       "corvane-sim: error: --gdb: 'build/firmware/corvane.elf' is not a port number (0 to 65535); to debug "
       "that image, name it first: corvane-sim build/firmware/corvane.elf --gdb\n"},
      {"a port out of range",
       {"--gdb", "70000"},
       "corvane-sim: error: --gdb: '70000' is not a port number (0 to 65535)\n"},
      {"a second image",
       {"a.elf", "other.elf"},
       "corvane-sim: error: 'other.elf' was not expected: corvane-sim runs one image, the first argument "
       "(IMAGE); tools/run.sh takes it as --image PATH\n"},
      {"an unknown trace category",
       {"--trace", "spi", "--trace", "spi,bogus"},
       "corvane-sim: error: --trace: unknown category 'bogus' (spi, pins, irq, clock, radio, mmio)\n"},
      {"--timeout with --for",
       {"--timeout", "1s", "--for", "1s"},
       "corvane-sim: error: --timeout and --for exclude each other\n"},
      {"a duration without its unit",
       {"--for", "10"},
       "corvane-sim: error: --for: '10' is not a duration (examples: 10s, 250ms, 500us, 2.5s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parse result = parse(c.words);
    EXPECT_EQ(result.parsed.exit_now, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

TEST(CommandLine, HelpListsEveryTraceCategoryAndTheExitCodes) {
  const Parse result = parse({"--help"});
  EXPECT_EQ(result.parsed.exit_now, 0);
  EXPECT_EQ(result.err, "");
  for (const auto& category : corvane::sim::kTraceCategories)
    EXPECT_NE(result.out.find(std::string(category.name) + " (" + std::string(category.shows) + ")"),
              std::string::npos)
        << category.name << " in\n"
        << result.out;
  for (const char* code :
       {"3 an expectation not held in time", "5 the firmware got stuck", "130 interrupted"})
    EXPECT_NE(result.out.find(code), std::string::npos) << code;
}

TEST(CommandLine, DebuggerWithoutAnImageStartsErased) {
  EXPECT_EQ(parse({"--gdb", "0"}).parsed.options.run.image, "");
  EXPECT_EQ(parse({"--gdb"}).parsed.options.run.image, "");
  EXPECT_EQ(parse({"x.elf", "--gdb"}).parsed.options.run.image, "x.elf");
  EXPECT_EQ(parse({}).parsed.options.run.image, "default.elf");
}

}  // namespace
