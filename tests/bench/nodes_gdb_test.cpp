// gdb-multiarch on one board of several: the board it debugs stops at a breakpoint, and every other
// board's time stops with it, however long the debugger keeps it halted.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "console_texts.hpp"
#include "program_run.hpp"

namespace {

using corvane::test_support::BackgroundProgram;
using corvane::test_support::kIdle;
using corvane::test_support::kOnLine;
using corvane::test_support::quote;
using corvane::test_support::run_shell;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;
using namespace std::chrono_literals;

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

TEST(NodesGdb, ANodeHaltedAtABreakpointHoldsEveryBoardsTime) {
  ScratchDir dir{"ANodeHaltedAtABreakpointHoldsEveryBoardsTime"};
  std::ofstream(dir.path() / "two.toml") << "[[node]]\nname = \"sensor1\"\nimage = \"" CORVANE_IMAGE "\"\n";
  BackgroundProgram board(
      {CORVANE_SIM, "--scenario", (dir.path() / "two.toml").string(), "--gdb", "sensor1=0"}, dir.path());
  ASSERT_TRUE(board.started());
  const auto port =
      board.wait_for_stderr(std::regex(R"(GDB server on 127\.0\.0\.1:(\d+), sensor1 halted)"), 30s);
  ASSERT_TRUE(port) << board.err();
  const std::string out = (dir.path() / "program.out").string();
  const std::string before_path = (dir.path() / "halted_before.txt").string();
  const std::string after_path = (dir.path() / "halted_after.txt").string();
  // The node stops as it enters its listen loop; the debugger then holds it for a wall-clock
  // second, in which a free-running receiver would print hundreds of idle lines, and copies what
  // the console showed before and after.
  const std::string gdb = "gdb-multiarch --batch -nx -ex 'set confirm off' -ex 'set pagination off' -ex " +
                          quote("target remote 127.0.0.1:" + *port) +
                          " -ex 'break Continuous_RX_Listen' -ex continue" + " -ex " +
                          quote("shell cp " + out + " " + before_path) + " -ex 'shell sleep 1' -ex " +
                          quote("shell cp " + out + " " + after_path) + " -ex detach " + quote(CORVANE_IMAGE);
  const auto session = run_shell(gdb, dir.path(), RunOptions().within(120s));
  ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
  EXPECT_NE(session.out.find("Breakpoint 1, "), std::string::npos) << session.out;
  EXPECT_EQ(board.wait_exit(20s), 0) << board.err();

  std::ifstream before_file(before_path), after_file(after_path);
  const std::string before{std::istreambuf_iterator<char>(before_file), {}};
  const std::string after{std::istreambuf_iterator<char>(after_file), {}};
  EXPECT_EQ(before, after) << "no board ran while the node was halted";
  // Both boards run the same image: the receiver, at the node's time, has shown its bring-up line
  // and not yet its first idle line (1.5 ms on the wire).
  EXPECT_EQ(count(after, "receiver: " + kOnLine), 1u) << after;
  EXPECT_EQ(count(after, kIdle), 0u) << after;
}

}  // namespace
