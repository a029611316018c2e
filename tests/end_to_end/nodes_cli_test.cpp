// Several boards, run as a user runs them: a scenario's [[node]] tables add boards with images of
// their own beside the receiver, all on one air and one time line. Each console is shown under its
// board's name, expectations watch the console they name, traces, warnings, faults and the report
// say which board, and the same inputs give the same bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "console_texts.hpp"
#include "scenario_text.hpp"
#include "sim_run.hpp"

namespace {

using Nodes = corvane::test_support::FirmwareImageRun;
using corvane::test_support::kOnLine;
using corvane::test_support::ProgramRun;
using corvane::test_support::report_line;
using corvane::test_support::scenario_text;

std::string target_image(const std::string& name) {
  return std::string(CORVANE_TARGET_IMAGES_DIR) + "/" + name + ".elf";
}

std::string node_table(const std::string& name, const std::string& image, const std::string& more = "") {
  return "[[node]]\nname = \"" + name + "\"\nimage = \"" + image + "\"\n" + more + "\n";
}

// Two payloads on pipe 3, 10 ms apart from 100 ms.
const std::string kTwoPayloads = scenario_text({.more = {"count = 2", "interval = \"10ms\""}});
const std::string kFirstPayload = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";

std::vector<std::string> lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// The lines of `out` that start with `label`, without it, each with its line end.
std::string lines_of(const std::string& out, const std::string& label) {
  std::string found;
  for (const std::string& line : lines(out))
    if (line.starts_with(label)) found += line.substr(label.size()) + "\n";
  return found;
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Nodes, EachBoardsConsoleIsShownUnderItsNameAndTheReceiverSeesTheSameAsAlone) {
  const auto alone = write_file("alone.toml", kTwoPayloads);
  const auto two = write_file("two.toml", node_table("second", CORVANE_IMAGE) + kTwoPayloads);
  const ProgramRun single = run("--scenario '" + alone.string() + "' --for 600ms");
  const ProgramRun both = run("--scenario '" + two.string() + "' --for 600ms");
  ASSERT_EQ(single.exit_code, 0) << single.err;
  ASSERT_EQ(both.exit_code, 0) << both.err;
  for (const std::string& line : lines(both.out))
    EXPECT_TRUE(line.starts_with("receiver: ") || line.starts_with("second: ")) << line;
  // The receiver's console is what it shows alone; the second board, with the same image on the
  // same air, hears the same payloads.
  EXPECT_EQ(lines_of(both.out, "receiver: "), single.out);
  const std::string second = lines_of(both.out, "second: ");
  EXPECT_NE(second.find(kOnLine), std::string::npos) << both.out;
  EXPECT_NE(second.find(report_line(3, 32, kFirstPayload)), std::string::npos) << both.out;
}

TEST_F(Nodes, ExpectationsWatchTheConsoleTheyName) {
  // The helper board runs an image that prints "exceptions ok" and nothing else.
  const std::string helper = node_table("helper", target_image("exceptions"));
  struct Case {
    const char* name;
    std::string expect;
    int exit_code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"the node's console", "[[expect]]\nnode = \"helper\"\ntext = \"exceptions ok\"\n", 0,
       "expect: 1 of 1 held"},
      {"the receiver's console by name", "[[expect]]\nnode = \"receiver\"\ntext = \"on-line\"\n", 0,
       "expect: 1 of 1 held"},
      {"the receiver's console by default", "[[expect]]\ntext = \"exceptions ok\"\n", 3,
       "waiting for \"exceptions ok\""},
      {"in order across consoles",
       "[[expect]]\nnode = \"helper\"\ntext = \"exceptions ok\"\n[[expect]]\ntext = \"on-line\"\n", 3,
       "expect: 1 of 2 held"},
      {"a node the scenario lacks", "[[expect]]\nnode = \"nobody\"\ntext = \"x\"\n", 1,
       "no node named 'nobody'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = write_file("expect.toml", helper + c.expect);
    const ProgramRun result = run("--scenario '" + file.string() + "' --timeout 300ms");
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
}

TEST_F(Nodes, TwoIdenticalRunsAreByteIdentical) {
  // Shadowing draws from the seed at every packet, and both receivers acknowledge on one air.
  const auto file = write_file(
      "same.toml", node_table("second", CORVANE_IMAGE, "distance = 30") + "[air]\nshadowing_db = 6\n" +
                       scenario_text({.more = {"count = 20", "interval = \"5ms\"", "distance = 80"}}));
  const std::string command =
      "--scenario '" + file.string() + "' --seed 7 --for 600ms --timestamps --trace radio";
  const ProgramRun first = run(command);
  const ProgramRun second = run(command);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.err, second.err);
  EXPECT_NE(first.out.find("second: " + report_line(3, 32, kFirstPayload)), std::string::npos) << first.out;
}

TEST_F(Nodes, TracesWarningsAndFaultsNameTheirBoard) {
  struct Case {
    std::string image;
    std::string options;
    int exit_code;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {CORVANE_IMAGE,
       "--trace spi --for 1ms",
       0,
       {"] receiver: spi: SPI1: MOSI", "] second: spi: SPI1: MOSI"}},
      {target_image("warning_flood"), "--for 5ms", 0, {"] second: warning: "}},
      {target_image("flash_write"),
       "--for 5ms",
       2,
       {"second: fault: write to flash at 0x08000010", "second:   r0 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const auto file = write_file("node.toml", node_table("second", c.image));
    const ProgramRun result = run("--scenario '" + file.string() + "' " + c.options);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    for (const std::string& text : c.says)
      EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
  }
}

TEST_F(Nodes, ReportHasASectionPerBoardAndAConsoleMayGoToAFile) {
  const auto file = write_file("two.toml", node_table("second", CORVANE_IMAGE) + kTwoPayloads);
  const auto report = dir_ / "run.json";
  const auto console = dir_ / "second.txt";
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 200ms --report '" +
                                report.string() + "' --node-console 'second=" + console.string() + "'");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lines_of(result.out, "second: "), "") << "the node's console went to its file";
  const std::string second = read_text(console);
  EXPECT_TRUE(second.starts_with(kOnLine)) << "the file holds the console as it is:\n" << second;
  const auto json = nlohmann::json::parse(read_text(report));
  ASSERT_EQ(json["nodes"].size(), 2u) << json.dump(2);
  EXPECT_EQ(json["nodes"][0]["name"], "receiver");
  EXPECT_EQ(json["nodes"][1]["name"], "second");
  EXPECT_EQ(json["nodes"][1]["image"], CORVANE_IMAGE);
  EXPECT_EQ(json["nodes"][1]["console"]["bytes"], second.size());
  EXPECT_EQ(json["nodes"][0]["console"]["bytes"], json["console"]["bytes"]);
  EXPECT_EQ(json["nodes"][1]["fault"], nullptr);
  EXPECT_EQ(json["nodes"][1]["end"]["ps"], 200'000'000'000ull);
}

TEST_F(Nodes, AWaveformShowsTheBoardItNames) {
  // The helper runs an image that never uses SPI; the receiver's bring-up clocks hundreds of bits.
  const auto file = write_file("two.toml", node_table("helper", target_image("exceptions")));
  struct Case {
    std::string board;
    bool clocked;
  };
  for (const Case& c : {Case{"helper", false}, Case{"receiver", true}}) {
    SCOPED_TRACE(c.board);
    const auto vcd = dir_ / (c.board + ".vcd");
    const ProgramRun result =
        run("--scenario '" + file.string() + "' --for 3ms --vcd '" + c.board + "=" + vcd.string() + "'");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string wires = read_text(vcd);
    ASSERT_NE(wires.find("$var wire 1 \" SCK $end"), std::string::npos) << wires.substr(0, 600);
    EXPECT_EQ(wires.find("\n1\"\n") != std::string::npos, c.clocked) << "SCK rising edges";
  }
}

TEST_F(Nodes, MistakesAboutNodesAreRefusedBeforeTheRun) {
  struct Case {
    std::string scenario;
    std::string options;
    std::string says;
  };
  const std::string good = node_table("second", CORVANE_IMAGE);
  const std::vector<Case> cases = {
      {"[[node]]\nname = \"second\"\n", "", ":1: node 'second', missing required key 'image'"},
      {node_table("receiver", CORVANE_IMAGE), "", "\"receiver\" is the receiver's board"},
      {node_table("two words", CORVANE_IMAGE), "", "may hold only letters, digits"},
      {node_table("second", CORVANE_IMAGE, "board = \"nucleo\""), "",
       "\"nucleo\" is not a board description"},
      {node_table("second", "missing.elf"), "", ":1: node 'second': "},
      {node_table("second", CORVANE_IMAGE, "colour = 1"), "", "unknown key 'colour'"},
      {good, "--gdb nobody=0", "--gdb: no node named 'nobody'"},
      {good, "--vcd nobody=w.vcd", "--vcd: no node named 'nobody'"},
      {good, "--node-console nobody=x.txt", "--node-console: the scenario has no node 'nobody'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const auto file = write_file("bad.toml", c.scenario);
    const ProgramRun result = run("--scenario '" + file.string() + "' --for 10ms " + c.options);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "nothing ran";
  }
}

}  // namespace

namespace {

// The sensor node images of examples/sensor_node: to the receiver's pipe 2 (C2C2C2C2C3) and pipe 3.
std::string sensor_image(const std::string& name) {
  return std::string(CORVANE_SENSOR_NODE_DIR) + "/" + name + ".elf";
}

class SensorNodes : public corvane::test_support::FirmwareImageRun {
 protected:
  void SetUp() override {
    FirmwareImageRun::SetUp();
    for (const char* name : {"sensor_node", "sensor_node_pipe3"})
      ASSERT_TRUE(std::filesystem::exists(sensor_image(name)))
          << "build the firmware preset first: " << sensor_image(name);
  }
};

// The receiver's report line of reading `n` from `pipe`: the reading number, then the reading.
std::string reading_report(int pipe, int n) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08X%08X", n, n);
  return report_line(pipe, 32, std::string(digits) + std::string(48, '0'));
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
  return found;
}

TEST_F(SensorNodes, TheReceiverPrintsEachNodesReadings) {
  // The second node powers on 40 ms after the first, so their readings do not overlap.
  const auto file = write_file(
      "two.toml",
      node_table("sensor1", sensor_image("sensor_node"), "distance = 3") +
          node_table("sensor2", sensor_image("sensor_node_pipe3"), "distance = 20\nstart = \"40ms\""));
  const std::string command = "--scenario '" + file.string() + "' --for 560ms --trace radio";
  const ProgramRun result = run(command);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The RX FIFO holds three payloads and the receiver empties it every half second: the first
  // readings of both nodes are among the first three, each printed once.
  const std::string receiver = lines_of(result.out, "receiver: ");
  EXPECT_EQ(occurrences(receiver, reading_report(2, 1)), 1u) << result.out;
  EXPECT_EQ(occurrences(receiver, reading_report(3, 1)), 1u) << result.out;
  EXPECT_NE(result.out.find("sensor1: Reading 1: acknowledged"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("sensor2: Reading 1: acknowledged"), std::string::npos) << result.out;
  // The same inputs give the same bytes, traces included.
  const ProgramRun again = run(command);
  EXPECT_EQ(again.out, result.out);
  EXPECT_EQ(again.err, result.err);
}

TEST_F(SensorNodes, ANodeOutOfRangeReportsMaxRt) {
  const auto file = write_file("far.toml", node_table("far", sensor_image("sensor_node"), "distance = 5000"));
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 560ms");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("far: Reading 1: lost after MAX_RT, 15 retries"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("receiver: " + corvane::test_support::kReportHead), std::string::npos)
      << result.out;
  EXPECT_NE(result.err.find("  far (5000 m, channel 60, to C2C2C2C2C3): sent 6, attempts 96, "),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find(", acknowledged 0, lost 6\n"), std::string::npos) << result.err;
}

TEST_F(SensorNodes, ALostAcknowledgementMakesTheNodeRetransmitAndTheReceiverPrintOnce) {
  // Where reading 2 goes on the air, from the node's trace.
  const std::string node = node_table("sensor1", sensor_image("sensor_node"), "distance = 5");
  const auto plain = write_file("plain.toml", node);
  const ProgramRun traced = run("--scenario '" + plain.string() + "' --for 120ms --trace radio");
  ASSERT_EQ(traced.exit_code, 0) << traced.err;
  std::smatch at;
  const std::regex sent(R"(\[ *([0-9.]+)\] sensor1: radio: chip: TX 'sensor1' PID 2 \(attempt 1\))");
  ASSERT_TRUE(std::regex_search(traced.err, at, sent)) << traced.err;
  // A one-byte packet to an address no pipe has, 1 m from the receiver, covers the acknowledgement
  // (260 us from 130 us after the 1284 us packet) at the node, and ends before the retransmission
  // 1000 us after the packet.
  const long long ack_start_ns = std::llround(std::stod(at[1].str()) * 1e9) + 1'284'000 + 130'000;
  const auto jammed =
      write_file("jammed.toml", node + scenario_text({.name = "jammer",
                                                      .start = std::to_string(ack_start_ns) + "ns",
                                                      .address = "E7E7E7E7E8",
                                                      .payload = "55",
                                                      .more = {"auto_ack = false"}}));
  const ProgramRun result = run("--scenario '" + jammed.string() + "' --for 560ms");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("sensor1: Reading 2: acknowledged, 1 retries"), std::string::npos) << result.out;
  EXPECT_EQ(occurrences(lines_of(result.out, "receiver: "), reading_report(2, 2)), 1u) << result.out;
  EXPECT_NE(result.err.find("collided 1,"), std::string::npos) << "the acknowledgement\n" << result.err;
}

TEST_F(SensorNodes, TwoNodesWithTheSameRetransmitDelayThatCollideKeepCollidingInStep) {
  // The nodes power on once the receiver listens, the second 200 us after the first: its packets
  // overlap the first's by most of their 1284 us, and each retransmission, the same 1000 us after
  // each packet, overlaps again.
  const auto file =
      write_file("step.toml",
                 node_table("sensor1", sensor_image("sensor_node"), "distance = 5\nstart = \"10ms\"") +
                     node_table("sensor2", sensor_image("sensor_node"), "distance = 5\nstart = \"10.2ms\""));
  const ProgramRun result = run("--scenario '" + file.string() + "' --for 100ms");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("sensor1: Reading 1: lost after MAX_RT, 15 retries"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("sensor2: Reading 1: lost after MAX_RT, 15 retries"), std::string::npos)
      << result.out;
  for (const char* name : {"sensor1", "sensor2"})
    EXPECT_NE(result.err.find(std::string("  ") + name +
                              " (5 m, channel 60, to C2C2C2C2C3): sent 1, attempts 16, collided 16, noise 0, "
                              "acknowledged 0, lost 1"),
              std::string::npos)
        << result.err;
}

}  // namespace
