// gdb-multiarch on a sensor node beside the receiver: the node stops at a breakpoint, and the
// receiver's time stops with it, however long the debugger keeps the node halted.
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

TEST(NodesGdb, ASensorNodeHaltedAtABreakpointHoldsTheReceiversTimeToo) {
  ScratchDir dir{"ASensorNodeHaltedAtABreakpointHoldsTheReceiversTimeToo"};
  std::ofstream(dir.path() / "node.toml")
      << "[[node]]\nname = \"sensor1\"\nimage = \"" CORVANE_SENSOR_NODE_IMAGE "\"\n";
  BackgroundProgram board(
      {CORVANE_SIM, "--scenario", (dir.path() / "node.toml").string(), "--gdb", "sensor1=0"}, dir.path());
  ASSERT_TRUE(board.started());
  const auto port =
      board.wait_for_stderr(std::regex(R"(GDB server on 127\.0\.0\.1:(\d+), sensor1 halted)"), 30s);
  ASSERT_TRUE(port) << board.err();
  const std::string out = (dir.path() / "program.out").string();
  const std::string before_path = (dir.path() / "halted_before.txt").string();
  const std::string after_path = (dir.path() / "halted_after.txt").string();
  // The node stops as it starts its third reading's send, 200 ms in; the debugger then holds it
  // for a wall-clock second, in which a free-running receiver would print hundreds of idle lines,
  // and copies what the consoles showed before and after.
  const std::string gdb = "gdb-multiarch --batch -nx -ex 'set confirm off' -ex 'set pagination off' -ex " +
                          quote("target remote 127.0.0.1:" + *port) +
                          " -ex 'break SensorRadio_Send' -ex continue -ex continue -ex continue -ex " +
                          quote("shell cp " + out + " " + before_path) + " -ex 'shell sleep 1' -ex " +
                          quote("shell cp " + out + " " + after_path) + " -ex detach " +
                          quote(CORVANE_SENSOR_NODE_IMAGE);
  const auto session = run_shell(gdb, dir.path(), RunOptions().within(120s));
  ASSERT_EQ(session.exit_code, 0) << session.out << session.err;
  EXPECT_EQ(count(session.out, "Breakpoint 1, SensorRadio_Send"), 3u) << session.out;
  EXPECT_EQ(board.wait_exit(20s), 0) << board.err();

  std::ifstream before_file(before_path), after_file(after_path);
  const std::string before{std::istreambuf_iterator<char>(before_file), {}};
  const std::string after{std::istreambuf_iterator<char>(after_file), {}};
  EXPECT_EQ(before, after) << "no board ran while the node was halted";
  // The receiver stopped at the node's time: its bring-up line and the first idle line (the next
  // comes half a second later), and the node's two readings before the third.
  EXPECT_EQ(count(after, "receiver: " + kOnLine), 1u) << after;
  EXPECT_EQ(count(after, "receiver: " + kIdle), 1u) << after;
  EXPECT_EQ(count(after, "sensor1: Reading 2: "), 1u) << after;
  EXPECT_EQ(count(after, "sensor1: Reading 3: "), 0u) << after;
}

}  // namespace
