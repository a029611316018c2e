// The three air data rates of the nRF24L01+ and the air time of an Enhanced ShockBurst frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::radio {

enum class DataRate : std::uint8_t { kbps250, mbps1, mbps2 };

// One bit on the air: 4 µs at 250 kbit/s, 1 µs at 1 Mbit/s, 0.5 µs at 2 Mbit/s.
SimTime bit_time(DataRate rate);
std::string_view name(DataRate rate);

inline constexpr std::size_t kMaxPayload = 32;
inline constexpr unsigned kPreambleBits = 8;
inline constexpr unsigned kPacketControlBits = 9;
// Standby to RX or TX, and the receiver's RX-to-TX turnaround before it sends an acknowledgement.
inline constexpr SimTime kSettlingTime = 130 * kMicrosecond;

// Air time of one frame: (8 + 8*address + 9 + 8*payload + 8*crc) bits at the data rate.
SimTime air_time(DataRate rate, unsigned address_bytes, std::size_t payload_bytes, unsigned crc_bytes);

// The shortest retransmit delay (a multiple of 250 µs, counted from the end of a packet) that lets
// an empty acknowledgement reach the transmitter: the receiver's turnaround plus the
// acknowledgement's air time. 500 µs at 250 kbit/s, 250 µs at the other rates.
SimTime shortest_retransmit_delay(DataRate rate, unsigned address_bytes, unsigned crc_bytes);

}  // namespace corvane::sim::radio
