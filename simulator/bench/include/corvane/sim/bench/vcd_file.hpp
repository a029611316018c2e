// A Value Change Dump of one-bit wires, written as the run goes: what logic-analyzer software
// (PulseView, sigrok-cli's VCD input, GTKWave) reads. Time is in nanoseconds; changes must come
// in time order. With a window start `from`, the file begins at that time with the levels the
// wires had then, and earlier changes only update those levels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim {

class VcdError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VcdFile {
 public:
  struct Wire {
    std::string name;
    bool initial;
  };

  // Creates or truncates `path`; throws VcdError when it cannot be written.
  VcdFile(const std::string& path, std::vector<Wire> wires, SimTime from = 0);
  ~VcdFile();
  VcdFile(const VcdFile&) = delete;
  VcdFile& operator=(const VcdFile&) = delete;

  // `wire` is an index into the wires given to the constructor; `time` never goes back.
  void change(SimTime time, std::size_t wire, bool level);
  // Hands what is buffered to the operating system, so an interrupted run leaves a readable file.
  void flush();
  // Writes the closing time stamp and closes the file; false (and `error`) when a write failed.
  bool close(SimTime end, std::string& error);

 private:
  void write_header(SimTime at);
  void stamp(SimTime time);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<Wire> wires_;
  std::vector<bool> level_;
  SimTime from_;
  bool header_written_ = false;
  std::int64_t last_stamp_ = -1;  // nanoseconds of the last '#' line
};

}  // namespace corvane::sim
