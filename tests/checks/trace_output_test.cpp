// Traces as a user reads them: on one terminal with the console, a trace line never splits a
// console line, and traces and console time stamps share one format; --trace-file moves the
// traces into a file and leaves stderr to the result lines.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "console_texts.hpp"
#include "sim_run.hpp"

namespace {

namespace fs = std::filesystem;
using Traces = corvane::test_support::FirmwareImageRun;
using corvane::test_support::ProgramRun;
using corvane::test_support::read_file;
using corvane::test_support::RunOptions;

const std::string kDemoScenario = std::string("--scenario '") + CORVANE_DEMO_SCENARIO + "'";

TEST_F(Traces, OnOneTerminalEveryLineIsWholeAndStampedAlike) {
  // --until ends the run at the end of the line that shows pipe 5.
  const ProgramRun result = run(kDemoScenario + " --until 'pipe #5' --timestamps --trace spi,irq,radio",
                                RunOptions().merging_stderr());
  ASSERT_EQ(result.exit_code, 0) << result.out.substr(0, 2000);
  const std::regex stamp(R"(^\[ *\d+\.\d{9}\] )");
  const std::regex report(R"(^\[ *\d+\.\d{9}\] )" + corvane::test_support::kReportHead +
                          R"([0-5] de 32 octets:>[0-9A-F]{64}<\r$)");
  const std::regex trace(R"(^\[ *\d+\.\d{9}\] (spi|irq|radio): )");
  std::istringstream lines(result.out);
  std::string line;
  unsigned reports = 0, traces = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with("expect:") || line.starts_with("transmitters:") || line.starts_with("  ")) continue;
    ASSERT_TRUE(std::regex_search(line, stamp)) << "a line without the time stamp: " << line;
    if (line.find(corvane::test_support::kReportHead) != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, report)) << "a split report line: " << line;
      ++reports;
    } else if (std::regex_search(line, trace)) {
      ++traces;
    }
  }
  EXPECT_EQ(reports, 6u) << "one report per pipe";
  EXPECT_GT(traces, 500u) << "the SPI traffic of bring-up and six receptions";
}

TEST_F(Traces, TraceFileTakesTheTracesAndStderrKeepsTheResult) {
  const fs::path traces = dir_ / "trace.txt";
  const ProgramRun result =
      run("--for 50ms --trace spi --trace-file '" + traces.string() + "' --expect on-line");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string text = read_file(traces);
  EXPECT_NE(text.find("] spi: SPI1: MOSI 0x20  MISO 0x0E\n"), std::string::npos) << text.substr(0, 500);
  EXPECT_EQ(result.err.find("spi:"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.rfind("expect: 1 of 1 held", 0), 0u) << result.err;
}

TEST_F(Traces, TraceFileIsNeverAnInput) {
  const ProgramRun result = run(std::string("--for 10ms --trace spi --trace-file '") + CORVANE_IMAGE + "'");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("--trace-file: " + std::string(CORVANE_IMAGE) + " is an input of this run"),
            std::string::npos)
      << result.err;
}

}  // namespace
