// Console bytes to stdout as they come, each line optionally prefixed with the simulated time.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "corvane/sim/sim_time.hpp"
#include "corvane/sim/time_format.hpp"

namespace corvane::app {

class ConsoleOutput {
 public:
  explicit ConsoleOutput(bool timestamps) : timestamps_(timestamps) {}
  // False once stdout cannot take the bytes (a full disk, a closed pipe): the run should end.
  bool put(std::uint8_t byte, sim::SimTime when) {
    if (error_ != 0) return false;
    if (timestamps_ && at_line_start_) std::fputs(sim::time_stamp(when).c_str(), stdout);
    std::fputc(byte, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) error_ = errno != 0 ? errno : EIO;
    at_line_start_ = byte == '\n';
    return error_ == 0;
  }
  // The reason stdout failed, or 0.
  int error() const { return error_; }

 private:
  bool timestamps_;
  bool at_line_start_ = true;
  int error_ = 0;
};

}  // namespace corvane::app
