// The command line program as a user meets it: its errors (exit 1, one line), the fault report of
// each target image (exit 2: the fault line with its source line, then the registers), --until (exit 0 when
// seen, 3 when not), a stuck poll (exit 5) and --vcd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim_run.hpp"
#include "target_images.hpp"

namespace {

namespace fs = std::filesystem;

using corvane::test_support::ProgramRun;

using CorvaneSim = corvane::test_support::SimRun;
using corvane::test_support::read_file;

TEST_F(CorvaneSim, CommandLineErrorsExitOneWithOneLine) {
  const std::string good = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(good);
  std::ofstream(dir_ / "notes.txt") << "not an image\n";
  const auto image_size = fs::file_size(good);
  struct Case {
    const char* name;
    std::string arguments;
    std::string line;
  };
  const Case cases[] = {
      {"duration without unit", good + " --for 10", "corvane-sim: error: --for: '10' is not a duration"},
      {"duration with a bad unit", good + " --for 3h", "corvane-sim: error: --for: '3h' is not a duration"},
      {"missing image", (dir_ / "absent.elf").string(),
       "corvane-sim: error: " + (dir_ / "absent.elf").string() + ": cannot open: No such file or directory"},
      {"not an ELF", (dir_ / "notes.txt").string(),
       "corvane-sim: error: " + (dir_ / "notes.txt").string() + ": not an ELF file"},
      {"unknown trace category", good + " --trace spi,bogus",
       "corvane-sim: error: --trace: unknown category 'bogus'"},
      {"bad MISO level", good + " --miso maybe", "corvane-sim: error: --miso: maybe not in {high,low}"},
      {"VCD in a folder that does not exist", good + " --vcd " + (dir_ / "absent" / "w.vcd").string(),
       "corvane-sim: error: " + (dir_ / "absent" / "w.vcd").string() + ": cannot write: No such file"},
      {"VCD onto the image", good + " --vcd " + good,
       "corvane-sim: error: --vcd: " + good + " is an input of this run"},
      {"VCD window without a time unit", good + " --vcd " + (dir_ / "w.vcd").string() + " --vcd-from 10",
       "corvane-sim: error: --vcd-from: '10' is not a time"},
      {"waiting for a terminal without a console port", good + " --console-wait",
       "corvane-sim: error: --console-wait: there is no terminal to wait for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run_sim(c.arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.rfind(c.line, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(fs::file_size(good), image_size) << "the image given as --vcd was overwritten";
}

// The fault line names the source line of the PC; then r0-r12, sp, lr, pc, xpsr and the address.
TEST_F(CorvaneSim, FaultyImagesExitTwoWithTheFaultLineSourceAndRegisters) {
  const std::regex registers(
      "  r0   0x[0-9a-f]{8}  r1   0x[0-9a-f]{8}  r2   0x[0-9a-f]{8}  r3   0x[0-9a-f]{8}\n"
      "  r4   0x[0-9a-f]{8}  r5   0x[0-9a-f]{8}  r6   0x[0-9a-f]{8}  r7   0x[0-9a-f]{8}\n"
      "  r8   0x[0-9a-f]{8}  r9   0x[0-9a-f]{8}  r10  0x[0-9a-f]{8}  r11  0x[0-9a-f]{8}\n"
      "  r12  0x[0-9a-f]{8}  sp   0x[0-9a-f]{8}  lr   0x[0-9a-f]{8}  pc   0x[0-9a-f]{8}\n"
      "  xpsr 0x[0-9a-f]{8}  address (0x[0-9a-f]{8})\n");
  for (const auto& c : corvane::sim::testing::kFaultCases) {
    SCOPED_TRACE(c.image);
    const std::string image = corvane::sim::testing::target_image(c.image);
    ASSERT_TARGET_IMAGE_EXISTS(image);
    const ProgramRun result = run_sim(image + " --for 1s");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.rfind(c.line_start, 0), 0u) << result.err;
    const std::string first = result.err.substr(0, result.err.find('\n'));
    EXPECT_TRUE(first.ends_with(std::string("target_images/") + c.source)) << first;
    std::smatch dump;
    const std::string rest = result.err.substr(first.size() + 1);
    ASSERT_TRUE(std::regex_match(rest, dump, registers)) << rest;
    EXPECT_NE(first.find(" at " + dump[1].str()), std::string::npos) << "the same faulting address";
  }
}

TEST_F(CorvaneSim, FpuLeftOffEndsWithTheNocpReportInsteadOfRunningOn) {
  // The run ends at the first FP instruction; the runner's time-out turns a simulator that runs on
  // past it into a failure instead of a test that never ends.
  const std::string image = corvane::sim::testing::target_image("fpu_left_off");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const ProgramRun result = run_sim("--for 1s '" + image + "'");
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_NE(result.err.find("(NOCP UsageFault)"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(" in main, "), std::string::npos) << "the function of the FP instruction";
}

TEST_F(CorvaneSim, UntilEndsTheRunWhenTheConsoleShowsTheText) {
  const std::string image = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const ProgramRun seen = run_sim(image + " --for 1s --until 'exceptions ok'");
  EXPECT_EQ(seen.exit_code, 0) << seen.err;
  EXPECT_EQ(seen.out.rfind("exceptions ok", 0), 0u);
  const ProgramRun missed = run_sim(image + " --for 50ms --until 'never printed'");
  EXPECT_EQ(missed.exit_code, 3);
  EXPECT_EQ(missed.out, "exceptions ok\r\n") << "the console still shows everything sent";
  EXPECT_NE(missed.err.find("never printed"), std::string::npos) << missed.err;
}

TEST_F(CorvaneSim, AStuckPollFailsTheRunWithExitFive) {
  const std::string image = corvane::sim::testing::target_image("spi_rx_threshold");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  struct Case {
    const char* name;
    const char* arguments;
    std::vector<std::string> err_has;
  };
  const Case cases[] = {
      {"a run for a fixed time",
       " --for 5s",
       {"warning: SPI1.SR: RXNE polled since 0.0000", "stuck: SPI1.SR: RXNE polled since 0.0000",
        "nothing can set it: CR2 FRXTH is clear", "in (anonymous namespace)::spi_exchange(unsigned char))"}},
      {"a run waiting for text",
       " --until 'reply'",
       {"stuck: SPI1.SR: RXNE", "expect: 0 of 1 held; stuck since 0.0000",
        " s (SPI1.SR), waiting for \"reply\" (--until)"}},
      {"a run without an end ends at once", "", {"stuck: SPI1.SR: RXNE polled since 0.0000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run_sim(image + c.arguments);
    EXPECT_EQ(result.exit_code, 5) << result.err;
    for (const std::string& text : c.err_has)
      EXPECT_NE(result.err.find(text), std::string::npos) << text << "\nin:\n" << result.err;
    std::size_t reports = 0;
    for (std::size_t at = result.err.find("warning: SPI1.SR: RXNE polled"); at != std::string::npos;
         at = result.err.find("warning: SPI1.SR: RXNE polled", at + 1))
      ++reports;
    EXPECT_EQ(reports, 1u) << "reported once, though every slice of the run polls again";
  }
  const fs::path report = dir_ / "run.json";
  EXPECT_EQ(run_sim(image + " --for 1s --report '" + report.string() + "'").exit_code, 5);
  const std::string json = read_file(report);
  EXPECT_NE(json.find("\"reason\": \"stuck\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"stuck\": \"SPI1.SR: RXNE polled since 0.0000"), std::string::npos) << json;
}

// Where stdout and stderr are one terminal, the lines that end the run start on a line of their
// own although the console's last line is unfinished when the run ends.
TEST_F(CorvaneSim, EndOfRunLinesStartOnANewLineAfterAnOpenConsoleLine) {
  const std::string flood = corvane::sim::testing::target_image("report_flood");
  ASSERT_TARGET_IMAGE_EXISTS(flood);
  ASSERT_TRUE(fs::exists(CORVANE_IMAGE));
  struct Case {
    const char* name;
    std::string arguments;
    std::string console_end;  // the unfinished line's end
    std::string end_line;     // the start of the line that must follow it
  };
  const Case cases[] = {
      {"the count of reports not shown", flood + " --for 5ms", "xxx\n", "[   0.005"},
      {"the result line", std::string(CORVANE_IMAGE) + " --for 4ms --expect never", "The transceiver nRF24\n",
       "expect: 0 of 1 held"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run_sim(c.arguments, corvane::test_support::RunOptions().merging_stderr());
    const std::size_t end = result.out.find(c.console_end);
    ASSERT_NE(end, std::string::npos) << result.out;
    EXPECT_EQ(result.out.compare(end + c.console_end.size(), c.end_line.size(), c.end_line), 0) << result.out;
  }
}

TEST_F(CorvaneSim, ForRunsTheGivenTimeAndExitsZero) {
  const std::string image = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const ProgramRun result = run_sim(image + " --for 20ms --timestamps");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The line began after the five 1 ms SysTick periods, so its stamp reads 0.005 s and a bit.
  EXPECT_EQ(result.out.rfind("[   0.005", 0), 0u) << result.out;
  EXPECT_NE(result.out.find("] exceptions ok\r\n"), std::string::npos) << result.out;
}

TEST_F(CorvaneSim, VcdHoldsOneBitWiresAndTheConsoleFrames) {
  const std::string image = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const fs::path vcd = dir_ / "wires.vcd";
  const ProgramRun result = run_sim(image + " --for 20ms --vcd '" + vcd.string() + "'");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string text = read_file(vcd);
  EXPECT_NE(text.find("$timescale 1ns $end"), std::string::npos);
  for (const char* wire : {"CSN", "SCK", "MOSI", "MISO", "CE", "IRQ", "USART2_TX", "USART2_RX"}) {
    EXPECT_NE(text.find(std::string(" ") + wire + " $end"), std::string::npos) << wire;
  }
  EXPECT_EQ(text.find("$var wire 8"), std::string::npos) << "every wire is one bit";
  // 15 bytes of "exceptions ok\r\n": each has a start bit, so TX (code ') falls at least 15 times.
  std::size_t falls = 0;
  for (std::size_t at = text.find("\n0'\n"); at != std::string::npos; at = text.find("\n0'\n", at + 1))
    ++falls;
  EXPECT_GE(falls, 15u);
}

TEST_F(CorvaneSim, VcdWindowStartsAtTheGivenTime) {
  const std::string image = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const fs::path vcd = dir_ / "window.vcd";
  const ProgramRun result = run_sim(image + " --for 20ms --vcd '" + vcd.string() + "' --vcd-from 5ms");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string text = read_file(vcd);
  const std::size_t first = text.find("\n#");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.compare(first, 10, "\n#5000000\n"), 0) << "the window opens at 5 ms with the levels then";
  for (std::size_t at = first; at != std::string::npos; at = text.find("\n#", at + 1))
    EXPECT_GE(std::stoll(text.substr(at + 2)), 5'000'000) << "no edge before the window";
  EXPECT_NE(text.find("\n0'\n"), std::string::npos) << "the console line (sent after 5 ms) is inside";
}

// The first console frame on the VCD's TX wire, decoded as a terminal would: a start bit, then
// the eight data bits least significant first.
TEST_F(CorvaneSim, VcdSendsUsartBitsLeastSignificantFirst) {
  const std::string image = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const fs::path vcd = dir_ / "bits.vcd";
  ASSERT_EQ(run_sim(image + " --for 20ms --vcd '" + vcd.string() + "'").exit_code, 0);
  std::istringstream text(read_file(vcd));
  std::vector<std::pair<std::uint64_t, int>> tx;  // (time in ns, level) of each change of the TX wire
  std::uint64_t now = 0;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with('#')) now = std::stoull(line.substr(1));
    if (line == "0'" || line == "1'") tx.emplace_back(now, line[0] - '0');
  }
  ASSERT_GE(tx.size(), 4u);
  const auto start =
      std::find_if(tx.begin(), tx.end(), [](const auto& change) { return change.second == 0; });
  ASSERT_NE(start, tx.end()) << "no start bit";
  std::uint64_t bit = UINT64_MAX;  // the shortest run between two changes is one bit
  for (std::size_t i = 1; i < tx.size(); ++i) bit = std::min(bit, tx[i].first - tx[i - 1].first);
  const auto level_at = [&](std::uint64_t time) {
    int level = 1;
    for (const auto& [when, value] : tx) {
      if (when > time) break;
      level = value;
    }
    return level;
  };
  unsigned byte = 0;
  for (unsigned i = 0; i < 8; ++i)
    byte |= static_cast<unsigned>(level_at(start->first + bit * (2 * i + 3) / 2)) << i;
  EXPECT_EQ(static_cast<char>(byte), 'e') << "the console's first byte, \"exceptions ok\"";
}

// A loop that repeats four mistakes 20000 times: each is printed once, the rest counted and
// summed up at the end, so stderr stays short.
TEST_F(CorvaneSim, RepeatedMistakesArePrintedOnceAndCounted) {
  const std::string image = corvane::sim::testing::target_image("report_flood");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const ProgramRun result = run_sim(image + " --for 5s --until 'flood done'");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  for (const char* report :
       {"USART2.TDR: written while TXE is clear", "USART2.+0x3FC: read of an offset that holds no register",
        "SCB.AIRCR: write", "SCS.STIR: IRQ 200 is not wired"}) {
    std::size_t count = 0;
    for (std::size_t at = result.err.find(report); at != std::string::npos;
         at = result.err.find(report, at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << report << '\n' << result.err;
  }
  EXPECT_NE(result.err.find("warning: "), std::string::npos);
  EXPECT_NE(result.err.find(" more reports not shown"), std::string::npos) << result.err;
  EXPECT_LT(std::count(result.err.begin(), result.err.end(), '\n'), 12) << result.err;
}

TEST_F(CorvaneSim, TraceMmioShowsEveryRegisterAccessWithItsPc) {
  const std::string image = corvane::sim::testing::target_image("exceptions");
  ASSERT_TARGET_IMAGE_EXISTS(image);
  const ProgramRun result = run_sim(image + " --for 20ms --trace mmio");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The report's first byte, 'e', written to the console's transmit register.
  EXPECT_NE(result.err.find("mmio: USART2.TDR <- 0x00000065 (pc 0x0800"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("mmio: USART2.ISR -> "), std::string::npos) << "reads are traced too";
}

}  // namespace
