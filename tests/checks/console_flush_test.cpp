// The console written to stdout a line at a time (stdout not a terminal) shows exactly what a run
// flushing every byte shows: the same console, traces, warnings and report, in the same order
// where stderr shares stdout's file. A run ended by SIGTERM or by a fault still writes out every
// console byte sent before it ended, half a line included.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "background_program.hpp"
#include "sim_run.hpp"

namespace {

namespace fs = std::filesystem;
using ConsoleFlush = corvane::test_support::FirmwareImageRun;
using corvane::test_support::BackgroundProgram;
using corvane::test_support::ProgramRun;
using corvane::test_support::read_file;
using corvane::test_support::RunOptions;

// One transmitter on pipe 1, a 32-byte packet every 10 ms: the receiver prints report lines back
// to back, as fast as the console takes them.
constexpr const char* kBusyAir = R"([[transmitter]]
name = "busy"
start = "100ms"
channel = 60
data_rate = "250kbps"
address = "C2C2C2C2C2"
pattern = "counter"
length = 32
count = 100000
interval = "10ms"
)";

std::string image(const std::string& name) {
  return std::string(CORVANE_TARGET_IMAGES_DIR) + "/" + name + ".elf";
}

TEST_F(ConsoleFlush, LineBufferedRunShowsWhatAByteByByteRunShows) {
  const std::string busy = "--scenario '" + write_file("busy.toml", kBusyAir).string() + "'";
  struct Case {
    const char* name;
    std::string image;
    std::string arguments;
    bool merged;  // stderr into stdout's file
  };
  const Case cases[] = {
      {"busy receiver, SPI trace, separate streams", CORVANE_IMAGE, busy + " --for 700ms --trace spi", false},
      {"busy receiver, SPI trace and time stamps on one file", CORVANE_IMAGE,
       busy + " --for 700ms --trace spi,radio --timestamps", true},
      {"warnings between the bytes of a line, on one file", image("warning_flood"), "--until 'flood done'",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs::exists(c.image)) << c.image;
    RunOptions options;
    if (c.merged) options.merging_stderr();
    const std::string buffered_report = path("buffered.json"), unbuffered_report = path("unbuffered.json");
    const ProgramRun buffered =
        run_image(c.image, c.arguments + " --report '" + buffered_report + "'", options);
    const ProgramRun unbuffered =
        run_image(c.image, c.arguments + " --unbuffered --report '" + unbuffered_report + "'", options);
    ASSERT_EQ(unbuffered.exit_code, 0) << unbuffered.err << unbuffered.out.substr(0, 2000);
    EXPECT_EQ(buffered.exit_code, 0);
    EXPECT_GT(unbuffered.out.size(), 1000u) << "a run that shows something";
    EXPECT_TRUE(buffered.out == unbuffered.out) << "stdout differs";
    EXPECT_TRUE(buffered.err == unbuffered.err) << "stderr differs";
    EXPECT_EQ(read_file(buffered_report), read_file(unbuffered_report));
  }
}

TEST_F(ConsoleFlush, SigtermWritesOutEveryByteSent) {
  const std::string air = write_file("busy.toml", kBusyAir).string();
  const std::string report = path("report.json");
  BackgroundProgram sim({CORVANE_SIM, CORVANE_IMAGE, "--scenario", air, "--report", report}, dir_);
  ASSERT_TRUE(sim.started());
  // Wait until a few report lines are out, then end the run in the middle of whatever it does.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (sim.out().find("pipe #1 de 32 octets:>020304") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sim.signal(SIGTERM);
  ASSERT_EQ(sim.wait_exit(std::chrono::seconds(60)), 128 + SIGTERM) << sim.err();

  const auto facts = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(facts["exit"]["reason"], "interrupted");
  const std::string out = sim.out();
  EXPECT_EQ(out.size(), facts["console"]["bytes"].get<std::size_t>()) << "bytes lost or added";
  // The same bytes a longer uninterrupted run starts with.
  const auto end_ms = facts["end"]["ps"].get<std::uint64_t>() / 1'000'000'000 + 100;
  const ProgramRun longer =
      run("--scenario '" + air + "' --unbuffered --for " + std::to_string(end_ms) + "ms", RunOptions());
  ASSERT_EQ(longer.exit_code, 0) << longer.err;
  ASSERT_GE(longer.out.size(), out.size());
  EXPECT_TRUE(longer.out.compare(0, out.size(), out) == 0) << "not the console's first bytes";
}

TEST_F(ConsoleFlush, FaultWritesOutHalfALine) {
  const std::string faulting = image("console_then_fault");
  ASSERT_TRUE(fs::exists(faulting)) << faulting;
  const ProgramRun result = run_image(faulting, "--for 100ms");
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_EQ(result.out, "one whole line\r\nand half of the next");
  EXPECT_NE(result.err.find("fault: undefined instruction"), std::string::npos) << result.err;
}

}  // namespace
