// The 2.4 GHz air between scripted transmitters, interferers and the nRF24L01+ receiver.
//
// A packet is an Enhanced ShockBurst frame: preamble (1 byte), address (3 to 5 bytes), packet
// control field (9 bits: 6-bit payload length, 2-bit packet ID, NO_ACK flag), payload (0 to 32
// bytes) and CRC (1 or 2 bytes). Every transmission (data packets, retransmissions, the receiver's
// acknowledgements, interferers' bursts) occupies its frequencies from its first to its last bit.
//
// A receiver tuned to a packet's channel and data rate judges it at its end. Everything else on
// the air meanwhile is interference, weighted by the receiver's selectivity at its distance in
// MHz. A packet whose power falls short of the capture threshold above the interference at any
// moment is destroyed (collided); otherwise noise and interference flip bits at the rate the
// signal to interference-plus-noise ratio gives, and the receiver checks the CRC on what arrived.
//
// Powers: each transmitter sits `distance` metres from the receiver; a packet arrives with its
// output power less the log-distance path loss (and a seeded shadowing term). Acknowledgements
// travel back over the same distance at the receiver's own output power. A transmitter listening
// for its acknowledgement sees the other transmissions at the power they have at the receiver:
// the scenario places every transmitter around the receiver, not relative to each other.
//
// Chips attached to the air send and receive too. Each has its own distance from the centre (the
// receiver's place, distance 0); between two places the path is the sum of their distances, as if
// every radio stood on its own spoke around the centre (see air_paths.hpp). A chip at the centre
// sees the air as the receiver always has; a chip elsewhere sees each transmission over its own
// path, and interferers at the power they have at the centre.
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
#include "corvane/sim/radio/air_observer.hpp"
#include "corvane/sim/radio/air_random.hpp"
#include "corvane/sim/radio/data_rate.hpp"
#include "corvane/sim/radio/frame_bits.hpp"
#include "corvane/sim/radio/link_budget.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/sim_time.hpp"

namespace corvane::sim::radio {

// The frequency of an nRF24L01+ channel: 2400 + channel MHz.
inline constexpr double kBandStartMhz = 2400.0;
inline constexpr double kBandEndMhz = 2525.0;

class AirReceiver;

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
  double power_dbm = 0.0;      // output power
  double distance_m = 1.0;     // from the receiver
  std::string label;           // how traces name this packet: "'a' packet 3 (attempt 2)"
  // The attached chip that sends it, if one does: it does not hear its own packet, and the
  // acknowledgement comes back to its place.
  const AirReceiver* origin = nullptr;
  unsigned packet_number = 0;  // a scripted transmitter's packet, from 0
  unsigned attempt = 0;        // and which send of it, from 1 (0: not a transmitter's packet)

  SimTime duration() const { return air_time(rate, address_bytes, payload.size(), crc_bytes); }
};

// What a receiver tuned to a packet's channel and data rate got at its end.
struct ReceivedFrame {
  SimTime start = 0;
  double power_dbm = 0.0;       // the wanted packet at the receiver
  double peak_power_dbm = 0.0;  // the strongest power on the channel during the packet (RPD)
  bool collided = false;        // the interference overwhelmed it at some moment
  std::string interferer;       // the strongest interference at the worst moment, if any
  double worst_ci_db = 0.0;     // C/I at the worst moment (co-channel equivalent)
  double needed_ci_db = 0.0;    // the capture threshold
  double worst_sinr_db = 0.0;   // over the packet
  unsigned bit_errors = 0;      // bits flipped after the preamble
  FrameFields fields;           // the frame as it arrived (meaningless when collided)

  // The strongest interference's number on the air (0: none).
  std::uint64_t interferer_record = 0;
};

// What the receiver made of a packet, from the sender's side.
enum class Reception : std::uint8_t {
  not_received,  // not listening, another channel, rate or address, or busy sending an acknowledgement
  collided,      // destroyed by overlapping transmissions
  noise,         // bit errors the CRC caught (or that hit the address)
  fifo_full,     // heard, but the RX FIFO had no room: no acknowledgement
  duplicate,     // heard again after a lost acknowledgement: acknowledged, not stored
  delivered,     // heard and put into the RX FIFO
};
std::string_view name(Reception reception);

// What a receiver answers to a packet it accepted with acknowledgement.
struct Acknowledgement {
  std::vector<std::uint8_t> payload;  // an acknowledgement payload (W_ACK_PAYLOAD), if any
  double power_dbm = 0.0;             // the receiver's output power
};

struct Hearing {
  Reception reception = Reception::not_received;
  bool crc_escaped = false;  // bit errors the CRC did not see
  std::optional<Acknowledgement> ack;
  std::string why;  // for traces: why not received, or what the bit errors were
};

// The channel and data rate a receiver listens on, if any.
struct Tuning {
  std::uint8_t channel = 0;
  DataRate rate = DataRate::mbps1;
};

class Air;

class AirReceiver {
 public:
  virtual ~AirReceiver() = default;
  virtual std::optional<Tuning> tuning() const = 0;
  // Called at the end of the packet's air time; `frame` is what arrived when the receiver is tuned
  // to the packet's channel and rate, nullptr otherwise.
  virtual Hearing hear(const AirPacket& packet, const ReceivedFrame* frame) = 0;
  // Told once, when attached.
  virtual void attached_to(Air&) {}
  // Metres from the centre of the air; the receiver the scripted transmitters surround is at 0.
  virtual double distance_m() const { return 0.0; }
};

// The fate of one attempt, given to the sender at the end of its packet.
struct PacketFate {
  Hearing hearing;
  std::optional<SimTime> ack_end;  // when the acknowledgement leaves the air, if one was sent
};
// The fate of the acknowledgement at the sender, at its end.
struct AckFate {
  Reception reception = Reception::delivered;  // delivered, collided or noise
  bool crc_escaped = false;
  std::string why;
  std::vector<std::uint8_t> payload;  // the acknowledgement payload as it arrived
};

class Transmitter;
struct TransmitterConfig;
class Interferer;
struct InterfererConfig;

class Air {
 public:
  Air(Scheduler& scheduler, Diagnostics& diagnostics);
  ~Air();
  Air(const Air&) = delete;
  Air& operator=(const Air&) = delete;

  // The [air] settings and the seed; before any transmitter or interferer is added.
  void configure(const AirSettings& settings);
  const AirSettings& settings() const { return settings_; }

  void attach(AirReceiver& receiver);

  using Outcome = std::function<void(const PacketFate&)>;
  using AckOutcome = std::function<void(const AckFate&)>;
  // Puts `packet` on the air now. `outcome` runs at the end of the packet's air time; if the
  // receiver acknowledges, `ack_outcome` runs at the end of the acknowledgement.
  void send(AirPacket packet, Outcome outcome, AckOutcome ack_outcome = {});

  // A transmission that is not a packet for anyone (an interferer's burst): `width_mhz` wide around
  // `centre_mhz`, `power_dbm` at the receiver, for `duration` from now. `source` names the sender
  // for observers.
  void occupy(std::string label, double centre_mhz, double width_mhz, double power_dbm, SimTime duration,
              std::string_view source = {});

  // Tells `observer` of every transmission from now on (see AirObserver); it must outlive the air's run.
  void observe(AirObserver& observer) { observers_.push_back(&observer); }

  // The strongest power (dBm) seen on `channel` between `from` and now, if anything was there, at
  // the centre or at `place` metres from it.
  std::optional<double> peak_power_dbm(std::uint8_t channel, DataRate rate, SimTime from,
                                       std::optional<double> place = std::nullopt) const;

  // Adds a scripted transmitter; it starts sending at its configured start time.
  Transmitter& add_transmitter(TransmitterConfig config);
  const std::vector<std::unique_ptr<Transmitter>>& transmitters() const { return transmitters_; }
  Interferer& add_interferer(InterfererConfig config);
  const std::vector<std::unique_ptr<Interferer>>& interferers() const { return interferers_; }

  // The seed and [air] settings, then one line per transmitter with its counters.
  void print_summary(std::ostream& out) const;

  Scheduler& scheduler() { return scheduler_; }
  Diagnostics& diagnostics() { return diagnostics_; }

  // The power a packet sent now arrives with: output power, path loss, and a shadowing draw.
  double arriving_power_dbm(double output_dbm, double distance_m);

 private:
  // Where a transmission comes from and how strong it leaves, so that a listener away from the
  // centre can weigh it over its own path (air_paths.cpp).
  struct Emission {
    double output_dbm = 0.0;
    double origin_m = 0.0;   // the sender's distance from the centre
    double shadow_db = 0.0;  // the one shadowing draw of the transmission, on every path
  };

  struct Transmission {
    std::string label;
    SimTime start = 0;
    SimTime end = 0;
    double low_mhz = 0.0;  // occupied band
    double high_mhz = 0.0;
    bool packet = true;  // an nRF24L01+ signal: its channel counts, not its width
    std::uint8_t channel = 0;
    double power_dbm = 0.0;  // at the centre (the centre chip's own acknowledgement: where it arrives)
    std::uint64_t id = 0;
    std::optional<Emission> emission;  // unknown for interferers' bursts
  };
  struct Interval {
    SimTime from;
    SimTime to;
    double interference_mw;  // co-channel equivalent
    const Transmission* strongest;
  };

  std::uint64_t record(Transmission transmission);
  void prune();
  // The co-channel equivalent power (mW) of `other`, arriving with `power_dbm`, at a receiver on
  // `channel` at `rate`.
  double interference_mw(const Transmission& other, double power_dbm, std::uint8_t channel,
                         DataRate rate) const;
  // Judges a frame received from `start` to now with `power_dbm` on `channel` at `rate`: overlap,
  // bit errors, fields. `self` is the wanted transmission, left out of the interference. `place` is
  // the listener's distance from the centre when it is away from it (air_paths.cpp).
  ReceivedFrame receive(const AirPacket& packet, SimTime start, double power_dbm, std::uint64_t self,
                        std::optional<double> place = std::nullopt);
  void packet_ended(const AirPacket& packet, SimTime start, const Emission& emission, double power_dbm,
                    std::uint64_t id, const Outcome& outcome, const AckOutcome& ack_outcome);

  // air_paths.cpp: powers between places.
  double draw_shadowing();
  double power_over(const Emission& emission, double path_m) const;
  // The power `t` arrives with at `place` (nullopt: the centre, as the receiver sees it).
  double seen_power_dbm(const Transmission& t, std::optional<double> place) const;
  // A packet that ended now, as observers see it.
  AirRecord observed(const AirPacket& packet, std::uint64_t id, SimTime start, double power_dbm,
                     const ReceivedFrame* frame, Reception reception) const;

  Scheduler& scheduler_;
  Diagnostics& diagnostics_;
  AirSettings settings_;
  AirRandom bit_errors_;
  AirRandom shadowing_;
  std::vector<AirReceiver*> receivers_;
  std::vector<AirObserver*> observers_;
  std::vector<Transmission> on_air_;  // transmissions that may still overlap a reception
  std::uint64_t next_id_ = 1;
  std::vector<std::unique_ptr<Transmitter>> transmitters_;
  std::vector<std::unique_ptr<Interferer>> interferers_;
};

std::string to_hex(const std::uint8_t* bytes, std::size_t count);
std::string address_to_hex(std::uint64_t address, unsigned address_bytes);

}  // namespace corvane::sim::radio
