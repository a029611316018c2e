// A test that runs the corvane-sim program as a user runs it, in a scratch folder of its own:
// `run` on the firmware image (CORVANE_IMAGE), `run_image` on another image, `run_sim` with the whole
// command line given. The arguments are shell words, quoted as a user would quote them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_run.hpp"

namespace corvane::test_support {

class SimRun : public ::testing::Test {
 protected:
  static constexpr std::chrono::seconds kNeverEnds{300};

  // A failure that says how to get the firmware image, or success if it was built.
  static ::testing::AssertionResult firmware_image_built() {
    if (fs::exists(CORVANE_IMAGE)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "build the firmware preset first: " << CORVANE_IMAGE;
  }

  fs::path write_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // A run that never ends is killed after five minutes rather than holding up the suite.
  ProgramRun run_sim(const std::string& arguments, RunOptions options = {}) {
    if (options.timeout.count() == 0) options.within(kNeverEnds);
    return run_shell(quote(CORVANE_SIM) + " " + arguments, dir_, options);
  }
  ProgramRun run_image(const std::string& image, const std::string& arguments,
                       const RunOptions& options = {}) {
    return run_sim(quote(image) + " " + arguments, options);
  }
  ProgramRun run(const std::string& arguments, const RunOptions& options = {}) {
    return run_image(CORVANE_IMAGE, arguments, options);
  }

 private:
  static std::string test_name() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return name;
  }
  ScratchDir scratch_{test_name()};

 protected:
  const fs::path& dir_ = scratch_.path();
};

// A SimRun that needs the firmware image: the test stops at once, saying how to build it, without one.
class FirmwareImageRun : public SimRun {
 protected:
  void SetUp() override { ASSERT_TRUE(firmware_image_built()); }
};

}  // namespace corvane::test_support
