// The command-line options of the run's views: the air's capture file for Wireshark (--pcap) and
// the timeline for Perfetto (--timeline, --timeline-from, --timeline-for).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/sim_time.hpp"

namespace CLI {
class App;
}  // namespace CLI

namespace corvane::app {

struct ViewOptions {
  std::optional<std::string> pcap;      // --pcap FILE
  std::optional<std::string> timeline;  // --timeline FILE
  std::string timeline_from_text;       // --timeline-from TIME
  std::string timeline_for_text;        // --timeline-for DURATION
  sim::SimTime timeline_from = 0;
  std::optional<sim::SimTime> timeline_for;
};

void add_view_options(CLI::App& cli, ViewOptions& options);

// Converts the times and refuses a file that is one of `inputs` (the image, the scenario), a
// directory, or the other view's file. Returns an error message, empty when all is well.
std::string check_view_options(ViewOptions& options, const std::vector<std::string>& inputs);

}  // namespace corvane::app
