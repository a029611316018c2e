// The command line's radio options, run as a user runs them: a scenario with a mistake ends the run
// with exit code 1 and says where; --radio-state and the transmitter summary go to stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console_texts.hpp"
#include "scenario_text.hpp"
#include "sim_run.hpp"

namespace {

using CommandLine = corvane::test_support::FirmwareImageRun;
using corvane::test_support::kNotResponding;
using corvane::test_support::ProgramRun;
using corvane::test_support::scenario_text;

TEST_F(CommandLine, ScenarioMistakeExitsOneNamingFileLineAndKey) {
  const std::filesystem::path file = write_file(
      "bad.toml", scenario_text({.name = "t", .start = "10ms", .address = "E7E7", .payload = "01"}));
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 10ms");
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(file.string() + ":6: transmitter 't', key 'address'"), std::string::npos)
      << result.err;
  EXPECT_TRUE(result.out.empty()) << "nothing runs: " << result.out;
}

TEST_F(CommandLine, ANameWithAnEscapeSequenceNeverReachesTheTerminal) {
  const std::filesystem::path file = write_file(
      "escape.toml",
      scenario_text(
          {.name = "\\u001b]0;owned\\u0007", .start = "10ms", .address = "E7E7E7E7E7", .payload = "01"}));
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 10ms");
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(file.string() + ":2: transmitter: key 'name': \"\\x1B]0;owned\\x07\" contains"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "the escape byte itself";
  EXPECT_EQ(result.err.find('\x07'), std::string::npos) << "the bell byte itself";
}

TEST_F(CommandLine, RadioStateAndTransmitterSummaryGoToStderr) {
  const std::filesystem::path file = write_file(
      "one.toml", scenario_text({.address = "C2C2C2C2C6", .more = {"retransmit_delay = \"500us\""}}));
  const ProgramRun result = run("--scenario '" + file.string() + "' --radio-state --for 600ms");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("data pipe #5 de 32 octets:>000102"), std::string::npos) << result.out;
  for (const char* expected :
       {"one (channel 60, 250kbps, address C2C2C2C2C6, 0 dBm, 1 m): sent 1, attempts 1, heard 1",
        "0x00 CONFIG       0x0B", "0x05 RF_CH        0x3C", "RX FIFO: 0 of 3"}) {
    EXPECT_NE(result.err.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n"
                                                            << result.err;
  }
  EXPECT_EQ(result.out.find("CONFIG"), std::string::npos) << "the console stays clean";
}

TEST_F(CommandLine, MisoOptionReplacesTheChip) {
  const ProgramRun result = run("--miso high --for 50ms");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find(kNotResponding), std::string::npos) << result.out;
}

}  // namespace
