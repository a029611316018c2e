// Console bytes to stdout as they come, each line optionally prefixed with the simulated time.
//
// Where a person watches (a terminal on stdout, --realtime, --pty) every byte is flushed at once, as
// the board's terminal would show it. Otherwise the bytes are flushed at every line end and at
// flush(), which the run loop calls after each slice and at the end: one write per line instead of
// one per byte, and the same bytes in the same order, also where stderr shares stdout's file (trace
// and warning lines wait for the console's line end, see TraceGate).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "corvane/sim/sim_time.hpp"
#include "corvane/sim/time_format.hpp"

namespace corvane::app {

class ConsoleOutput {
 public:
  ConsoleOutput(bool timestamps, bool each_byte) : timestamps_(timestamps), each_byte_(each_byte) {}
  // False once stdout cannot take the bytes (a full disk, a closed pipe): the run should end.
  bool put(std::uint8_t byte, sim::SimTime when) {
    if (error_ != 0) return false;
    if (timestamps_ && at_line_start_) std::fputs(sim::time_stamp(when).c_str(), stdout);
    std::fputc(byte, stdout);
    at_line_start_ = byte == '\n';
    if (each_byte_ || at_line_start_) return flush();
    if (std::ferror(stdout) != 0) error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
  }
  // Writes out what is buffered; false (see error()) when stdout cannot take it.
  bool flush() {
    if (error_ != 0) return false;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
  }
  // The reason stdout failed, or 0.
  int error() const { return error_; }

 private:
  bool timestamps_;
  bool each_byte_;
  bool at_line_start_ = true;
  int error_ = 0;
};

}  // namespace corvane::app
