// The console on a terminal: picocom on the simulator's pseudo-terminal shows the lines exactly as
// the board sends them, up to the last byte of the run; nc on --console-tcp gets the same, and
// what it types travels on the modelled USART2 RX wire (socat stands in for nc here).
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
using corvane::test_support::quote;
using corvane::test_support::run_shell;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;
using namespace std::chrono_literals;

using corvane::test_support::kImage;
using corvane::test_support::kSim;

// One payload on pipe 3 at 100 ms.
const std::string kOnePayload = corvane::test_support::scenario_text({});

class ConsoleTerminal : public ::testing::Test {
 protected:
  ScratchDir dir_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(ConsoleTerminal, PicocomOnThePtyShowsEveryLineToTheLast) {
  std::ofstream(dir_ / "one.toml") << kOnePayload;
  const std::string link = (dir_ / "console").string();
  // At the wall clock's pace, so the terminal is attached long before the report line.
  BackgroundProgram board({kSim, kImage, "--scenario", (dir_ / "one.toml").string(), "--for", "1200ms",
                           "--realtime", "--pty", "--pty-link", link},
                          dir_.path());
  const auto path = board.wait_for_stderr(std::regex(R"(console on (/dev/pts/\d+))"), 30s);
  ASSERT_TRUE(path) << board.err();
  // picocom exits once the line has been quiet for 1.5 s, after the run has ended.
  const auto terminal = run_shell("picocom -q -b 115200 --imap lfcrlf --exit-after 1500 " + quote(link),
                                  dir_.path(), RunOptions().within(std::chrono::seconds(60)));
  ASSERT_EQ(board.wait_exit(30s), 0) << board.err();
  EXPECT_FALSE(terminal.timed_out) << "picocom did not end: " << terminal.err;
  // stdout has exactly what the board sent; --imap lfcrlf turns every line feed into CR LF.
  const std::string expected = std::regex_replace(board.out(), std::regex("\n"), "\r\n");
  // picocom flushes the port when it opens it, so what came before is not shown; from then on
  // every byte, the last ones included.
  ASSERT_NE(terminal.out.find("data pipe #3 de 32 octets:>000102"), std::string::npos) << terminal.out;
  ASSERT_LE(terminal.out.size(), expected.size());
  EXPECT_EQ(expected.substr(expected.size() - terminal.out.size()), terminal.out);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)))
      << "the link is removed at the end";
}

TEST_F(ConsoleTerminal, ASocketClientOnTheTcpConsoleReadsAndTypes) {
  BackgroundProgram board({kSim, kImage, "--for", "1200ms", "--realtime", "--console-tcp", "0", "--vcd",
                           (dir_ / "wires.vcd").string()},
                          dir_.path());
  const auto port = board.wait_for_stderr(std::regex(R"(console on 127\.0\.0\.1:(\d+))"), 30s);
  ASSERT_TRUE(port) << board.err();
  // socat types "hi" and keeps reading until the simulator closes the connection.
  const auto terminal = run_shell("printf hi | socat -t 20 - TCP:127.0.0.1:" + *port, dir_.path(),
                                  RunOptions().within(std::chrono::seconds(60)));
  ASSERT_EQ(board.wait_exit(30s), 0) << board.err();
  EXPECT_NE(terminal.out.find(kIdle), std::string::npos) << terminal.out;
  EXPECT_EQ(board.out().substr(board.out().size() - terminal.out.size()), terminal.out)
      << "from the moment it connected to the end, nc saw what the board sent";
  const auto decoded =
      run_shell("sigrok-cli -I vcd:downsample=100 -i " + quote((dir_ / "wires.vcd").string()) +
                    " -P uart:rx=USART2_RX:baudrate=115200 -A uart=rx-data",
                dir_.path(), RunOptions().within(std::chrono::seconds(120)));
  EXPECT_EQ(decoded.out, "uart-1: 68\nuart-1: 69\n") << "the typed bytes are on the RX wire";
}

TEST_F(ConsoleTerminal, WithConsoleWaitATerminalThatAttachesLateSeesTheFirstLine) {
  // At full speed the bring-up lines come in the first milliseconds of wall time: only a board that
  // waits for the terminal lets it see them.
  const std::string link = (dir_ / "console").string();
  struct Case {
    const char* name;
    std::vector<std::string> port;
    std::regex announced;  // the stderr line that names where the terminal goes
    std::string terminal;  // the command, given what `announced` caught
  };
  const Case cases[] = {
      {"picocom on the pty",
       {"--pty", "--pty-link", link},
       std::regex(R"(console on (/dev/pts/\d+))"),
       "picocom -q -b 115200 --exit-after 1500 " + quote(link)},
      {"socat on the TCP port",
       {"--console-tcp", "0"},
       std::regex(R"(console on 127\.0\.0\.1:(\d+))"),
       "socat -t 20 -u TCP:127.0.0.1:{} -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{kSim, kImage, "--for", "300ms", "--console-wait"};
    argv.insert(argv.end(), c.port.begin(), c.port.end());
    BackgroundProgram board(argv, dir_.path());
    const auto where = board.wait_for_stderr(c.announced, 30s);
    ASSERT_TRUE(where) << board.err();
    ASSERT_TRUE(board.wait_for_stderr(std::regex("(waiting for a terminal)"), 30s)) << board.err();
    EXPECT_EQ(board.out(), "") << "the board started before a terminal was there";
    const std::string command = std::regex_replace(c.terminal, std::regex("\\{\\}"), *where);
    const auto terminal = run_shell(command, dir_.path(), RunOptions().within(std::chrono::seconds(60)));
    ASSERT_EQ(board.wait_exit(30s), 0) << board.err();
    const std::string console = board.out();
    const std::string first_line = console.substr(0, console.find('\n') + 1);
    ASSERT_FALSE(first_line.empty()) << console;
    EXPECT_EQ(terminal.out.rfind(first_line, 0), 0u) << "the terminal missed the start:\n" << terminal.out;
    EXPECT_EQ(terminal.out, console) << "every byte, from the first to the last";
  }
}

}  // namespace
