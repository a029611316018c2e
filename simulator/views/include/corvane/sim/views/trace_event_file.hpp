// A timeline in the Trace Event format that ui.perfetto.dev and chrome://tracing open, streamed:
// `{"displayTimeUnit":"ns","traceEvents":[` then one event per line as it comes, and `]}` at close.
// Processes and threads are the timeline's groups and tracks; slices are complete events ("X"),
// counters "C", marks instant events ("i"). Times are simulated, written in microseconds with the
// picoseconds as six decimals, so two runs give the same bytes.
//
// A window [from, until) keeps a long run's file small: slices are cut to it, events outside it
// are dropped, and each counter starts the window with the value it had at its start.
#pragma once

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::views {

class TraceEventFile {
 public:
  // Throws ViewFileError when `path` cannot be written.
  TraceEventFile(const std::string& path, SimTime from = 0,
                 SimTime until = std::numeric_limits<SimTime>::max());

  // Arguments of an event: names with values already written as JSON (see quoted()).
  using Args = std::vector<std::pair<std::string_view, std::string>>;

  // Names process `pid` and its thread `tid`; `order` sorts the processes.
  void name_process(int pid, std::string_view name, int order);
  void name_thread(int pid, int tid, std::string_view name);

  void slice(int pid, int tid, std::string_view name, SimTime start, SimTime end, const Args& args = {});
  void counter(int pid, std::string_view name, SimTime at, double value);
  void mark(int pid, int tid, std::string_view name, SimTime at);

  void flush();
  // Starts the counters that never changed in the window, then ends the file at `now`; false (and
  // `error`) when a write failed.
  bool close(SimTime now, std::string& error);

  // `text` as a JSON string: quotes, backslashes and control characters escaped; bytes that are
  // not UTF-8 as the Latin-1 characters of their values.
  static std::string quoted(std::string_view text);

 private:
  void begin_event();
  void time(std::string_view key, SimTime value);

  std::string path_;
  std::ofstream out_;
  SimTime from_;
  SimTime until_;
  bool first_event_ = true;
  bool closed_ = false;
  struct Counter {
    double value = 0.0;
    bool started = false;  // written at or after the window's start
    bool known = false;    // a value before the window
  };
  std::map<std::pair<int, std::string>, Counter> counters_;
};

}  // namespace corvane::sim::views
