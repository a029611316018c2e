#include "corvane/sim/radio/frame_bits.hpp"

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::radio {
namespace {

void push_bits(FrameBits& bits, std::uint64_t value, unsigned count) {
  for (unsigned i = count; i-- > 0;) bits.push_back(static_cast<std::uint8_t>((value >> i) & 1u));
}

std::uint64_t take_bits(const FrameBits& bits, std::size_t& at, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i) value = (value << 1) | bits[at++];
  return value;
}

}  // namespace

std::uint16_t frame_crc(const std::uint8_t* bits, std::size_t count, unsigned crc_bytes) {
  const unsigned width = 8 * crc_bytes;
  const std::uint32_t top = 1u << (width - 1);
  const std::uint32_t mask = (top << 1) - 1;
  const std::uint32_t poly = crc_bytes == 1 ? 0x07u : 0x1021u;
  std::uint32_t crc = mask;
  for (std::size_t i = 0; i < count; ++i) {
    const bool feedback = ((crc & top) != 0) != (bits[i] != 0);
    crc = (crc << 1) & mask;
    if (feedback) crc ^= poly;
  }
  return static_cast<std::uint16_t>(crc);
}

FrameBits frame_bits(const AirPacket& packet) {
  FrameBits bits;
  bits.reserve(8 * packet.address_bytes + kPacketControlBits + 8 * packet.payload.size() + 16);
  push_bits(bits, packet.address, 8 * packet.address_bytes);
  push_bits(bits, packet.payload.size() & 0x3F, 6);
  push_bits(bits, packet.packet_id & 0x3, 2);
  push_bits(bits, packet.no_ack ? 1 : 0, 1);
  for (const std::uint8_t byte : packet.payload) push_bits(bits, byte, 8);
  push_bits(bits, frame_crc(bits.data(), bits.size(), packet.crc_bytes), 8 * packet.crc_bytes);
  return bits;
}

FrameFields read_frame(const FrameBits& bits, unsigned address_bytes, std::size_t payload_bytes,
                       unsigned crc_bytes) {
  FrameFields fields;
  std::size_t at = 0;
  fields.address = take_bits(bits, at, 8 * address_bytes);
  fields.length_field = static_cast<unsigned>(take_bits(bits, at, 6));
  fields.packet_id = static_cast<std::uint8_t>(take_bits(bits, at, 2));
  fields.no_ack = take_bits(bits, at, 1) != 0;
  fields.payload.resize(payload_bytes);
  for (std::uint8_t& byte : fields.payload) byte = static_cast<std::uint8_t>(take_bits(bits, at, 8));
  fields.computed_crc = frame_crc(bits.data(), at, crc_bytes);
  fields.crc = static_cast<std::uint16_t>(take_bits(bits, at, 8 * crc_bytes));
  return fields;
}

}  // namespace corvane::sim::radio
