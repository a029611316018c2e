/*
 * Registers the options for the capture file and the timeline, then checks and converts what was
 * parsed into them. CLI11 fills the ViewOptions passed to add_view_options during parsing, with
 * the two times as plain text; check_view_options must run after that to turn them into simulated
 * time.
 */
#include "view_options.hpp"

#include <CLI/CLI.hpp>

#include "corvane/sim/duration.hpp"
#include "output_path.hpp"

namespace corvane::app {

// CLI11 keeps references to these fields, so `options` must outlive the parse.
void add_view_options(CLI::App& cli, ViewOptions& options) {
  cli.add_option("--pcap", options.pcap,
                 "write every transmission on the air as a capture file (libpcap, link type USER0) for "
                 "Wireshark with tools/wireshark/corvane.lua")
      ->type_name("FILE");
  auto* timeline = cli.add_option("--timeline", options.timeline,
                                  "write the transmitters, the air, the radio chip and the MCU over time as "
                                  "Trace Event JSON for ui.perfetto.dev or chrome://tracing")
                       ->type_name("FILE");
  cli.add_option("--timeline-from", options.timeline_from_text,
                 "start the timeline at this simulated time (e.g. 10s)")
      ->type_name("TIME")
      ->needs(timeline);
  cli.add_option("--timeline-for", options.timeline_for_text, "end the timeline this long after its start")
      ->type_name("DURATION")
      ->needs(timeline);
}

// Returns the first error, prefixed with its option, or an empty string on success.
std::string check_view_options(ViewOptions& options, const std::vector<std::string>& inputs) {
  // Empty text counts as not given and leaves timeline_from as it was.
  if (!options.timeline_from_text.empty()) {
    const auto from = sim::parse_duration(options.timeline_from_text);
    if (!from)
      return "--timeline-from: '" + options.timeline_from_text + "' is not a time (examples: 10s, 250ms)";
    options.timeline_from = *from;
  }
  if (!options.timeline_for_text.empty()) {
    const auto length = sim::parse_duration(options.timeline_for_text);
    if (!length)
      return "--timeline-for: '" + options.timeline_for_text + "' is not a duration (examples: 1s, 250ms)";
    options.timeline_for = *length;
  }
  std::string error;
  if (options.pcap && !output_path_allowed(*options.pcap, inputs, error)) return "--pcap: " + error;
  if (options.timeline) {
    // The capture path joins the inputs here, so `--pcap a --timeline a` is checked as a conflict
    // between the two outputs.
    std::vector<std::string> others = inputs;
    others.push_back(options.pcap.value_or(""));
    if (!output_path_allowed(*options.timeline, others, error)) return "--timeline: " + error;
  }
  return {};
}

}  // namespace corvane::app
