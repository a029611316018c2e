// The board scripts as a user without a board meets them. The probe tools are replaced by small
// stand-ins that answer exactly as the real ones do with nothing plugged in (st-info: "Found 0
// stlink programmers", exit 0; openocd: "Error: open failed", exit 1), or by a path that does not
// exist, for a tool that is not installed. The real tools are never run here: a developer's board
// may be plugged in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "program_run.hpp"

namespace {

namespace fs = std::filesystem;

using corvane::test_support::ProgramRun;
using corvane::test_support::RunOptions;
using corvane::test_support::ScratchDir;

class BoardScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    tool("st-info", "echo 'Found 0 stlink programmers'");
    tool("st-flash", "echo 'st-flash must not run without a probe' >&2; exit 99");
    tool("openocd", "echo 'Error: open failed' >&2; exit 1");
    tool("gdb-multiarch", "echo 'gdb must not start without a board' >&2; exit 99");
    tool("picocom", "echo 'picocom must not start without a port' >&2; exit 99");
    std::ofstream(dir_ / "image.elf") << "ELF";
    std::ofstream(dir_ / "image.bin") << "BIN";
  }

  void tool(const std::string& name, const std::string& body) {
    const fs::path file = dir_ / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
  }

  // `environment` is a list of VAR=value words; the command's stdin is empty.
  ProgramRun run(const std::string& environment, const std::string& command) {
    return corvane::test_support::run_shell(
        "cd " + corvane::test_support::quote(dir_.string()) + " && env " + environment + " " + command, dir_,
        RunOptions().stdout_into("/dev/null"));
  }

  std::string stand_ins() const {
    const std::string d = dir_.string() + "/";
    return "ST_INFO=" + d + "st-info ST_FLASH=" + d + "st-flash OPENOCD=" + d + "openocd GDB=" + d +
           "gdb-multiarch PICOCOM=" + d + "picocom";
  }
  std::string script(const std::string& name) const {
    return std::string(CORVANE_SOURCE_DIR) + "/tools/" + name + ".sh";
  }

  ScratchDir scratch_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(BoardScripts, EachSaysWhatIsMissingAndExitsNonZero) {
  const std::string image = (dir_ / "image.elf").string();
  const std::string none =
      "ST_INFO=/nonexistent/st-info ST_FLASH=/nonexistent/st-flash "
      "OPENOCD=/nonexistent/openocd GDB=/nonexistent/gdb PICOCOM=/nonexistent/picocom";
  struct Case {
    const char* name;
    std::string environment;
    std::string command;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"flash without any flashing tool", none, script("flash") + " " + image, 1,
       "flash.sh: neither st-flash (Debian package stlink-tools) nor openocd is installed: run "
       "tools/setup.sh bench"},
      {"flash without a probe", stand_ins(), script("flash") + " " + image, 2,
       "flash.sh: no ST-LINK probe found (OpenOCD: Error: open failed); is the board plugged in"},
      {"flash with a wrong path", stand_ins(), script("flash") + " absent.elf", 1,
       "flash.sh: absent.elf: no such file (the firmware build's image is build/firmware/corvane.elf)"},
      {"monitor without picocom", none, script("monitor"), 1,
       "monitor.sh: '/nonexistent/picocom' is not installed (Debian package picocom)"},
      {"monitor on a port that is not there", stand_ins(), script("monitor") + " /dev/ttyCORVANE9", 2,
       "monitor.sh: /dev/ttyCORVANE9 does not exist; is the board plugged in"},
      {"debug without OpenOCD", none, script("debug") + " " + image, 1,
       "debug.sh: '/nonexistent/openocd' is not installed (Debian package openocd)"},
      {"debug without a board", stand_ins(), script("debug") + " " + image, 2,
       "debug.sh: OpenOCD reached no board (Error: open failed); is the board plugged in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run(c.environment, c.command);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("must not"), std::string::npos) << result.err;
  }
}

TEST_F(BoardScripts, FlashTargetOfTheFirmwareBuildFailsWithoutAProbe) {
  const fs::path build = CORVANE_FIRMWARE_DIR;
  ASSERT_TRUE(fs::exists(build / "build.ninja")) << "configure the firmware preset first: " << build;
  const ProgramRun result = run(stand_ins(), "cmake --build '" + build.string() + "' --target flash");
  EXPECT_NE(result.exit_code, 0) << result.err;
  EXPECT_NE(result.err.find("flash.sh: no ST-LINK probe found"), std::string::npos) << result.err;
}

}  // namespace
