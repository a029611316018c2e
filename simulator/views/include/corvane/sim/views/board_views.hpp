// The views of a run, fitted to a board before it runs: the air's capture file and the timeline.
// The run loop flushes them between slices of simulated time and closes them at the end, also
// after SIGTERM, so each file is whole whenever the run stops.
#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/views/air_capture_file.hpp"
#include "corvane/sim/views/air_log.hpp"
#include "corvane/sim/views/board_timeline.hpp"

namespace corvane::sim::views {

struct ViewPaths {
  std::optional<std::string> capture;   // --pcap
  std::optional<std::string> timeline;  // --timeline, for [timeline_from, timeline_until)
  SimTime timeline_from = 0;
  SimTime timeline_until = std::numeric_limits<SimTime>::max();
};

class BoardViews {
 public:
  // Opens the files `paths` names; throws ViewFileError when one cannot be written or the board has
  // no air to show (no radio chip fitted).
  BoardViews(Board& board, const ViewPaths& paths);
  BoardViews(const BoardViews&) = delete;
  BoardViews& operator=(const BoardViews&) = delete;

  void flush();
  // Writes what is still waiting and closes the files; false (and `error`) when a write failed.
  bool close(std::string& error);

 private:
  std::unique_ptr<AirLog> air_log_;
  std::unique_ptr<AirCaptureFile> capture_;
  std::unique_ptr<BoardTimeline> timeline_;
};

}  // namespace corvane::sim::views
