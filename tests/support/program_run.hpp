// Runs a command line through /bin/sh as a user would type it, stdin empty, with its stdout and stderr
// in files of a scratch folder, and reports how it ended: the exit code, the signal that ended it, or the
// time-out. The command runs in a process group of its own, so a time-out kills the programs it started too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

extern char** environ;

namespace corvane::test_support {

namespace fs = std::filesystem;

struct ProgramRun {
  int exit_code = -1;  // -1: it did not exit (a signal or the time-out ended it)
  int signal = 0;      // the signal that ended it, 0 if it exited
  bool timed_out = false;
  std::string out;  // empty when stdout went elsewhere (RunOptions::stdout_to)
  std::string err;  // empty when merged into stdout
};

// How to run it, set by name: RunOptions().within(std::chrono::seconds(60)).stdout_into("/dev/full").
struct RunOptions {
  std::chrono::seconds timeout{0};  // 0: wait as long as it runs
  bool merge_stderr = false;        // stderr into stdout's file, as one terminal shows both
  std::string stdout_to;            // a file for stdout instead of capturing it ("/dev/full")

  RunOptions& within(std::chrono::seconds limit) {
    timeout = limit;
    return *this;
  }
  RunOptions& merging_stderr() {
    merge_stderr = true;
    return *this;
  }
  RunOptions& stdout_into(std::string path) {
    stdout_to = std::move(path);
    return *this;
  }
};

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as one shell word.
inline std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A scratch folder, empty at the start and removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(fs::temp_directory_path() / ("corvane-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// `command` through /bin/sh -c; its output files are `dir`/stdout and `dir`/stderr.
inline ProgramRun run_shell(const std::string& command, const fs::path& dir, const RunOptions& options = {}) {
  const fs::path out = dir / "stdout", err = dir / "stderr";
  const std::string out_file = options.stdout_to.empty() ? out.string() : options.stdout_to;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (options.merge_stderr) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::string shell = "/bin/sh", dash_c = "-c", line = command;
  char* argv[] = {shell.data(), dash_c.data(), line.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ProgramRun result;
  if (spawned != 0) {
    result.err = "cannot start /bin/sh";
    return result;
  }

  int status = 0;
  if (options.timeout.count() == 0) {
    ::waitpid(pid, &status, 0);
  } else {
    const auto end = std::chrono::steady_clock::now() + options.timeout;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        result.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (WIFEXITED(status) && !result.timed_out) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (options.stdout_to.empty()) result.out = read_file(out);
  if (!options.merge_stderr) result.err = read_file(err);
  return result;
}

}  // namespace corvane::test_support
