// The developer's scripts as a newcomer meets them: tools/run.sh with a build that fails, an image
// in the wrong place and --help; tools/setup.sh on a machine that lacks packages; tools/lint.sh's
// progress and parallel clang-tidy; tools/monitor.sh on the simulator's pseudo-terminal. Build and
// package tools are replaced by stand-ins on PATH that log their calls; the scripts themselves run
// as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;

using corvane::test_support::BackgroundProgram;
using corvane::test_support::ProgramRun;
using corvane::test_support::quote;
using corvane::test_support::read_file;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;

const fs::path kSource = CORVANE_SOURCE_DIR;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DevScripts : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bin_); }

  // A stand-in for `name` on PATH; its calls are logged one per line in calls/NAME.
  void tool(const std::string& name, const std::string& body) {
    const fs::path file = bin_ / name;
    std::ofstream(file) << "#!/bin/sh\n"
                        << "echo \"$*\" >>" << quote((dir_ / ("calls." + name)).string()) << "\n"
                        << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string calls(const std::string& name) const { return read_file(dir_ / ("calls." + name)); }

  // `command` in the source tree with the stand-ins first on PATH.
  ProgramRun run(const std::string& command, const std::string& environment = "") {
    return corvane::test_support::run_shell("cd " + quote(kSource.string()) +
                                                " && env PATH=" + quote(bin_.string()) + ":\"$PATH\" " +
                                                environment + " " + command,
                                            dir_, RunOptions().within(std::chrono::seconds(300)));
  }

  ScratchDir scratch_{std::string("dev-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path& dir_ = scratch_.path();
  const fs::path bin_ = dir_ / "bin";
};

// run.sh with cmake replaced: each case fails one step of the build.
TEST_F(DevScripts, RunStopsAtAFailedBuildWithItsErrorsOnTheTerminal) {
  struct Case {
    const char* name;
    const char* failing_call;  // the cmake call that fails
    const char* error;         // what it prints
  };
  const Case cases[] = {
      {"the firmware does not compile", "--build --preset firmware --target corvane",
       "Core/Src/main.cpp:12:3: error: expected ';' before 'return'"},
      {"the firmware does not configure", "--preset firmware", "CMake Error at CMakeLists.txt:3 (project):"},
      {"the simulator does not compile", "--build --preset host --target corvane-sim",
       "simulator/app/main.cpp:40:1: error: 'x' was not declared in this scope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "calls.cmake");
    tool("cmake", std::string("if [ \"$*\" = \"") + c.failing_call + "\" ]; then echo " + quote(c.error) +
                      "; echo 'ninja: build stopped: subcommand failed.'; exit 1; fi");
    const ProgramRun result =
        run("tools/run.sh --for 100ms", "CORVANE_RUN_LOG=" + quote((dir_ / "run.log").string()));
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << "the errors on the terminal:\n" << result.err;
    EXPECT_EQ(result.out, "") << "nothing ran after the failed build";
    const std::vector<std::string> made = lines_of(calls("cmake"));
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), c.failing_call) << "the build stops at its first failure:\n" << calls("cmake");
  }
}

TEST_F(DevScripts, RunRunsTheImageItBuiltWithTheDemoDefaults) {
  ASSERT_TRUE(fs::exists(kSource / "build/host/simulator/app/corvane-sim")) << "build the host preset first";
  tool("cmake", "exit 0");
  const ProgramRun result = run("tools/run.sh", "CORVANE_RUN_LOG=" + quote((dir_ / "run.log").string()));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.rfind("The transceiver nRF24L01 is on-line.\r\n", 0), 0u) << result.out;
  EXPECT_NE(result.err.find("expect: 7 of 7 held"), std::string::npos) << "the demo scenario's checks:\n"
                                                                       << result.err;
  EXPECT_EQ(lines_of(calls("cmake")),
            (std::vector<std::string>{"--preset firmware", "--build --preset firmware --target corvane",
                                      "--preset host", "--build --preset host --target corvane-sim"}));
}

TEST_F(DevScripts, RunPointsToImageForAnImageInThePlaceOfAnOption) {
  tool("cmake", "exit 0");
  const ProgramRun result = run("tools/run.sh other.elf --for 1s");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "run.sh: 'other.elf' is not an option; to run another image: tools/run.sh --image other.elf "
            "(tools/run.sh --help lists the options)\n");
  EXPECT_EQ(calls("cmake"), "") << "nothing is built for a mistaken command line";
}

TEST_F(DevScripts, RunHelpGivesItsOwnOptionsThenTheSimulators) {
  ASSERT_TRUE(fs::exists(kSource / "build/host/simulator/app/corvane-sim")) << "build the host preset first";
  tool("cmake", "exit 0");
  const ProgramRun result =
      run("tools/run.sh --help", "CORVANE_RUN_LOG=" + quote((dir_ / "run.log").string()));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::size_t own = result.out.find("  --image PATH ");
  const std::size_t simulator = result.out.find("--expect-regex");
  EXPECT_NE(own, std::string::npos) << result.out;
  EXPECT_NE(simulator, std::string::npos) << result.out;
  EXPECT_LT(own, simulator) << "run.sh's options first";
  EXPECT_EQ(calls("cmake").find("firmware"), std::string::npos) << "the help needs no firmware build";
}

// setup.sh on a machine where dpkg says which packages are missing and apt-get talks a lot.
TEST_F(DevScripts, SetupPrintsOneLinePerGroupAndAptOnlyWhenItFails) {
  const std::string apt_talk =
      "i=0; while [ $i -lt 70 ]; do echo \"Get:$i http://deb.debian.org/debian bookworm/main pkg\"; "
      "i=$((i+1)); done";
  tool("sudo", "exec \"$@\"");
  struct Case {
    const char* name;
    std::string installed;  // dpkg-query's answer
    std::string apt_get;
    std::string groups;
    int exit_code;
    std::vector<std::string> err;  // the lines on the terminal, in full
  };
  const std::string log = (dir_ / "setup.log").string();
  const std::string header = "setup: installing Debian packages (apt's output: " + log + ")";
  const std::vector<std::string> defaults{
      header,
      "setup: the build tools (cmake ninja-build g++ pkg-config python3 git)",
      "setup: the sanitizer build's compiler and its runtime (clang libclang-rt-14-dev)",
      "setup: the ARM cross compiler (gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi "
      "libstdc++-arm-none-eabi-newlib)",
      "setup: the test libraries (libgtest-dev libgmock-dev libbenchmark-dev)",
      "setup: the simulator's libraries (libunicorn-dev libcli11-dev libtomlplusplus-dev libelf-dev "
      "libdw-dev "
      "nlohmann-json3-dev)",
      "setup: the debugger, logic-analyzer and terminal tools (gdb-multiarch sigrok-cli picocom socat)",
      "setup: the air's capture, its reader and the plots (libpcap-dev tshark python3-matplotlib)"};
  std::vector<std::string> with_lint = defaults;
  with_lint.push_back("setup: the lint tools (clang-format clang-tidy cppcheck)");
  const Case cases[] = {
      {"a fresh machine", "", apt_talk, "", 0, defaults},
      {"with the lint group", "", apt_talk, "lint", 0, with_lint},
      {"everything there", "install ok installed", apt_talk, "", 0, {}},
      {"only one package missing",
       "case \"$3\" in sigrok-cli) ;; *) printf 'install ok installed';; esac",
       apt_talk,
       "",
       0,
       {header, "setup: the debugger, logic-analyzer and terminal tools (sigrok-cli)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "calls.apt-get");
    tool("dpkg-query", c.installed.starts_with("case") ? c.installed : "printf '" + c.installed + "'");
    tool("apt-get", c.apt_get);
    const ProgramRun result = run("tools/setup.sh " + c.groups, "CORVANE_SETUP_LOG=" + quote(log));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(lines_of(result.err), c.err);
    if (c.err.empty())
      EXPECT_EQ(calls("apt-get"), "") << "apt is not asked when nothing is missing";
    else
      EXPECT_NE(read_file(log).find("Get:69 "), std::string::npos) << "apt's output is kept in the log";
  }

  tool("dpkg-query", "exit 1");
  tool("apt-get",
       apt_talk +
           "; case \"$1\" in install) echo 'E: Unable to locate package libunicorn-dev'; exit 100;; esac");
  const ProgramRun failed = run("tools/setup.sh", "CORVANE_SETUP_LOG=" + quote(log));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_NE(failed.err.find("env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "
                            "cmake ninja-build g++ pkg-config python3 git' failed"),
            std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("E: Unable to locate package libunicorn-dev"), std::string::npos)
      << "apt's output is shown when it fails:\n"
      << failed.err;
}

// lint.sh with its tools replaced. The clang-tidy stand-in waits until two of its runs have started
// (or gives up after 20 s and leaves a mark): with two jobs, the files are checked two at a time.
TEST_F(DevScripts, LintChecksTheFilesInParallelWithOneProgressLineEach) {
  ASSERT_TRUE(fs::exists(kSource / "build/host/compile_commands.json")) << "build the host preset first";
  if (!fs::exists(kSource / ".git")) GTEST_SKIP() << "lint.sh checks the files git knows";
  tool("dpkg-query", "printf 'install ok installed'");
  tool("clang-format", "exit 0");
  tool("cppcheck", "exit 0");
  const std::string started = (dir_ / "started").string();
  tool("clang-tidy",
       "mkdir -p " + quote(started) + "; touch " + quote(started) + "/$$\n" + "i=0; while [ $(ls " +
           quote(started) +
           " | wc -l) -lt 2 ]; do i=$((i+1)); "
           "if [ $i -gt 2000 ]; then touch " +
           quote((dir_ / "alone").string()) +
           "; break; fi; "
           "sleep 0.01; done\n"
           "case \"$*\" in *console_checks.cpp) echo 'console_checks.cpp:1:1: warning: bad [x]'; "
           "exit 1;; esac");
  const ProgramRun result = run("tools/lint.sh", "LINT_JOBS=2");
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_FALSE(fs::exists(dir_ / "alone")) << "no second clang-tidy ran beside the first";

  const std::vector<std::string> checked = lines_of(calls("clang-tidy"));
  ASSERT_GT(checked.size(), 10u);
  const std::regex progress(R"(lint: clang-tidy \[(\d+)/(\d+)\] (\S+): (ok|FAILED))");
  std::set<unsigned> counts;
  std::set<std::string> files;
  for (const std::string& line : lines_of(result.err)) {
    std::smatch m;
    if (!std::regex_match(line, m, progress)) continue;
    counts.insert(std::stoul(m[1]));
    EXPECT_EQ(std::stoul(m[2]), checked.size());
    files.insert(m[3]);
    EXPECT_EQ(m[4] == "FAILED", m[3].str().ends_with("console_checks.cpp")) << line;
  }
  EXPECT_EQ(files.size(), checked.size()) << "one progress line per file:\n" << result.err;
  EXPECT_EQ(counts.size(), checked.size()) << "counted 1 to N:\n" << result.err;
  EXPECT_NE(result.err.find("console_checks.cpp:1:1: warning: bad [x]"), std::string::npos)
      << "the failing file's findings are shown";
  EXPECT_NE(result.err.find("lint: clang-tidy found problems"), std::string::npos);
}

// monitor.sh's picocom on the simulator's pseudo-terminal: the port opens with 115200 8N1 and the
// console's idle lines come through.
TEST_F(DevScripts, MonitorOpensTheSimulatorsPseudoTerminal) {
  ASSERT_TRUE(fs::exists(CORVANE_IMAGE)) << "build the firmware preset first";
  const std::string link = (dir_ / "console").string();
  BackgroundProgram sim(
      {CORVANE_SIM, CORVANE_IMAGE, "--realtime", "--for", "2s", "--pty", "--pty-link", link}, dir_);
  ASSERT_TRUE(sim.wait_for_stderr(std::regex("console on (/dev/\\S+)"), std::chrono::seconds(60)))
      << sim.err();
  // picocom ends when its stdin ends: the pipe from sleep keeps it open while the console runs.
  const ProgramRun monitor = corvane::test_support::run_shell(
      "sleep 4 | " + quote((kSource / "tools/monitor.sh").string()) + " " + quote(link), dir_,
      RunOptions().within(std::chrono::seconds(60)));
  EXPECT_FALSE(monitor.timed_out);
  EXPECT_EQ(monitor.err.find("Invalid"), std::string::npos) << monitor.err;
  for (const char* setting : {"baudrate is    : 115200", "parity is      : none", "databits are   : 8",
                              "stopbits are   : 1", "flowcontrol    : none", "imap is        : lfcrlf,"})
    EXPECT_NE(monitor.out.find(setting), std::string::npos) << setting << " in\n" << monitor.out;
  EXPECT_NE(monitor.out.find("Wait for message"), std::string::npos) << monitor.out;
  EXPECT_EQ(sim.wait_exit(std::chrono::seconds(60)), 0) << sim.err();
}

}  // namespace
