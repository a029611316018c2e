// The 2.4 GHz air between scripted transmitters and the nRF24L01+ receiver.
//
// A packet is an Enhanced ShockBurst frame: preamble (1 byte), address (3 to 5 bytes), packet
// control field (9 bits: 6-bit payload length, 2-bit packet ID, NO_ACK flag), payload (0 to 32
// bytes) and CRC (1 or 2 bytes). It occupies its channel for its air time and reaches every
// receiver at the end of it. A receiver that accepts it and acknowledges answers after the RX-to-TX
// turnaround with an acknowledgement frame of its own air time. Collisions between overlapping
// packets are not modelled: each packet is delivered on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/scheduler.hpp"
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

struct AirPacket {
  std::string sender;  // the transmitter's name, for traces
  std::uint8_t channel = 0;
  DataRate rate = DataRate::mbps1;
  std::uint64_t address = 0;  // the address as a number: its lowest byte goes on the air last
  unsigned address_bytes = 5;
  unsigned crc_bytes = 1;
  std::vector<std::uint8_t> payload;
  std::uint8_t packet_id = 0;  // 2-bit PID of the packet control field
  bool no_ack = false;         // NO_ACK flag of the packet control field

  SimTime duration() const { return air_time(rate, address_bytes, payload.size(), crc_bytes); }
};

// What a receiver answers to a packet it accepted with acknowledgement.
struct Acknowledgement {
  std::size_t payload_bytes = 0;
};

class AirReceiver {
 public:
  virtual ~AirReceiver() = default;
  // Called at the end of the packet's air time. Returns the acknowledgement it sends, if any.
  virtual std::optional<Acknowledgement> hear(const AirPacket& packet) = 0;
};

class Transmitter;
struct TransmitterConfig;

class Air {
 public:
  Air(Scheduler& scheduler, Diagnostics& diagnostics);
  ~Air();
  Air(const Air&) = delete;
  Air& operator=(const Air&) = delete;

  void attach(AirReceiver& receiver);

  // What the sender learns once its packet has left the air: when an acknowledgement reached it,
  // if one was sent.
  using Outcome = std::function<void(std::optional<SimTime> acknowledged_at)>;
  // Puts `packet` on the air now. `outcome` runs at the end of the packet's air time.
  void send(AirPacket packet, Outcome outcome);

  // Adds a scripted transmitter; it starts sending at its configured start time.
  Transmitter& add_transmitter(TransmitterConfig config);
  const std::vector<std::unique_ptr<Transmitter>>& transmitters() const { return transmitters_; }

  // One line per transmitter: packets sent, acknowledged, retransmissions, lost.
  void print_summary(std::ostream& out) const;

  Scheduler& scheduler() { return scheduler_; }
  Diagnostics& diagnostics() { return diagnostics_; }

 private:
  void deliver(const AirPacket& packet, const Outcome& outcome);

  Scheduler& scheduler_;
  Diagnostics& diagnostics_;
  std::vector<AirReceiver*> receivers_;
  std::vector<std::unique_ptr<Transmitter>> transmitters_;
};

std::string to_hex(const std::uint8_t* bytes, std::size_t count);
std::string address_to_hex(std::uint64_t address, unsigned address_bytes);

}  // namespace corvane::sim::radio
