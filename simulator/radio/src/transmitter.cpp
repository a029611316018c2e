#include "corvane/sim/radio/transmitter.hpp"

#include <string>
#include <utility>

namespace corvane::sim::radio {

Transmitter::Transmitter(Air& air, TransmitterConfig config) : air_(air), config_(std::move(config)) {
  if (config_.count > 0) air_.scheduler().at(config_.start, [this] { slot_due(0); });
}

std::vector<std::uint8_t> Transmitter::payload_of(unsigned packet_index) const {
  if (config_.pattern == PayloadPattern::fixed) return config_.payload;
  std::vector<std::uint8_t> bytes(config_.length);
  for (unsigned i = 0; i < config_.length; ++i) bytes[i] = static_cast<std::uint8_t>(packet_index + i);
  return bytes;
}

void Transmitter::slot_due(unsigned packet_index) {
  ++slots_due_;
  if (packet_index + 1 < config_.count) {
    air_.scheduler().at(config_.start + (packet_index + 1) * config_.interval,
                        [this, packet_index] { slot_due(packet_index + 1); });
  }
  if (!busy_) begin_packet();
}

void Transmitter::begin_packet() {
  busy_ = true;
  attempts_ = 0;
  const unsigned index = next_packet_++;
  current_ = AirPacket{};
  current_.sender = config_.name;
  current_.channel = config_.channel;
  current_.rate = config_.rate;
  current_.address = config_.address;
  current_.address_bytes = config_.address_bytes;
  current_.crc_bytes = config_.crc_bytes;
  current_.payload = payload_of(index);
  current_.packet_id = static_cast<std::uint8_t>(index & 0x3);
  ++stats_.sent;
  attempt();
}

void Transmitter::attempt() {
  ++attempts_;
  if (attempts_ > 1) ++stats_.retransmissions;
  Diagnostics& diagnostics = air_.diagnostics();
  if (diagnostics.enabled(TraceCategory::radio)) {
    diagnostics.trace(TraceCategory::radio, "air: '" + config_.name + "' sends packet " +
                                                std::to_string(next_packet_ - 1) + " (attempt " +
                                                std::to_string(attempts_) + ") on channel " +
                                                std::to_string(config_.channel) + " to " +
                                                address_to_hex(config_.address, config_.address_bytes));
  }
  air_.send(current_, [this](std::optional<SimTime> acknowledged_at) {
    Scheduler& scheduler = air_.scheduler();
    if (!config_.auto_ack) {
      finish_packet();
      return;
    }
    // The PTX listens for the acknowledgement for the retransmit delay after its packet ends.
    const SimTime window_end = scheduler.now() + config_.retransmit_delay();
    if (acknowledged_at && *acknowledged_at <= window_end) {
      scheduler.at(*acknowledged_at, [this] {
        ++stats_.acknowledged;
        air_.diagnostics().trace(TraceCategory::radio, "air: '" + config_.name + "' got its acknowledgement");
        finish_packet();
      });
      return;
    }
    scheduler.at(window_end, [this] {
      if (attempts_ <= config_.retransmit_count) {
        attempt();
        return;
      }
      ++stats_.lost;
      air_.diagnostics().trace(TraceCategory::radio, "air: '" + config_.name + "' gives up: packet lost");
      finish_packet();
    });
  });
}

void Transmitter::finish_packet() {
  ++finished_;
  busy_ = false;
  if (next_packet_ < slots_due_) begin_packet();
}

void Transmitter::print_summary(std::ostream& out) const {
  out << "  " << config_.name << " (channel " << unsigned{config_.channel} << ", " << name(config_.rate)
      << ", address " << address_to_hex(config_.address, config_.address_bytes) << "): sent " << stats_.sent;
  if (config_.auto_ack) {
    out << ", acknowledged " << stats_.acknowledged << ", retransmissions " << stats_.retransmissions
        << ", lost " << stats_.lost;
  } else {
    out << ", no acknowledgement asked";
  }
  if (pending() > 0) out << ", not finished " << pending();
  out << '\n';
}

}  // namespace corvane::sim::radio
