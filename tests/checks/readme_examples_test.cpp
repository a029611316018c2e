// The README's examples run as a reader would type them: every command line of a fenced `sh` block,
// in order, in a scratch folder that has the repository's `scenarios`, `tools` and the build's
// images and programs where the README says they are, with `corvane-sim` and `corvane-fuzz` on
// PATH. A line exits 0 unless its comment says otherwise; a comment can also name a text the
// line prints:   corvane-sim ...   # exit 5; prints: stuck: SPI1.SR
#include <gtest/gtest.h>

#include <algorithm>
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

struct Example {
  std::size_t line = 0;  // in README.md, for the failure message
  std::string command;   // continuation lines joined
  int exit_code = 0;
  std::vector<std::string> prints;
};

// The command lines of the README's ```sh blocks.
std::vector<Example> readme_examples(const std::string& readme) {
  std::vector<Example> examples;
  std::istringstream in(readme);
  bool in_sh = false;
  std::size_t number = 0;
  Example pending;
  const std::regex exit_note(R"(#.*\bexit (\d+))");
  const std::regex prints_note(R"(#.*\bprints: (.*?)\s*$)");
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Blocks inside list items are indented.
    line.erase(0, std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with("```")) {
      in_sh = line == "```sh";
      continue;
    }
    if (!in_sh) continue;
    if (pending.command.empty()) {
      if (line.empty() || line.starts_with("#")) continue;
      pending.line = number;
    }
    if (line.ends_with("\\")) {
      pending.command += line.substr(0, line.size() - 1);
      continue;
    }
    pending.command += line;
    std::smatch m;
    if (std::regex_search(line, m, exit_note)) pending.exit_code = std::stoi(m[1]);
    if (std::regex_search(line, m, prints_note)) pending.prints.push_back(m[1]);
    examples.push_back(pending);
    pending = {};
  }
  return examples;
}

TEST(ReadmeExamples, EveryShBlockRunsAsShownWithTheExitCodeItSays) {
  const std::string readme = read_file(fs::path(CORVANE_SOURCE_DIR) / "README.md");
  const std::vector<Example> examples = readme_examples(readme);
  ASSERT_GE(examples.size(), 5u) << "the README's runnable examples were not found";

  ScratchDir dir("readme-examples");
  fs::create_symlink(fs::path(CORVANE_SOURCE_DIR) / "scenarios", dir / "scenarios");
  fs::create_symlink(fs::path(CORVANE_SOURCE_DIR) / "tools", dir / "tools");
  fs::create_directories(dir / "build");
  fs::create_symlink(CORVANE_FIRMWARE_DIR, dir / "build/firmware");
  fs::create_symlink(CORVANE_HOST_BUILD_DIR, dir / "build/host");
  const std::string path = "PATH=" + quote(fs::path(CORVANE_SIM).parent_path().string()) + ":" +
                           quote(fs::path(CORVANE_FUZZ).parent_path().string()) + ":\"$PATH\"";
  for (const Example& example : examples) {
    SCOPED_TRACE("README.md:" + std::to_string(example.line) + ": " + example.command);
    const ProgramRun result = corvane::test_support::run_shell(
        "cd " + quote(dir.path().string()) + " && " + path + " && " + example.command, dir.path(),
        RunOptions().within(std::chrono::seconds(300)));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, example.exit_code) << result.err.substr(0, 3000);
    for (const std::string& text : example.prints)
      EXPECT_NE((result.out + result.err).find(text), std::string::npos)
          << "prints: " << text << "\nstdout:\n"
          << result.out.substr(0, 3000) << "\nstderr:\n"
          << result.err.substr(0, 3000);
  }
}

// The examples' comments are read as the test reads them: a line without a note exits 0.
TEST(ReadmeExamples, NotesAreReadFromTheLinesComment) {
  const std::vector<Example> examples = readme_examples(
      "text\n```sh\n# a comment\ncorvane-sim --for 1s\ncorvane-sim x.elf \\\n    --expect 'pipe #0'   # exit "
      "3; prints: "
      "expect: 0 of 1\n```\n```text\nnot run\n```\n");
  ASSERT_EQ(examples.size(), 2u);
  EXPECT_EQ(examples[0].command, "corvane-sim --for 1s");
  EXPECT_EQ(examples[0].exit_code, 0);
  EXPECT_EQ(examples[0].line, 4u);
  EXPECT_EQ(examples[1].command, "corvane-sim x.elf --expect 'pipe #0'   # exit 3; prints: expect: 0 of 1");
  EXPECT_EQ(examples[1].exit_code, 3);
  EXPECT_EQ(examples[1].prints, std::vector<std::string>{"expect: 0 of 1"});
}

// Register names from a list such as "r0-r12, sp, fpscr": ranges written out.
std::set<std::string> register_names(const std::string& list) {
  std::set<std::string> names;
  const std::regex name(R"(([a-z]+)(\d*)(?:-[a-z]+(\d+))?)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[3].matched) {
      for (int i = std::stoi(m[2]); i <= std::stoi(m[3]); ++i) names.insert(m[1].str() + std::to_string(i));
    } else {
      names.insert(m[0]);
    }
  }
  return names;
}

// The registers the README's GDB session says `info registers` and `info all-registers` show are
// the ones GDB shows from the simulator's server.
TEST(ReadmeExamples, InfoRegistersShowsWhatTheReadmeSays) {
  ASSERT_TRUE(fs::exists(CORVANE_IMAGE)) << "build the firmware preset first";
  const std::string readme = read_file(fs::path(CORVANE_SOURCE_DIR) / "README.md");
  const std::size_t start = readme.find("(gdb) info registers");
  ASSERT_NE(start, std::string::npos);
  std::string comment;  // the comment of that line and of the lines that go on with it
  std::istringstream lines(readme.substr(start));
  for (std::string line; std::getline(lines, line);) {
    if (!comment.empty() && line.starts_with("(gdb)")) break;
    comment += line.substr(line.find('#') + 1) + " ";
  }
  const std::string adds = "`info all-registers` adds";
  const std::size_t split = comment.find(adds);
  ASSERT_NE(split, std::string::npos) << comment;
  const std::set<std::string> general = register_names(comment.substr(0, split));
  std::set<std::string> all = register_names(comment.substr(split + adds.size()));
  all.insert(general.begin(), general.end());

  ScratchDir dir("readme-gdb");
  BackgroundProgram sim({CORVANE_SIM, CORVANE_IMAGE, "--gdb", "0"}, dir.path());
  const auto port =
      sim.wait_for_stderr(std::regex("GDB server on 127.0.0.1:(\\d+)"), std::chrono::seconds(60));
  ASSERT_TRUE(port) << sim.err();
  const ProgramRun gdb = corvane::test_support::run_shell(
      "gdb-multiarch -q -nx -batch -ex 'target remote :" + *port +
          "' -ex 'info registers' -ex 'echo ==all==\\n' -ex 'info all-registers' -ex kill " +
          quote(CORVANE_IMAGE),
      dir.path(), RunOptions().within(std::chrono::seconds(120)));
  const std::size_t all_at = gdb.out.find("==all==");
  ASSERT_NE(all_at, std::string::npos) << gdb.out << gdb.err;
  const auto shown = [](const std::string& text) {
    std::set<std::string> names;
    const std::regex row(R"(^([a-z]+\d*)\s+\S)");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (std::regex_search(line, m, row)) names.insert(m[1]);
    }
    return names;
  };
  EXPECT_EQ(shown(gdb.out.substr(0, all_at)), general);
  EXPECT_EQ(shown(gdb.out.substr(all_at)), all);
}

}  // namespace
