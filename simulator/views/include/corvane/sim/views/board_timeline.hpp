// The run over time for Perfetto (see TraceEventFile), one process per part of the system:
//   transmitters  a track each: its attempts (retransmissions named so), the wait for the
//                 acknowledgement after each, a mark where a packet is lost;
//   air           per channel in use, its packets and acknowledgements; overlapping ones go on
//                 further tracks of that channel, so an overlap shows as stacked slices; a track
//                 per interferer with its bursts;
//   radio chip    its mode (power-down, start-up, standby, RX settling, RX), its turnarounds and
//                 acknowledgements, the RX FIFO level and the IRQ line as counters;
//   MCU           thread mode running or asleep in wfi/wfe, each handler (nested as they pre-empt),
//                 SPI transactions named
//                 by their command, SPI bytes, and the console's lines with their text.
// Everything is taken from what the board already reports: pin edges, SPI frames, console frames,
// the air's observers and the core's activity.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/core/core_activity.hpp"
#include "corvane/sim/views/air_log.hpp"
#include "corvane/sim/views/radio_mode_track.hpp"
#include "corvane/sim/views/trace_event_file.hpp"

namespace corvane::sim::views {

class BoardTimeline final : public radio::AirObserver, public CoreActivity {
 public:
  // Writes `path` for [from, until) of simulated time. `air_log` (nullptr without a radio chip)
  // gives the air's transmissions in order. Throws ViewFileError.
  BoardTimeline(Board& board, AirLog* air_log, const std::string& path, SimTime from, SimTime until);
  ~BoardTimeline() override;
  BoardTimeline(const BoardTimeline&) = delete;
  BoardTimeline& operator=(const BoardTimeline&) = delete;

  void flush() { file_.flush(); }
  bool close(std::string& error);

  // AirObserver: the RX FIFO level where a packet ends.
  void transmission_began(std::uint64_t, SimTime) override {}
  void transmission_ended(const radio::AirRecord& record) override;
  // CoreActivity.
  void exception_entered(unsigned number) override;
  void exception_returned(unsigned number) override;
  void slept(bool wfe, SimTime since) override;

 private:
  void thread_stops(SimTime at);
  void chip_select(bool level);
  void spi_byte(SimTime start, SimTime end, std::uint8_t mosi, std::uint8_t miso);
  void console_byte(SimTime start, SimTime end, std::uint8_t byte);
  void sample_fifo();
  void transmission(const AirTransmission& t);
  void transmitter_track(const AirTransmission& t);
  void air_track(const AirTransmission& t);
  void close_wait(unsigned transmitter, SimTime end, bool acknowledged);
  int air_lane(std::uint8_t channel, SimTime start, SimTime end);
  SimTime now() const;

  Board& board_;
  radio::BoardRadio* radio_;
  TraceEventFile file_;
  bool closed_ = false;
  std::unique_ptr<RadioModeTrack> mode_;
  std::optional<std::size_t> fifo_level_;

  // MCU.
  std::vector<std::pair<unsigned, SimTime>> handlers_;  // entered, innermost last
  std::optional<SimTime> thread_since_;                 // thread mode running since then
  bool csn_level_ = true;
  std::optional<SimTime> transaction_start_;
  std::optional<std::uint8_t> command_;
  unsigned transaction_bytes_ = 0;
  std::string line_;
  SimTime line_start_ = 0;
  SimTime line_end_ = 0;

  // Transmitters: the wait for an acknowledgement after the last attempt, if one is open.
  struct Wait {
    std::uint64_t packet = 0;  // the attempt's number on the air
    SimTime from = 0;
    SimTime until = 0;  // the retransmit delay's end
    bool last_attempt = false;
  };
  std::map<unsigned, Wait> waits_;
  // Air: per channel, when each of its tracks is free again.
  std::map<std::uint8_t, std::vector<SimTime>> lanes_;
  std::map<unsigned, bool> named_interferers_;
};

}  // namespace corvane::sim::views
