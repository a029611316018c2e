// Several boards, run as a user runs them: a scenario's [[node]] tables add boards with images of
// their own beside the receiver, all on one air and one time line. Each console is shown under its
// board's name, expectations watch the console they name, traces, warnings, faults and the report
// say which board, and the same inputs give the same bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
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
