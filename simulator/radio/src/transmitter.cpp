/*
 * Plays one configured sender on the simulated air: it turns a timetable of slots into packets,
 * sends each with its retransmissions and counts what became of them. Control runs on scheduler
 * events and on the two callbacks given to air_.send, one for the end of a packet and one for the
 * end of its acknowledgement. Slots and sending meet in two counters: a slot that comes due during
 * a packet only raises slots_due_, and finish_packet starts packets until next_packet_ has caught
 * up. busy_ keeps it to one packet at a time, and current_ holds that packet through its attempts.
 */
#include "corvane/sim/radio/transmitter.hpp"

#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace corvane::sim::radio {

// config_ must be declared before random_: members are initialised in declaration order, and the
// name is read from config_ because config has been moved from. Events and callbacks capture this,
// so the object must stay at its address until they have run.
Transmitter::Transmitter(Air& air, TransmitterConfig config)
    : air_(air), config_(std::move(config)), random_(air.settings().seed, "transmitter " + config_.name) {
  if (config_.count > 0) schedule_slot(0, config_.start);
}

std::vector<std::uint8_t> Transmitter::payload_of(unsigned packet_index) const {
  if (config_.pattern == PayloadPattern::fixed) return config_.payload;
  std::vector<std::uint8_t> bytes(config_.length);
  // Bytes wrap at 256: packet 250 with length 8 carries 250 to 255, then 0 and 1.
  for (unsigned i = 0; i < config_.length; ++i) bytes[i] = static_cast<std::uint8_t>(packet_index + i);
  return bytes;
}

void Transmitter::trace(const std::string& message) const {
  air_.diagnostics().trace(TraceCategory::radio, "air: " + message);
}

// Packet `packet_index` comes at its slot: periodic slots are `interval` apart from `start`, each
// moved later by up to `jitter`; Poisson slots follow `previous` after an exponential gap.
void Transmitter::schedule_slot(unsigned packet_index, SimTime previous) {
  SimTime when = 0;
  SimTime offset = 0;
  if (config_.arrival == Arrival::poisson) {
    offset = static_cast<SimTime>(random_.exponential(static_cast<double>(config_.interval)));
    when = previous;
  } else {
    // Counted from start, not from previous, so jitter does not build up: with start 10 ms and
    // interval 20 ms, slot 3 is based on 70 ms however late slot 2 came.
    when = config_.start;
    // Returning without an event ends the timetable, since only a slot that comes due schedules
    // the next.
    if (__builtin_mul_overflow(SimTime{packet_index}, config_.interval, &offset)) return;
  }
  if (config_.jitter > 0)
    offset += static_cast<SimTime>(random_.uniform() * static_cast<double>(config_.jitter));
  if (__builtin_add_overflow(when, offset, &when)) return;  // later than time can count: never sent
  air_.scheduler().at(when, [this, packet_index, when] { slot_due(packet_index, when); });
}

void Transmitter::slot_due(unsigned packet_index, SimTime when) {
  ++slots_due_;
  if (packet_index + 1 < config_.count) schedule_slot(packet_index + 1, when);
  // A slot met by a busy sender is kept as a count: if slots 1 and 2 come due during packet 0,
  // slots_due_ is 3 and next_packet_ is 1, so packets 1 and 2 follow back to back.
  if (!busy_) begin_packet();
}

void Transmitter::begin_packet() {
  busy_ = true;
  attempts_ = 0;
  heard_ = false;
  const unsigned index = next_packet_++;
  current_ = AirPacket{};
  current_.sender = config_.name;
  current_.channel = config_.channel;
  current_.rate = config_.rate;
  current_.address = config_.address;
  current_.address_bytes = config_.address_bytes;
  current_.crc_bytes = config_.crc_bytes;
  current_.payload = payload_of(index);
  current_.packet_number = index;
  // Two bits, cycling 0 to 3: packet 5 gets 1. Set once per packet, so retransmissions repeat it
  // and a receiver can tell a repeat from a new packet.
  current_.packet_id = static_cast<std::uint8_t>(index & 0x3);
  current_.no_ack = !config_.auto_ack;
  current_.power_dbm = config_.power_dbm;
  current_.distance_m = config_.distance_m;
  ++stats_.sent;
  attempt();
}

void Transmitter::attempt() {
  ++attempts_;
  ++stats_.attempts;
  current_.attempt = attempts_;
  if (attempts_ > 1) ++stats_.retransmissions;
  if (air_.diagnostics().enabled(TraceCategory::radio)) {
    current_.label = "'" + config_.name + "' packet " + std::to_string(next_packet_ - 1) + " (attempt " +
                     std::to_string(attempts_) + ")";
    trace(current_.label + " on the air on channel " + std::to_string(config_.channel) + " to " +
          address_to_hex(config_.address, config_.address_bytes) + ", PID " +
          std::to_string(current_.packet_id) + ", payload " +
          to_hex(current_.payload.data(), current_.payload.size()));
  }
  // Counts attempts over all packets, whereas attempts_ restarts with each one, so ack_ended can
  // tell a late acknowledgement of the previous packet from the current one.
  const unsigned serial = stats_.attempts;
  air_.send(
      current_, [this](const PacketFate& fate) { packet_ended(fate); },
      [this, serial](const AckFate& fate) { ack_ended(serial, fate); });
}

void Transmitter::packet_ended(const PacketFate& fate) {
  const Hearing& hearing = fate.hearing;
  switch (hearing.reception) {
    case Reception::not_received:
      break;
    case Reception::collided:
      ++stats_.collided;
      break;
    case Reception::noise:
      ++stats_.noise;
      break;
    case Reception::fifo_full:
      ++stats_.fifo_full;
      break;
    case Reception::duplicate:
      ++stats_.duplicates;
      break;
    case Reception::delivered:
      ++stats_.delivered;
      break;
  }
  const bool heard = hearing.reception == Reception::fifo_full || hearing.reception == Reception::duplicate ||
                     hearing.reception == Reception::delivered;
  if (heard) {
    ++stats_.heard;
    heard_ = true;
  }
  if (hearing.crc_escaped) ++stats_.crc_escaped;
  if (air_.diagnostics().enabled(TraceCategory::radio) && !hearing.why.empty()) {
    const bool loss = hearing.reception == Reception::collided || hearing.reception == Reception::noise;
    trace(current_.label + (loss ? " lost: " : ": ") + std::string(name(hearing.reception)) + ", " +
          hearing.why);
  }
  if (!config_.auto_ack) {
    // Without acknowledgements there is a single attempt, so its reception settles the packet; one
    // that met a full FIFO was heard and is not counted as lost.
    if (!heard_) ++stats_.lost;
    finish_packet();
    return;
  }
  // The PTX listens for the acknowledgement for the retransmit delay after its packet ends.
  window_end_ = air_.scheduler().now() + config_.retransmit_delay();
  window_event_ = air_.scheduler().at(window_end_, [this] { window_closed(); });
}

void Transmitter::ack_ended(unsigned serial, const AckFate& fate) {
  // An acknowledgement of an earlier attempt, or one arriving after the window: the PTX is no
  // longer listening for it.
  if (!busy_ || serial != stats_.attempts || air_.scheduler().now() > window_end_) return;
  if (fate.reception != Reception::delivered) {
    // A lost acknowledgement shares these counters with lost packets. The window is left running,
    // so window_closed decides whether to send again.
    if (fate.reception == Reception::collided) ++stats_.collided;
    if (fate.reception == Reception::noise) ++stats_.noise;
    if (air_.diagnostics().enabled(TraceCategory::radio)) {
      trace(current_.label + ": its acknowledgement lost: " + std::string(name(fate.reception)) + ", " +
            fate.why);
    }
    return;
  }
  if (fate.crc_escaped) ++stats_.crc_escaped;
  // Left in place, this event would call window_closed for a packet already finished, and so
  // resend or count as lost whatever is current by then.
  air_.scheduler().cancel(window_event_);
  ++stats_.acknowledged;
  if (air_.diagnostics().enabled(TraceCategory::radio))
    trace("'" + config_.name + "' got its acknowledgement");
  finish_packet();
}

void Transmitter::window_closed() {
  // attempts_ includes the first transmission: a retransmit_count of 3 allows four attempts, and 0
  // allows one.
  if (attempts_ <= config_.retransmit_count) {
    attempt();
    return;
  }
  ++stats_.lost;
  if (air_.diagnostics().enabled(TraceCategory::radio)) trace("'" + config_.name + "' gives up: packet lost");
  finish_packet();
}

void Transmitter::finish_packet() {
  ++finished_;
  // Cleared before the next packet starts, because begin_packet sets it again; clearing it
  // afterwards would let a new slot start a second packet over the first.
  busy_ = false;
  if (next_packet_ < slots_due_) begin_packet();
}

void Transmitter::print_summary(std::ostream& out) const {
  char where[64];
  std::snprintf(where, sizeof where, ", %d dBm, %g m", config_.power_dbm, config_.distance_m);
  out << "  " << config_.name << " (channel " << unsigned{config_.channel} << ", " << name(config_.rate)
      << ", address " << address_to_hex(config_.address, config_.address_bytes) << where
      << (config_.auto_ack ? "" : ", no acknowledgement") << "): sent " << stats_.sent << ", attempts "
      << stats_.attempts << ", heard " << stats_.heard << ", delivered " << stats_.delivered << ", fifo_full "
      << stats_.fifo_full << ", duplicates " << stats_.duplicates << ", collided " << stats_.collided
      << ", noise " << stats_.noise << ", crc_escaped " << stats_.crc_escaped << ", acknowledged "
      << stats_.acknowledged << ", lost " << stats_.lost;
  if (pending() > 0) out << ", not finished " << pending();
  out << '\n';
}

}  // namespace corvane::sim::radio
