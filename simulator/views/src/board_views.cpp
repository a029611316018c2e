#include "corvane/sim/views/board_views.hpp"

#include "corvane/sim/views/view_file_error.hpp"

namespace corvane::sim::views {

BoardViews::BoardViews(Board& board, const ViewPaths& paths) {
  radio::BoardRadio* radio = board.radio();
  if (paths.capture && radio == nullptr)
    throw ViewFileError("--pcap: no radio chip is fitted (--miso), so there is no air to capture");
  if (radio != nullptr) air_log_ = std::make_unique<AirLog>(radio->air(), radio->chip());
  if (paths.capture) {
    capture_ = std::make_unique<AirCaptureFile>(*paths.capture);
    air_log_->add_sink([this](const AirTransmission& t) { capture_->write(t); });
  }
  if (paths.timeline) {
    timeline_ = std::make_unique<BoardTimeline>(board, air_log_.get(), *paths.timeline, paths.timeline_from,
                                                paths.timeline_until);
  }
}

void BoardViews::flush() {
  if (capture_) capture_->flush();
  if (timeline_) timeline_->flush();
}

bool BoardViews::close(std::string& error) {
  if (air_log_) air_log_->finish();
  bool ok = true;
  if (capture_) ok = capture_->close(error) && ok;
  if (timeline_) ok = timeline_->close(error) && ok;
  return ok;
}

}  // namespace corvane::sim::views
