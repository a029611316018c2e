// The command line's checks on the real image, as CI runs them: expectations in order, regular
// expressions, fail texts, --timeout, the default limit, a step's `within`, the result line, and
// the JSON report read back against the transmitter summary on stderr.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "background_program.hpp"
#include "corvane/sim/radio/scenario.hpp"
#include "sim_run.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Checks = corvane::test_support::FirmwareImageRun;
using corvane::test_support::BackgroundProgram;
using corvane::test_support::ProgramRun;
using corvane::test_support::quote;
using corvane::test_support::read_file;
using corvane::test_support::run_shell;

const std::string kDemo = std::string("--scenario '") + CORVANE_DEMO_SCENARIO + "'";

// The demo scenario as the simulator reads it: the counts a run of it must show come from here.
const corvane::sim::radio::Scenario& demo() {
  static const corvane::sim::radio::Scenario scenario =
      corvane::sim::radio::load_scenario(CORVANE_DEMO_SCENARIO);
  return scenario;
}

// The entry of `list` (a JSON array of objects) whose "name" is `name`; null if there is none.
nlohmann::json named(const nlohmann::json& list, const std::string& name) {
  for (const auto& entry : list)
    if (entry.value("name", "") == name) return entry;
  return nullptr;
}

TEST_F(Checks, ExitCodeAndResultLineFollowTheConsole) {
  const std::string late_step = write_file("late.toml",
                                           "[[expect]]\n"
                                           "text = \"on-line\"\n"
                                           "[[expect]]\n"
                                           "text = \"Wait for message\"\n"
                                           "within = \"1ms\"\n")
                                    .string();
  struct Case {
    const char* name;
    std::string arguments;
    int exit_code;
    std::vector<std::string> err_has;
  };
  const std::string all_demo_steps = std::to_string(demo().expectations.size());
  const std::string fail_line_end = write_file("line_end.toml",
                                               "[[fail]]\n"
                                               "text = \"on-line.\\r\\n\"\n")
                                        .string();
  const Case cases[] = {
      {"a fail text's control characters are shown escaped",
       "--scenario '" + fail_line_end + "' --for 1s",
       4,
       {"fail: the console showed \"on-line.\\r\\n\" (" + fail_line_end + ":1) at 0.00",
        " in the line \"The transceiver nRF24L01 is on-line.\"\n"}},
      {"expectations in order, texts and a regex",
       kDemo + " --expect 'pipe #0' --expect-regex '.*pipe #[3] de 32.*' --expect 'pipe #5'",
       0,
       {"expect: 3 of 3 held (last at 1.0"}},
      {"the order given is the order required",
       kDemo + " --expect 'pipe #5' --expect 'pipe #0' --timeout 3s",
       3,
       {"expect: 1 of 2 held (last at 1.0",
        "timeout at 3.000000000 s (--timeout), waiting for \"pipe #0\" (--expect #2)"}},
      {"a regex must match a whole line's text, not part of it",
       "--expect-regex 'Wait' --timeout 1s",
       3,
       {"waiting for a line matching \"Wait\" (--expect-regex)"}},
      {"a regex matching the whole line holds",
       "--expect-regex 'Wait for message ' --timeout 1s",
       0,
       {"expect: 1 of 1 held"}},
      {"timeout names what the console showed last",
       "--expect 'never printed' --timeout 200ms",
       3,
       {"timeout at 0.200000000 s (--timeout), waiting for \"never printed\"",
        "expect: the console's last line was \"Wait for message \""}},
      {"waiting for text stops at the default limit",
       "--expect 'never printed'",
       3,
       {"timeout at 30.000000000 s (the default limit; --timeout or --for changes it)"}},
      {"--until is the one-expectation form", "--until 'on-line' --for 10s", 0, {"expect: 1 of 1 held"}},
      {"a fail text ends the run with its line and time",
       "--miso high --fail 'not responding' --expect 'on-line'",
       4,
       {"fail: the console showed \"not responding\" (--fail) at 0.00",
        "in the line \"The transceiver nRF24L01 is not responding.\""}},
      {"a fail regex",
       "--miso low --fail-regex 'is (not responding|broken)' --for 1s",
       4,
       {"fail: the console showed \"is (not responding|broken)\" (--fail-regex)"}},
      {"an absent chip fails the firmware's own check; the firmware goes on, not stuck",
       "--miso high --for 1s --expect 'not responding' --expect 'pipe #255 de 0 octets'",
       0,
       {"expect: 2 of 2 held"}},
      {"with MISO low too",
       "--miso low --for 1s --expect 'not responding' --expect 'pipe #0 de 0 octets'",
       0,
       {"expect: 2 of 2 held"}},
      {"a receiver with nothing on the air waits for the radio, it is not stuck",
       "--for 3s --expect 'on-line' --expect 'Wait for message'",
       0,
       {"expect: 2 of 2 held"}},
      {"a step too late",
       "--scenario '" + late_step + "'",
       3,
       {"expect: 1 of 2 held",
        "not within 0.001000000 s of the step before, waiting for \"Wait for message\" (" + late_step +
            ":3)"}},
      {"the demo scenario proves itself",
       kDemo,
       0,
       {"expect: " + all_demo_steps + " of " + all_demo_steps + " held"}},
      {"a regular expression that does not compile",
       "--expect-regex 'pipe #(' --for 1s",
       1,
       {"corvane-sim: error: --expect-regex: 'pipe #(' is not a regular expression"}},
      {"--timeout with nothing to wait for", "--timeout 1s", 1, {"--timeout: nothing to wait for"}},
      {"--timeout and --for together",
       "--timeout 1s --for 1s --expect x",
       1,
       {"--timeout and --for exclude each other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "no raw control character on stderr";
    for (const std::string& text : c.err_has)
      EXPECT_NE(result.err.find(text), std::string::npos) << text << "\nin:\n" << result.err;
  }
}

// Ctrl-C or a kill ends the run as no pass: the shell's code for the signal, a line saying so,
// and the report's reason and code agreeing with the exit.
TEST_F(Checks, AnInterruptedRunIsNoPass) {
  const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& [signal, code] : cases) {
    SCOPED_TRACE(code);
    const fs::path report = dir_ / "run.json";
    BackgroundProgram sim({CORVANE_SIM, CORVANE_IMAGE, "--realtime", "--expect", "never printed",
                           "--console-tcp", "0", "--report", report.string()},
                          dir_);
    ASSERT_TRUE(sim.wait_for_stderr(std::regex("console on 127.0.0.1:(\\d+)"), std::chrono::seconds(60)))
        << sim.err();
    sim.signal(signal);
    EXPECT_EQ(sim.wait_exit(std::chrono::seconds(60)), code) << sim.err();
    const std::string name = signal == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM";
    EXPECT_NE(sim.err().find("corvane-sim: interrupted by " + name + " at "), std::string::npos) << sim.err();
    EXPECT_NE(sim.err().find(" s simulated; exit " + std::to_string(code) + "\nexpect: 0 of 1 held\n"),
              std::string::npos)
        << sim.err();
    const auto json = nlohmann::json::parse(read_file(report));
    EXPECT_EQ(json["exit"]["code"], code);
    EXPECT_EQ(json["exit"]["reason"], "interrupted");
  }
}

TEST_F(Checks, ForRunsItsWholeTimeAndChecksAtTheEnd) {
  const fs::path report = dir_ / "run.json";
  const ProgramRun result =
      run(kDemo + " --for 1500ms --expect 'pipe #0' --report '" + report.string() + "'");
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(json["end"]["ps"], 1'500'000'000'000u) << "expectations held early do not end a --for run";
  EXPECT_EQ(json["exit"]["reason"], "expectations held");
}

TEST_F(Checks, ReportMatchesTheConsoleAndTheTransmitterSummary) {
  const fs::path report = dir_ / "run.json";
  const ProgramRun result = run(kDemo + " --for 3s --report '" + report.string() + "'");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto json = nlohmann::json::parse(read_file(report));

  EXPECT_EQ(json["exit"]["code"], 0);
  EXPECT_EQ(json["simulator"]["name"], "corvane-sim");
  EXPECT_FALSE(json["simulator"]["revision"].get<std::string>().empty());
  EXPECT_EQ(json["end"]["ps"], 3'000'000'000'000u);
  EXPECT_EQ(json["console"]["bytes"], result.out.size());
  EXPECT_EQ(json["console"]["lines"], std::count(result.out.begin(), result.out.end(), '\n'));
  EXPECT_TRUE(json["fail"].is_null());
  EXPECT_TRUE(json["fault"].is_null());
  EXPECT_EQ(json["warnings"]["total"], 0);

  ASSERT_EQ(json["expectations"].size(), demo().expectations.size());
  std::uint64_t previous = 0;
  for (const auto& e : json["expectations"]) {
    ASSERT_TRUE(e["held"].get<bool>()) << e.dump();
    EXPECT_GT(e["at"]["ps"].get<std::uint64_t>(), previous) << "held in order: " << e.dump();
    previous = e["at"]["ps"];
  }

  // Every transmitter's counts as the summary on stderr gives them.
  const std::regex line(
      R"(  ([\w-]+) \(channel[^)]*\): sent (\d+), attempts (\d+), heard (\d+), delivered (\d+), fifo_full (\d+), )"
      R"(duplicates (\d+), collided (\d+), noise (\d+), crc_escaped (\d+), acknowledged (\d+), lost (\d+))");
  std::map<std::string, std::smatch> summary;
  for (auto it = std::sregex_iterator(result.err.begin(), result.err.end(), line);
       it != std::sregex_iterator(); ++it)
    summary[(*it)[1]] = *it;
  ASSERT_EQ(json["transmitters"].size(), demo().transmitters.size());
  ASSERT_EQ(summary.size(), demo().transmitters.size()) << result.err;
  unsigned lost = 0;
  for (const auto& config : demo().transmitters) {
    SCOPED_TRACE(config.name);
    const nlohmann::json t = named(json["transmitters"], config.name);
    ASSERT_TRUE(t.is_object()) << json["transmitters"].dump();
    ASSERT_EQ(summary.count(config.name), 1u);
    const std::smatch& m = summary[config.name];
    const char* keys[] = {"sent",     "attempts", "heard",       "delivered",    "fifo_full", "duplicates",
                          "collided", "noise",    "crc_escaped", "acknowledged", "lost"};
    for (std::size_t k = 0; k < std::size(keys); ++k) EXPECT_EQ(t[keys[k]], std::stoul(m[k + 2])) << keys[k];
    lost += t["lost"].get<unsigned>();
  }
  EXPECT_GT(lost, 0u) << "the run loses packets, so the lost counts are compared too";
  EXPECT_EQ(json["seed"], 1u) << "the default seed";
  EXPECT_EQ(json["air"]["path_loss_exponent"], 2.0);
}

// A firmware loop repeating three mistakes: each is printed once, the rest counted, and the run
// still reaches its end; the report carries the counts.
TEST_F(Checks, WarningFloodEndsInBoundedOutputWithGroupedCounts) {
  const std::string image = std::string(CORVANE_TARGET_IMAGES_DIR) + "/warning_flood.elf";
  ASSERT_TRUE(fs::exists(image)) << "build the firmware preset first: " << image;
  const fs::path report = dir_ / "run.json";
  const ProgramRun result =
      run_image(image, "--expect 'flood done' --timeout 5s --report '" + report.string() + "'");
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
  EXPECT_LT(result.err.size(), 2000u) << "no line per access";
  for (const char* first : {"warning: USART2.+0x030: read of an offset that holds no register",
                            "warning: SCB.AIRCR: write 0x00000300 without the key 0x05FA ignored",
                            "warning: USART2.TDR: written while TXE is clear"}) {
    const std::size_t at = result.err.find(first);
    EXPECT_NE(at, std::string::npos) << first << "\nin:\n" << result.err;
    EXPECT_EQ(result.err.find(first, at + 1), std::string::npos) << "printed twice: " << first;
  }
  std::smatch counted;
  ASSERT_TRUE(std::regex_search(
      result.err, counted,
      std::regex(R"(warning: (\d+) more reports not shown \((\d+) in all from 3 sources\))")))
      << result.err;
  const unsigned in_all = std::stoul(counted[2]);
  EXPECT_EQ(std::stoul(counted[1]), in_all - 3);
  EXPECT_GE(in_all, 200000u) << "every read and AIRCR write counted";
  const auto json = nlohmann::json::parse(read_file(report));
  EXPECT_EQ(json["warnings"]["misuse"]["count"], in_all);
  EXPECT_EQ(json["warnings"]["misuse"]["not_shown"], in_all - 3);
}

TEST_F(Checks, ReportIsRefusedOverAnInputAndLeavesItAlone) {
  const fs::path scenario = write_file("copy.toml", read_file(CORVANE_DEMO_SCENARIO));
  const std::string before = read_file(scenario);
  for (const std::string& target : {scenario.string(), std::string(CORVANE_IMAGE)}) {
    SCOPED_TRACE(target);
    const ProgramRun result =
        run("--scenario '" + scenario.string() + "' --for 10ms --report '" + target + "'");
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("is an input of this run"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << "nothing runs";
  }
  EXPECT_EQ(read_file(scenario), before);
}

TEST_F(Checks, VersionNamesTheRevisionBuilt) {
  // Built from a git checkout: the revision is the one checked out (tests run after the build).
  const ProgramRun git =
      run_shell("git -C " + quote(CORVANE_SOURCE_DIR) + " rev-parse --short=12 HEAD", dir_);
  for (const std::string program : {"corvane-sim", "corvane-fuzz"}) {
    SCOPED_TRACE(program);
    const ProgramRun result =
        run_shell(quote(program == "corvane-sim" ? CORVANE_SIM : CORVANE_FUZZ) + " --version", dir_);
    EXPECT_EQ(result.exit_code, 0);
    const std::regex version(program + R"( \d+\.\d+\.\d+ \(git ([0-9a-f]{12}(-dirty)?|unknown)\)\n)");
    EXPECT_TRUE(std::regex_match(result.out, version)) << result.out;
    if (git.exit_code == 0) {
      const std::string head = git.out.substr(0, 12);
      EXPECT_NE(result.out.find("(git " + head), std::string::npos) << result.out << " vs HEAD " << head;
    }
  }
}

}  // namespace
