#include "corvane/sim/radio/air.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "corvane/sim/radio/air_paths.hpp"
#include "corvane/sim/radio/interferer.hpp"
#include "corvane/sim/radio/transmitter.hpp"

namespace corvane::sim::radio {
namespace {

// Transmissions that ended longer ago than this overlap no reception still to be judged (the
// longest frame lasts 1.316 ms) and tell RPD nothing it still needs.
constexpr SimTime kMemory = 5 * kMillisecond;

std::string decibels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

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

std::string_view name(Reception reception) {
  switch (reception) {
    case Reception::not_received:
      return "not received";
    case Reception::collided:
      return "collided";
    case Reception::noise:
      return "noise";
    case Reception::fifo_full:
      return "RX FIFO full";
    case Reception::duplicate:
      return "duplicate";
    case Reception::delivered:
      return "delivered";
  }
  return "?";
}

SimTime air_time(DataRate rate, unsigned address_bytes, std::size_t payload_bytes, unsigned crc_bytes) {
  const std::uint64_t bits =
      kPreambleBits + 8ull * address_bytes + kPacketControlBits + 8ull * payload_bytes + 8ull * crc_bytes;
  return bits * bit_time(rate);
}

SimTime shortest_retransmit_delay(DataRate rate, unsigned address_bytes, unsigned crc_bytes) {
  const SimTime needed = kSettlingTime + air_time(rate, address_bytes, 0, crc_bytes);
  const SimTime step = 250 * kMicrosecond;
  return (needed + step - 1) / step * step;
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

Air::Air(Scheduler& scheduler, Diagnostics& diagnostics)
    : scheduler_(scheduler),
      diagnostics_(diagnostics),
      bit_errors_(settings_.seed, "bit errors"),
      shadowing_(settings_.seed, "shadowing") {}

Air::~Air() = default;

void Air::configure(const AirSettings& settings) {
  settings_ = settings;
  bit_errors_ = AirRandom(settings_.seed, "bit errors");
  shadowing_ = AirRandom(settings_.seed, "shadowing");
}

void Air::attach(AirReceiver& receiver) {
  receivers_.push_back(&receiver);
  receiver.attached_to(*this);
}

double Air::arriving_power_dbm(double output_dbm, double distance_m) {
  double power = output_dbm - path_loss_db(settings_, distance_m);
  if (settings_.shadowing_db > 0.0) power += settings_.shadowing_db * shadowing_.normal();
  return power;
}

std::uint64_t Air::record(Transmission transmission) {
  prune();
  transmission.id = next_id_++;
  for (AirObserver* observer : observers_) observer->transmission_began(transmission.id, transmission.start);
  on_air_.push_back(std::move(transmission));
  return on_air_.back().id;
}

void Air::prune() {
  const SimTime now = scheduler_.now();
  if (now < kMemory) return;
  const SimTime horizon = now - kMemory;
  std::erase_if(on_air_, [horizon](const Transmission& t) { return t.end < horizon; });
}

void Air::send(AirPacket packet, Outcome outcome, AckOutcome ack_outcome) {
  const SimTime start = scheduler_.now();
  const SimTime end = start + packet.duration();
  const Emission emission{packet.power_dbm, packet.distance_m, draw_shadowing()};
  const double power = power_over(emission, path_between(emission.origin_m, 0.0));
  const double centre = kBandStartMhz + packet.channel;
  const double half_width = packet.rate == DataRate::mbps2 ? 1.0 : 0.5;
  // Labels name interfering packets in traces only: no string is built for a run without them.
  std::string label;
  if (diagnostics_.enabled(TraceCategory::radio))
    label = packet.label.empty() ? "'" + packet.sender + "'" : packet.label;
  const std::uint64_t id =
      record(Transmission{std::move(label), start, end, centre - half_width, centre + half_width, true,
                          packet.channel, power, 0, emission});
  scheduler_.at(end, [this, packet = std::move(packet), start, emission, power, id,
                      outcome = std::move(outcome), ack_outcome = std::move(ack_outcome)] {
    packet_ended(packet, start, emission, power, id, outcome, ack_outcome);
  });
}

void Air::occupy(std::string label, double centre_mhz, double width_mhz, double power_dbm, SimTime duration,
                 std::string_view source) {
  const SimTime now = scheduler_.now();
  const std::uint64_t id =
      record(Transmission{std::move(label), now, now + duration, centre_mhz - width_mhz / 2,
                          centre_mhz + width_mhz / 2, false, 0, power_dbm, 0, std::nullopt});
  if (observers_.empty()) return;
  AirRecord burst;
  burst.kind = AirRecord::Kind::burst;
  burst.number = id;
  burst.start = now;
  burst.end = now + duration;
  burst.source = source;
  burst.centre_mhz = centre_mhz;
  burst.width_mhz = width_mhz;
  burst.power_dbm = power_dbm;
  for (AirObserver* observer : observers_) observer->transmission_ended(burst);
}

double Air::interference_mw(const Transmission& other, double power_dbm, std::uint8_t channel,
                            DataRate rate) const {
  const double co = *required_ci_db(rate, 0);
  if (other.packet) {
    const unsigned offset = static_cast<unsigned>(std::abs(int{other.channel} - int{channel}));
    const std::optional<double> ci = required_ci_db(rate, offset);
    return ci ? dbm_to_mw(power_dbm + *ci - co) : 0.0;
  }
  // A wide signal, spread evenly over 1 MHz bins; each bin counts by its distance from the channel.
  const double width = other.high_mhz - other.low_mhz;
  const int bins = std::max(1, static_cast<int>(std::lround(width)));
  const double per_bin = power_dbm - 10.0 * std::log10(bins);
  const int receiver = static_cast<int>(kBandStartMhz) + channel;
  double total = 0.0;
  for (int b = 0; b < bins; ++b) {
    const double centre = other.low_mhz + (b + 0.5) * width / bins;
    const unsigned offset = static_cast<unsigned>(std::abs(static_cast<int>(std::floor(centre)) - receiver));
    if (const std::optional<double> ci = required_ci_db(rate, offset)) total += dbm_to_mw(per_bin + *ci - co);
  }
  return total;
}

std::optional<double> Air::peak_power_dbm(std::uint8_t channel, DataRate rate, SimTime from,
                                          std::optional<double> place) const {
  std::optional<double> peak;
  const SimTime now = scheduler_.now();
  const double frequency = kBandStartMhz + channel;
  for (const Transmission& t : on_air_) {
    if (t.start >= now || t.end <= from) continue;
    double power = 0.0;
    if (t.packet) {
      if (t.channel != channel) continue;
      power = seen_power_dbm(t, place);
    } else {
      if (frequency < t.low_mhz || frequency >= t.high_mhz) continue;
      // The part of a wide signal inside the receiver's bandwidth.
      const double bandwidth = rate == DataRate::mbps2 ? 2.0 : 1.0;
      power =
          seen_power_dbm(t, place) + 10.0 * std::log10(std::min(1.0, bandwidth / (t.high_mhz - t.low_mhz)));
    }
    peak = peak ? std::max(*peak, power) : power;
  }
  return peak;
}

ReceivedFrame Air::receive(const AirPacket& packet, SimTime start, double power_dbm, std::uint64_t self,
                           std::optional<double> place) {
  const SimTime end = scheduler_.now();
  ReceivedFrame frame;
  frame.start = start;
  frame.power_dbm = power_dbm;
  frame.peak_power_dbm = power_dbm;
  frame.needed_ci_db = capture_threshold_db(settings_, packet.rate);

  struct Overlap {
    const Transmission* transmission;
    double mw;
  };
  std::vector<Overlap> overlaps;
  std::vector<SimTime> edges{start, end};
  for (const Transmission& t : on_air_) {
    if (t.id == self || t.start >= end || t.end <= start) continue;
    const double mw = interference_mw(t, seen_power_dbm(t, place), packet.channel, packet.rate);
    if (mw <= 0.0) continue;
    overlaps.push_back({&t, mw});
    if (t.start > start) edges.push_back(t.start);
    if (t.end < end) edges.push_back(t.end);
  }
  if (const auto peak = peak_power_dbm(packet.channel, packet.rate, start, place))
    frame.peak_power_dbm = std::max(frame.peak_power_dbm, *peak);
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  const double signal_mw = dbm_to_mw(power_dbm);
  const double noise_mw = noise_floor_mw(packet.rate);
  // Interference counts so that a C/I at the capture threshold alone gives the reference BER.
  const double interference_weight = dbm_to_mw(frame.needed_ci_db) / reference_sinr();
  struct Stretch {
    SimTime from, to;
    double ber;
  };
  std::vector<Stretch> noisy;
  double worst_sinr = std::numeric_limits<double>::infinity();
  double worst_ci = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const SimTime from = edges[i], to = edges[i + 1];
    double interference = 0.0;
    const Overlap* strongest = nullptr;
    for (const Overlap& o : overlaps) {
      if (o.transmission->start > from || o.transmission->end < to) continue;
      interference += o.mw;
      if (strongest == nullptr || o.mw > strongest->mw) strongest = &o;
    }
    if (interference > 0.0) {
      const double ci = power_dbm - mw_to_dbm(interference);
      if (ci < worst_ci) {
        worst_ci = ci;
        frame.interferer = strongest->transmission->label;
        frame.interferer_record = strongest->transmission->id;
      }
      if (ci < frame.needed_ci_db) frame.collided = true;
    }
    const double sinr = signal_mw / (noise_mw + interference * interference_weight);
    worst_sinr = std::min(worst_sinr, sinr);
    const double ber = bit_error_rate(sinr);
    if (ber >= 1e-15) noisy.push_back({from, to, ber});
  }
  frame.worst_ci_db = worst_ci;
  frame.worst_sinr_db = mw_to_dbm(worst_sinr);
  // A destroyed packet's bits do not matter; where no bit can flip, the frame arrives as sent.
  if (frame.collided) return frame;
  if (noisy.empty()) {
    frame.fields.address = packet.address;
    frame.fields.length_field = static_cast<unsigned>(packet.payload.size());
    frame.fields.packet_id = packet.packet_id;
    frame.fields.no_ack = packet.no_ack;
    frame.fields.payload = packet.payload;
    frame.fields.crc = frame.fields.computed_crc = packet_crc(packet);
    return frame;
  }
  FrameBits bits = frame_bits(packet);
  const SimTime bit = bit_time(packet.rate);
  const auto bit_index = [&](SimTime t) -> std::int64_t {
    return static_cast<std::int64_t>((t - start + bit - 1) / bit) - static_cast<std::int64_t>(kPreambleBits);
  };
  for (const Stretch& stretch : noisy) {
    const std::int64_t first = std::max<std::int64_t>(0, bit_index(stretch.from));
    const std::int64_t last =
        std::min<std::int64_t>(static_cast<std::int64_t>(bits.size()), bit_index(stretch.to));
    // Skip from error to error: the gap to the next flipped bit is geometric.
    const double log_keep = std::log1p(-stretch.ber);
    for (std::int64_t k = first;;) {
      k += static_cast<std::int64_t>(std::floor(std::log(bit_errors_.uniform_open()) / log_keep));
      if (k >= last) break;
      bits[static_cast<std::size_t>(k)] ^= 1u;
      ++frame.bit_errors;
      ++k;
    }
  }
  frame.fields = read_frame(bits, packet.address_bytes, packet.payload.size(), packet.crc_bytes);
  return frame;
}

void Air::packet_ended(const AirPacket& packet, SimTime start, const Emission& emission, double power_dbm,
                       std::uint64_t id, const Outcome& outcome, const AckOutcome& ack_outcome) {
  PacketFate fate;
  std::optional<Acknowledgement> ack;
  const AirReceiver* acker = nullptr;
  // Receivers at the centre share one frame; one away from it gets its own, over its own path.
  bool have_frame = false;
  ReceivedFrame frame;
  for (AirReceiver* receiver : receivers_) {
    if (receiver == packet.origin) continue;
    const std::optional<Tuning> tuning = receiver->tuning();
    const bool tuned = tuning && tuning->channel == packet.channel && tuning->rate == packet.rate;
    const std::optional<double> place = place_of(receiver->distance_m());
    ReceivedFrame own;
    const ReceivedFrame* heard_frame = nullptr;
    if (tuned && place) {
      own = receive(packet, start, power_over(emission, path_between(emission.origin_m, *place)), id, place);
      heard_frame = &own;
    } else if (tuned) {
      if (!have_frame) {
        frame = receive(packet, start, power_dbm, id);
        have_frame = true;
      }
      heard_frame = &frame;
    }
    Hearing hearing = receiver->hear(packet, heard_frame);
    if (fate.hearing.reception == Reception::not_received) fate.hearing = hearing;
    if (hearing.ack && !ack) {
      ack = std::move(hearing.ack);
      acker = receiver;
    }
  }
  if (ack) {
    // The receiver turns its radio round and answers with the packet's address, rate, CRC length
    // and PID, at its own output power, over the path back to the sender.
    AirPacket reply;
    reply.sender = "receiver";
    reply.channel = packet.channel;
    reply.rate = packet.rate;
    reply.address = packet.address;
    reply.address_bytes = packet.address_bytes;
    reply.crc_bytes = packet.crc_bytes;
    reply.payload = std::move(ack->payload);
    reply.packet_id = packet.packet_id;
    reply.power_dbm = ack->power_dbm;
    reply.distance_m = packet.distance_m;
    if (diagnostics_.enabled(TraceCategory::radio))
      reply.label =
          "the acknowledgement of " + (packet.label.empty() ? "'" + packet.sender + "'" : packet.label);
    const SimTime ack_start = scheduler_.now() + kSettlingTime;
    const SimTime ack_end = ack_start + reply.duration();
    const Emission ack_emission{reply.power_dbm, acker->distance_m(), draw_shadowing()};
    const double power = power_over(ack_emission, path_between(ack_emission.origin_m, emission.origin_m));
    // At the centre the centre chip's own acknowledgement has no power of its own: it counts where
    // it arrives, as it always has.
    const double power_at_centre = place_of(ack_emission.origin_m)
                                       ? power_over(ack_emission, path_between(ack_emission.origin_m, 0.0))
                                       : power;
    const double centre = kBandStartMhz + reply.channel;
    const double half_width = reply.rate == DataRate::mbps2 ? 1.0 : 0.5;
    const std::uint64_t ack_id =
        record(Transmission{reply.label, ack_start, ack_end, centre - half_width, centre + half_width, true,
                            reply.channel, power_at_centre, 0, ack_emission});
    fate.ack_end = ack_end;
    // A scripted transmitter hears as the receiver does; a chip hears from its own place.
    const std::optional<double> sender_place =
        packet.origin != nullptr ? place_of(packet.origin->distance_m()) : std::nullopt;
    scheduler_.at(ack_end, [this, reply = std::move(reply), ack_start, power, ack_id, sender_place,
                            ack_outcome, answers = id] {
      const ReceivedFrame received = receive(reply, ack_start, power, ack_id, sender_place);
      AckFate ack_fate;
      if (received.collided) {
        ack_fate.reception = Reception::collided;
        ack_fate.why = "collided with " + received.interferer + " (C/I " + decibels(received.worst_ci_db) +
                       " dB, needs " + decibels(received.needed_ci_db) + " dB)";
      } else if (received.fields.crc != received.fields.computed_crc ||
                 received.fields.address != reply.address) {
        ack_fate.reception = Reception::noise;
        ack_fate.why = std::to_string(received.bit_errors) + " bit errors (" + decibels(received.power_dbm) +
                       " dBm, SINR " + decibels(received.worst_sinr_db) + " dB)";
      } else {
        ack_fate.crc_escaped = received.bit_errors > 0;
        ack_fate.payload = received.fields.payload;
      }
      if (!observers_.empty()) {
        AirRecord seen = observed(reply, ack_id, ack_start, power, &received, ack_fate.reception);
        seen.kind = AirRecord::Kind::acknowledgement;
        seen.answers = answers;
        for (AirObserver* observer : observers_) observer->transmission_ended(seen);
      }
      if (ack_outcome) ack_outcome(ack_fate);
    });
  }
  if (!observers_.empty()) {
    const AirRecord seen =
        observed(packet, id, start, power_dbm, have_frame ? &frame : nullptr, fate.hearing.reception);
    for (AirObserver* observer : observers_) observer->transmission_ended(seen);
  }
  if (outcome) outcome(fate);
}

AirRecord Air::observed(const AirPacket& packet, std::uint64_t id, SimTime start, double power_dbm,
                        const ReceivedFrame* frame, Reception reception) const {
  AirRecord seen;
  seen.number = id;
  seen.start = start;
  seen.end = scheduler_.now();
  seen.source = packet.sender;
  seen.packet = &packet;
  seen.frame = frame;
  seen.centre_mhz = kBandStartMhz + packet.channel;
  seen.width_mhz = packet.rate == DataRate::mbps2 ? 2.0 : 1.0;
  seen.power_dbm = power_dbm;
  seen.reception = reception;
  return seen;
}

Transmitter& Air::add_transmitter(TransmitterConfig config) {
  transmitters_.push_back(std::make_unique<Transmitter>(*this, std::move(config)));
  return *transmitters_.back();
}

Interferer& Air::add_interferer(InterfererConfig config) {
  interferers_.push_back(std::make_unique<Interferer>(*this, std::move(config)));
  return *interferers_.back();
}

void Air::print_summary(std::ostream& out) const {
  if (transmitters_.empty() && interferers_.empty()) return;
  // One header with the seed and the [air] settings in force, then one line per transmitter and
  // per interferer.
  out << "transmitters: seed " << settings_.seed << ", capture_db "
      << (settings_.capture_db ? decibels(*settings_.capture_db)
                               : std::string("by data rate (datasheet C/I)"))
      << ", path_loss_exponent " << settings_.path_loss_exponent << ", reference_loss_db "
      << settings_.reference_loss_db << ", shadowing_db " << settings_.shadowing_db << '\n';
  for (const auto& transmitter : transmitters_) transmitter->print_summary(out);
  for (const auto& interferer : interferers_) interferer->print_summary(out);
}

}  // namespace corvane::sim::radio
