// Trace and warning lines for stderr, held back while the console on stdout is in the middle of a
// line, so that on a terminal showing both a trace line never splits a console line. A held line
// keeps its own time stamp, so nothing is lost by printing it a little later; if the console
// stays mid-line for very long (kMaxHeld bytes of traces), the lines go out anyway.
#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace corvane::app {

class TraceGate : public std::streambuf {
 public:
  explicit TraceGate(std::ostream& out) : out_(out) {}

  // Every console byte, as it goes to stdout.
  void console_byte(char byte) {
    mid_line_ = byte != '\n';
    if (!mid_line_) release();
  }
  // Prints what is held (at the end of the run, before the result lines).
  void release() {
    if (held_.empty()) return;
    std::fflush(stdout);
    out_ << held_;
    out_.flush();
    held_.clear();
  }
  bool console_mid_line() const { return mid_line_; }

 protected:
  int overflow(int ch) override {
    if (ch == traits_type::eof()) return 0;
    line_.push_back(static_cast<char>(ch));
    if (ch == '\n') {
      held_ += line_;
      line_.clear();
      if (!mid_line_ || held_.size() > kMaxHeld) release();
    }
    return ch;
  }

 private:
  static constexpr std::size_t kMaxHeld = 64 * 1024;
  std::ostream& out_;
  std::string line_;
  std::string held_;
  bool mid_line_ = false;
};

}  // namespace corvane::app
