// Runs a command line through the shell with its output in files, so the instruments (sigrok-cli,
// gdb-multiarch, a terminal) can be driven as a user drives them. Every command the bench tests
// run is wrapped in coreutils' `timeout`, so a hung instrument or simulator fails the test instead
// of hanging CTest.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::bench_test {

struct ShellResult {
  int exit_code = -1;  // 124: the time-out struck
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A scratch folder per test, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("corvane-bench-" + std::to_string(::getpid()) + "-" + name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// `command` runs under `timeout seconds`; stdout and stderr are captured through files in `dir`.
inline ShellResult run_shell(const std::string& command, int seconds, const std::filesystem::path& dir) {
  const std::filesystem::path out = dir / "shell.out", err = dir / "shell.err";
  const std::string line = "timeout -k 5 " + std::to_string(seconds) + " sh -c " + quote(command) + " >" +
                           quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
  const int status = std::system(line.c_str());
  ShellResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

}  // namespace corvane::bench_test
