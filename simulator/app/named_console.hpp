// A board's console where several boards run at once: whole lines, so that the boards' lines never
// split one another, each after the board's name on stdout ("sensor1: ...", after the time of the
// line's first byte with --timestamps), or into a file of the board's own without the name. The
// line not finished when the run ends is written then, with a line end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "corvane/sim/sim_time.hpp"

namespace corvane::app {

class NamedConsole {
 public:
  // Lines on stdout after `label`.
  static std::unique_ptr<NamedConsole> on_stdout(std::string label, bool timestamps);
  // Lines into the file at `path`; throws std::runtime_error when it cannot be written.
  static std::unique_ptr<NamedConsole> to_file(const std::string& path, bool timestamps);
  ~NamedConsole();
  NamedConsole(const NamedConsole&) = delete;
  NamedConsole& operator=(const NamedConsole&) = delete;

  // False once the output cannot take the lines (a full disk, a closed pipe): the run should end.
  bool put(std::uint8_t byte, sim::SimTime when);
  // Writes the unfinished line; false when the output failed.
  bool finish();
  int error() const { return error_; }

 private:
  NamedConsole(std::FILE* out, bool owned, std::string label, bool timestamps)
      : out_(out), owned_(owned), label_(std::move(label)), timestamps_(timestamps) {}
  bool write_line();

  std::FILE* out_;
  bool owned_;
  std::string label_;
  bool timestamps_;
  std::string line_;
  sim::SimTime line_start_ = 0;
  int error_ = 0;
};

}  // namespace corvane::app
