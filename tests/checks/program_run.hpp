// Runs corvane-sim on the real image as a user would, with stdout and stderr kept apart (or merged,
// as a terminal shows them), in a directory of its own per test.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::testing {

namespace fs = std::filesystem;

struct ProgramRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Checks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(CORVANE_IMAGE)) << "build the firmware preset first: " << CORVANE_IMAGE;
    dir_ = fs::temp_directory_path() / ("corvane-checks-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write_file(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

  // `merged`: stderr goes into stdout's file, as both show on one terminal.
  ProgramRun run(const std::string& arguments, bool merged = false) {
    return run_image(CORVANE_IMAGE, arguments, merged);
  }
  ProgramRun run_image(const std::string& image, const std::string& arguments, bool merged = false) {
    const std::string command = std::string("'") + CORVANE_SIM + "' '" + image + "' " + arguments + " >'" +
                                (dir_ / "out").string() + "' " +
                                (merged ? std::string("2>&1") : "2>'" + (dir_ / "err").string() + "'");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_all(dir_ / "out"), read_all(dir_ / "err")};
  }

  fs::path dir_;
};

}  // namespace corvane::testing
