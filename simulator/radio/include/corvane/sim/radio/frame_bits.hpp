// An Enhanced ShockBurst frame as the bits that follow its preamble on the air: address (most
// significant byte first), the 9-bit packet control field (6-bit payload length, 2-bit PID, NO_ACK),
// the payload and the CRC. The CRC covers the address, the control field and the payload, bit by
// bit: CRC-8 x^8+x^2+x+1 or CRC-16 x^16+x^12+x^5+1, each starting from all ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::sim::radio {

struct AirPacket;

// One bit per element, in air order.
using FrameBits = std::vector<std::uint8_t>;

FrameBits frame_bits(const AirPacket& packet);

// The CRC of `count` bits, `crc_bytes` 1 or 2.
std::uint16_t frame_crc(const std::uint8_t* bits, std::size_t count, unsigned crc_bytes);

// A frame's fields read back from its bits (which may have been flipped on the way).
struct FrameFields {
  std::uint64_t address = 0;
  unsigned length_field = 0;
  std::uint8_t packet_id = 0;
  bool no_ack = false;
  std::vector<std::uint8_t> payload;
  std::uint16_t crc = 0;           // the CRC as it arrived
  std::uint16_t computed_crc = 0;  // the CRC a receiver computes over what arrived
};

FrameFields read_frame(const FrameBits& bits, unsigned address_bytes, std::size_t payload_bytes,
                       unsigned crc_bytes);

}  // namespace corvane::sim::radio
