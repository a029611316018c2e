// The VCD of a run read by a real logic analyzer program: sigrok-cli's VCD input with its generic
// `spi` decoder (CPOL 0, CPHA 0, CS active low) and `uart` decoder (115200 bit/s) must give exactly
// the bytes of the simulator's own SPI trace and the console text, for the start-up and one payload.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "console_texts.hpp"
#include "program_run.hpp"
#include "programs_under_test.hpp"
#include "scenario_text.hpp"

namespace {

using corvane::test_support::BackgroundProgram;
using corvane::test_support::kIdle;
using corvane::test_support::kOnLine;
using corvane::test_support::kReportHead;
using corvane::test_support::quote;
using corvane::test_support::run_shell;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;

using corvane::test_support::kImage;
using corvane::test_support::kSim;

// Two-digit hexadecimal bytes of the lines that match `pattern` (first group), in order.
std::vector<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

std::string bytes_to_text(const std::vector<std::string>& hex_bytes) {
  std::string text;
  for (const std::string& hex : hex_bytes) text.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
  return text;
}

class LogicAnalyzer : public ::testing::Test {
 protected:
  void SetUp() override {
    // One payload on pipe 3 at 100 ms.
    std::ofstream(dir_ / "one.toml") << corvane::test_support::scenario_text({});
  }

  // sigrok-cli's decoder `decoder` with `options` on the file, one annotation class; its bytes.
  std::vector<std::string> decode(const std::string& input, const std::string& decoder,
                                  const std::string& annotation) {
    const auto result = run_shell("sigrok-cli -I " + input + " -i " + quote((dir_ / "wires.vcd").string()) +
                                      " -P " + decoder + " -A " + annotation,
                                  dir_.path(), RunOptions().within(std::chrono::seconds(120)));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return matches(result.out, std::regex(R"(\S+-1: ([0-9A-F]{2})\n)"));
  }

  ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(LogicAnalyzer, SpiAndUartDecodersReadWhatTheBoardDid) {
  const auto run =
      run_shell(quote(kSim) + " " + quote(kImage) + " --scenario " + quote((dir_ / "one.toml").string()) +
                    " --for 1s --until '<\r\n' --trace spi --vcd " + quote((dir_ / "wires.vcd").string()),
                dir_.path(), RunOptions().within(std::chrono::seconds(120)));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.out.find(kReportHead + "3 de 32 octets:>000102"), std::string::npos) << run.out;

  const std::regex trace(R"(spi: SPI1: MOSI 0x([0-9A-F]{2})  MISO 0x[0-9A-F]{2}\n)");
  const std::regex trace_miso(R"(spi: SPI1: MOSI 0x[0-9A-F]{2}  MISO 0x([0-9A-F]{2})\n)");
  const std::vector<std::string> mosi = matches(run.err, trace), miso = matches(run.err, trace_miso);
  ASSERT_GT(mosi.size(), 100u) << "the start-up alone exchanges far more bytes";

  // Long quiet stretches are shortened (compress, in nanoseconds) so a millisecond of idle bus is
  // not a million samples; SPI bytes are clocked, so their timing inside a transfer is kept.
  const std::string spi = "spi:clk=SCK:mosi=MOSI:miso=MISO:cs=CSN:cpol=0:cpha=0:cs_polarity=active-low";
  EXPECT_EQ(decode("vcd:compress=20000", spi, "spi=mosi-data"), mosi);
  EXPECT_EQ(decode("vcd:compress=20000", spi, "spi=miso-data"), miso);
  // The UART needs its bit timing, not nanoseconds: sampled every 100 ns.
  EXPECT_EQ(bytes_to_text(decode("vcd:downsample=100", "uart:rx=USART2_TX:baudrate=115200", "uart=rx-data")),
            run.out);
}

TEST_F(LogicAnalyzer, FileIsCompleteAfterTheRunIsKilled) {
  // No --for: the board runs (at the wall clock's pace) until SIGTERM and must still end the file
  // with the time it stopped.
  BackgroundProgram board({kSim, kImage, "--realtime", "--vcd", (dir_ / "wires.vcd").string()}, dir_.path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (board.out().find(kIdle) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  board.signal(SIGTERM);
  // A run ended by SIGTERM is not a pass: 128 + 15, as shells report it.
  ASSERT_EQ(board.wait_exit(std::chrono::seconds(30)), 143) << board.err();
  const std::string out = board.out();
  ASSERT_NE(out.find(kOnLine), std::string::npos) << out;
  const std::string vcd = corvane::test_support::read_file(dir_ / "wires.vcd");
  ASSERT_GT(vcd.size(), 2u);
  const std::size_t last_line = vcd.rfind('\n', vcd.size() - 2);
  EXPECT_EQ(vcd.at(last_line + 1), '#') << "ends with the closing time stamp: " << vcd.substr(last_line);
  // The console up to the kill is in the file (a frame cut by the kill may add one byte).
  const std::string decoded =
      bytes_to_text(decode("vcd:downsample=100", "uart:rx=USART2_TX:baudrate=115200", "uart=rx-data"));
  EXPECT_TRUE(decoded.compare(0, out.size(), out) == 0) << "decoded:\n" << decoded << "\nconsole:\n" << out;
}

}  // namespace
