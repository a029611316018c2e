/*
 * Turns the air's records, which arrive as transmissions end, into self-contained AirTransmission
 * values and passes them to the sinks in order of start time, then number. A transmission is keyed
 * in on_air_ when it begins and moves to finished_ when it ends; release hands out what nothing
 * still on the air precedes. finish has to be called at the end of the run to let out what is
 * still held back.
 */
#include "corvane/sim/views/air_log.hpp"

#include <algorithm>
#include <cmath>

#include "corvane/sim/radio/frame_bits.hpp"
#include "corvane/sim/radio/interferer.hpp"
#include "corvane/sim/radio/transmitter.hpp"

namespace corvane::sim::views {
namespace {

radio::FrameFields sent_fields(const radio::AirPacket& packet) {
  radio::FrameFields fields;
  fields.address = packet.address;
  fields.length_field = static_cast<unsigned>(packet.payload.size());
  fields.packet_id = packet.packet_id;
  fields.no_ack = packet.no_ack;
  fields.payload = packet.payload;
  fields.crc = fields.computed_crc = radio::packet_crc(packet);
  return fields;
}

// The first entry with that name wins, so sources sharing a name share an index; nullopt when none
// matches.
template <typename List>
std::optional<unsigned> index_of(const List& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]->config().name == name) return static_cast<unsigned>(i);
  }
  return std::nullopt;
}

}  // namespace

AirLog::AirLog(radio::Air& air, const radio::Nrf24l01p& receiver) : air_(air), receiver_(receiver) {
  air_.observe(*this);
}

void AirLog::transmission_began(std::uint64_t number, SimTime start) { on_air_.insert({start, number}); }

void AirLog::transmission_ended(const radio::AirRecord& record) {
  using Kind = radio::AirRecord::Kind;
  on_air_.erase({record.start, record.number});
  AirTransmission t;
  t.kind = record.kind;
  t.number = record.number;
  t.start = record.start;
  t.end = record.end;
  t.source = std::string(record.source);
  t.power_dbm = record.power_dbm;
  t.centre_mhz = record.centre_mhz;
  t.width_mhz = record.width_mhz;
  // Judged now and not on release: the receiver's pipes may have been set up differently by the
  // time a held-back transmission goes out.
  t.outcome = outcome_of(record, receiver_);
  if (record.kind == Kind::burst) {
    t.source_index = index_of(air_.interferers(), record.source);
    if (t.source_index) t.transmit_dbm = air_.interferers()[*t.source_index]->config().power_dbm;
    // A burst has no channel of its own; it gets the one its centre falls in, so 37.6 MHz above
    // the band's start gives 37, and centres outside the band go to 0 or 125.
    t.channel = static_cast<std::uint8_t>(
        std::clamp(std::floor(record.centre_mhz - radio::kBandStartMhz), 0.0, 125.0));
  } else {
    const radio::AirPacket& packet = *record.packet;
    if (record.kind == Kind::packet) t.source_index = index_of(air_.transmitters(), record.source);
    t.channel = packet.channel;
    t.rate = packet.rate;
    t.address_bytes = packet.address_bytes;
    t.crc_bytes = packet.crc_bytes;
    t.transmit_dbm = packet.power_dbm;
    t.packet_number = packet.packet_number;
    t.attempt = packet.attempt;
    t.answers = record.answers;
    // What arrived, where it was decoded; a destroyed or unheard packet as it was sent.
    const bool decoded = record.frame != nullptr && !record.frame->collided;
    t.fields = decoded ? record.frame->fields : sent_fields(packet);
    if (decoded) t.bit_errors = record.frame->bit_errors;
    // Outside the decoded test on purpose of order: a collided frame's fields are not used, but
    // its interferer is still kept.
    if (record.frame != nullptr) t.interferer = record.frame->interferer_record;
  }
  finished_.emplace(Key{t.start, t.number}, std::move(t));
  release();
}

void AirLog::release() {
  // If A runs from 10 to 100 and B from 20 to 50, B waits in finished_ until A ends; then A goes
  // out, then B.
  while (!finished_.empty() && (on_air_.empty() || finished_.begin()->first < *on_air_.begin())) {
    const auto first = finished_.begin();
    for (const Sink& sink : sinks_) sink(first->second);
    finished_.erase(first);
  }
}

void AirLog::finish() {
  // Transmissions still under way no longer hold others back, and they reach no sink themselves.
  on_air_.clear();
  release();
}

}  // namespace corvane::sim::views
