#include "corvane/sim/bench/pty_console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace corvane::sim {

namespace {

// Output waiting for a terminal that does not read is bounded; the oldest goes first, as bytes
// sent to an unread serial line are lost.
constexpr std::size_t kMaxPending = 1 << 20;

}  // namespace

PtyConsole::PtyConsole(std::string link) : link_(std::move(link)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    const std::string reason = std::strerror(errno);
    if (master_ >= 0) ::close(master_);
    throw ConsolePortError(std::string("--pty: no pseudo-terminal: ") + reason);
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    throw ConsolePortError("--pty: no pseudo-terminal name");
  }
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  if (slave_ >= 0 && ::tcgetattr(slave_, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B115200);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  if (!link_.empty()) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(link_, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
      ::close(master_);
      if (slave_ >= 0) ::close(slave_);
      throw ConsolePortError("--pty-link: " + link_ + " exists and is not a symbolic link; not replacing it");
    }
    std::filesystem::remove(link_, error);
    std::filesystem::create_symlink(path_, link_, error);
    if (error) {
      ::close(master_);
      if (slave_ >= 0) ::close(slave_);
      throw ConsolePortError("--pty-link: " + link_ + ": " + error.message());
    }
  }
}

PtyConsole::~PtyConsole() {
  if (!link_.empty()) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link_, error)) &&
        std::filesystem::read_symlink(link_, error) == path_)
      std::filesystem::remove(link_, error);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyConsole::exchange(std::string& input) {
  while (!pending_.empty()) {
    const ssize_t written = ::write(master_, pending_.data(), pending_.size());
    if (written <= 0) break;  // the terminal's buffer is full; try again later
    pending_.erase(0, static_cast<std::size_t>(written));
  }
  if (pending_.size() > kMaxPending) pending_.erase(0, pending_.size() - kMaxPending);
  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    input.append(buffer, static_cast<std::size_t>(got));
  }
}

bool PtyConsole::terminal_attached() {
  if (attached_) return true;
  if (slave_ >= 0) {
    ::close(slave_);
    slave_ = -1;
  }
  // With no slave descriptor open anywhere the master reports a hang-up; a terminal's open ends it.
  pollfd master{master_, POLLIN, 0};
  if (::poll(&master, 1, 0) < 0 || (master.revents & POLLHUP) != 0) return false;
  attached_ = true;
  slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return true;
}

void PtyConsole::drain(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Bytes written to the master reach the slave's queue a moment later (the kernel moves them on
  // its own time), so an empty queue counts only once it has stayed empty for a while.
  constexpr std::chrono::milliseconds kQuiet{50};
  auto empty_since = std::chrono::steady_clock::time_point::max();
  std::string ignored;
  for (;;) {
    exchange(ignored);
    int unread = 0;
    // What the terminal has not read yet still waits on the slave side.
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &unread) != 0) unread = 0;
    const auto now = std::chrono::steady_clock::now();
    if (!pending_.empty() || unread != 0) {
      empty_since = std::chrono::steady_clock::time_point::max();
    } else if (empty_since == std::chrono::steady_clock::time_point::max()) {
      empty_since = now;
    }
    if ((empty_since != std::chrono::steady_clock::time_point::max() && now - empty_since >= kQuiet) ||
        now >= end)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace corvane::sim
