#include "corvane/sim/radio/air.hpp"

#include <cstdio>
#include <utility>

#include "corvane/sim/radio/transmitter.hpp"

namespace corvane::sim::radio {

SimTime bit_time(DataRate rate) {
  switch (rate) {
    case DataRate::kbps250:
      return 4 * kMicrosecond;
    case DataRate::mbps1:
      return kMicrosecond;
    case DataRate::mbps2:
      return 500 * kNanosecond;
  }
  return kMicrosecond;
}

std::string_view name(DataRate rate) {
  switch (rate) {
    case DataRate::kbps250:
      return "250kbps";
    case DataRate::mbps1:
      return "1Mbps";
    case DataRate::mbps2:
      return "2Mbps";
  }
  return "?";
}

SimTime air_time(DataRate rate, unsigned address_bytes, std::size_t payload_bytes, unsigned crc_bytes) {
  const std::uint64_t bits =
      kPreambleBits + 8ull * address_bytes + kPacketControlBits + 8ull * payload_bytes + 8ull * crc_bytes;
  return bits * bit_time(rate);
}

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string address_to_hex(std::uint64_t address, unsigned address_bytes) {
  std::uint8_t bytes[8] = {};
  for (unsigned i = 0; i < address_bytes && i < 8; ++i)
    bytes[i] = static_cast<std::uint8_t>(address >> (8 * (address_bytes - 1 - i)));
  return to_hex(bytes, address_bytes);
}

Air::Air(Scheduler& scheduler, Diagnostics& diagnostics) : scheduler_(scheduler), diagnostics_(diagnostics) {}

Air::~Air() = default;

void Air::attach(AirReceiver& receiver) { receivers_.push_back(&receiver); }

void Air::send(AirPacket packet, Outcome outcome) {
  const SimTime end = scheduler_.now() + packet.duration();
  scheduler_.at(
      end, [this, packet = std::move(packet), outcome = std::move(outcome)] { deliver(packet, outcome); });
}

void Air::deliver(const AirPacket& packet, const Outcome& outcome) {
  std::optional<SimTime> acknowledged_at;
  for (AirReceiver* receiver : receivers_) {
    const std::optional<Acknowledgement> ack = receiver->hear(packet);
    if (!ack || acknowledged_at) continue;
    // The receiver turns its radio round, then sends the acknowledgement with the same address,
    // rate and CRC as the packet it answers.
    acknowledged_at = scheduler_.now() + kSettlingTime +
                      air_time(packet.rate, packet.address_bytes, ack->payload_bytes, packet.crc_bytes);
  }
  if (outcome) outcome(acknowledged_at);
}

Transmitter& Air::add_transmitter(TransmitterConfig config) {
  transmitters_.push_back(std::make_unique<Transmitter>(*this, std::move(config)));
  return *transmitters_.back();
}

void Air::print_summary(std::ostream& out) const {
  if (transmitters_.empty()) return;
  out << "transmitters:\n";
  for (const auto& transmitter : transmitters_) transmitter->print_summary(out);
}

}  // namespace corvane::sim::radio
