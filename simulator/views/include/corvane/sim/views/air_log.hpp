// The air's transmissions as the views show them: each one copied when it has been judged (its
// fields as they arrived where someone was tuned to it, else as sent; its outcome; its source as an
// index into the scenario), and handed on in the order of their first bits.
//
// A transmission ends after others that started later (a long burst, an acknowledgement put on the
// air before its turnaround), so finished ones wait until no transmission still on the air started
// before them: what waits is bounded by what overlaps on the air, not by the length of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvane/sim/radio/air.hpp"
#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/views/air_outcome.hpp"

namespace corvane::sim::views {

struct AirTransmission {
  radio::AirRecord::Kind kind = radio::AirRecord::Kind::packet;
  std::uint64_t number = 0;
  SimTime start = 0;
  SimTime end = 0;
  std::string source;  // the transmitter's or interferer's name, "receiver" for an acknowledgement
  // Packets: the transmitter's index in the scenario; bursts: the interferer's; acknowledgements: none.
  std::optional<unsigned> source_index;
  std::uint8_t channel = 0;  // a burst: the channel under its centre
  std::optional<radio::DataRate> rate;
  unsigned address_bytes = 0;
  unsigned crc_bytes = 0;
  double transmit_dbm = 0.0;  // output power
  double power_dbm = 0.0;     // at the receiver (an acknowledgement: at the transmitter)
  double centre_mhz = 0.0;
  double width_mhz = 0.0;
  AirOutcome outcome = AirOutcome::none;
  std::uint64_t interferer = 0;  // the strongest interfering transmission's number, 0 when none
  unsigned bit_errors = 0;
  unsigned packet_number = 0;  // a transmitter's packet: which one, and which send of it (from 1)
  unsigned attempt = 0;
  std::uint64_t answers = 0;  // an acknowledgement: the packet it answers
  radio::FrameFields fields;  // packets and acknowledgements; `computed_crc` as a receiver computes it
};

class AirLog final : public radio::AirObserver {
 public:
  using Sink = std::function<void(const AirTransmission&)>;
  // Observes `air`; packets' addresses are judged against `receiver`'s pipes.
  AirLog(radio::Air& air, const radio::Nrf24l01p& receiver);
  AirLog(const AirLog&) = delete;
  AirLog& operator=(const AirLog&) = delete;

  // Every transmission goes to every sink, in start order (ties: in the air's numbering).
  void add_sink(Sink sink) { sinks_.push_back(std::move(sink)); }
  // Hands on the transmissions still waiting (the run ends: those on the air now never finish).
  void finish();

  void transmission_began(std::uint64_t number, SimTime start) override;
  void transmission_ended(const radio::AirRecord& record) override;

 private:
  using Key = std::pair<SimTime, std::uint64_t>;  // start, number
  void release();

  radio::Air& air_;
  const radio::Nrf24l01p& receiver_;
  std::vector<Sink> sinks_;
  std::set<Key> on_air_;
  std::map<Key, AirTransmission> finished_;
};

}  // namespace corvane::sim::views
