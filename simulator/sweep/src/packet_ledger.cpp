/*
 * Matches what happened to numbered packets on the air with what the console printed about them.
 * packet_ended keeps, per transmitter tag and packet number, the best outcome among the packet's
 * attempts and the start of the first one. console_byte gathers characters into a line, and
 * line_ended decodes the hex payload of a report line and looks up the same entry through find. A
 * line counts as a print only if its packet is already recorded as delivered, so an air event must
 * arrive before the console line that reports it. fates and total turn the entries into counts.
 */
#include "corvane/sim/sweep/packet_ledger.hpp"

#include <string_view>

namespace corvane::sim::sweep {
namespace {

// How far a reception got, from nothing to the RX FIFO: a packet's fate is its best attempt's.
std::uint8_t rank(radio::Reception reception) {
  switch (reception) {
    case radio::Reception::not_received:
      return 0;
    case radio::Reception::collided:
      return 1;
    case radio::Reception::noise:
      return 2;
    case radio::Reception::fifo_full:
      return 3;
    case radio::Reception::duplicate:
      return 4;
    case radio::Reception::delivered:
      return 5;
  }
  return 0;
}
// Entry::best holds 1 + rank, which leaves 0 free to mean that no attempt was seen. Delivered is
// therefore 6, and this must change along with rank.
constexpr std::uint8_t kDelivered = 1 + 5;

// The report line's prefix ("Message reçu sur le data pipe #"), up to the non-ASCII letter.
constexpr std::string_view kReportPrefix = "Message re";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads big-endian: the bytes 00 00 01 2C give 300. The caller must have checked that at + bytes
// lies within the payload.
std::uint32_t number_at(const std::vector<std::uint8_t>& payload, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | payload[at + i];
  return value;
}

}  // namespace

// packets_ is sized from the member names_, because the parameter has been moved from by then;
// this relies on names_ being declared before packets_.
PacketLedger::PacketLedger(std::vector<std::string> names, unsigned payload_length)
    : names_(std::move(names)), payload_length_(payload_length), packets_(names_.size()) {}

void PacketLedger::packet_ended(const radio::AirPacket& packet, SimTime start, radio::Reception reception) {
  if (packet.payload.size() != payload_length_ || payload_length_ < 6) return;
  const std::uint32_t tag = number_at(packet.payload, 0, 2);
  if (tag >= names_.size() || packet.sender != names_[tag]) return;  // a base scenario's transmitter
  const std::uint32_t number = number_at(packet.payload, 2, 4);
  std::vector<Entry>& entries = packets_[tag];
  if (number >= entries.size()) entries.resize(number + 1);
  Entry& entry = entries[number];
  const auto reached = static_cast<std::uint8_t>(1 + rank(reception));
  // Later attempts of the same packet leave first_bit alone, so a latency includes the time spent
  // on retransmissions.
  if (entry.best == 0) entry.first_bit = start;
  if (reached > entry.best) entry.best = reached;
}

void PacketLedger::console_byte(std::uint8_t byte, SimTime end) {
  if (byte == '\n') {
    line_ended(end);
    line_.clear();
    return;
  }
  // Characters past 256 are dropped until the next line end, which bounds the memory a console
  // without line ends can take.
  if (line_.size() < 256) line_.push_back(static_cast<char>(byte));
}

PacketLedger::Entry* PacketLedger::find(const std::vector<std::uint8_t>& payload) {
  if (payload.size() != payload_length_ || payload_length_ < 6) return nullptr;
  const std::uint32_t tag = number_at(payload, 0, 2);
  const std::uint32_t number = number_at(payload, 2, 4);
  if (tag >= packets_.size() || number >= packets_[tag].size()) return nullptr;
  // The rest of the payload must be the packet's own: a corrupted payload whose CRC still
  // matched is not the packet it seems to name.
  for (std::size_t i = 6; i < payload.size(); ++i) {
    // Byte i carries the low 8 bits of number + i: for packet 300, byte 6 is 306 mod 256 = 50.
    if (payload[i] != static_cast<std::uint8_t>(number + i)) return nullptr;
  }
  Entry& entry = packets_[tag][number];
  return entry.best == kDelivered ? &entry : nullptr;
}

void PacketLedger::line_ended(SimTime end) {
  if (!std::string_view(line_).starts_with(kReportPrefix)) return;
  ++report_lines_;
  // "...octets:>HEX<\r": the payload between the markers.
  const auto open = line_.find(":>");
  const auto close = line_.rfind('<');
  std::vector<std::uint8_t> payload;
  bool well_formed =
      open != std::string::npos && close != std::string::npos && close > open && (close - open - 2) % 2 == 0;
  // If ":>" was not found, open + 2 has wrapped around, but well_formed is then false and the line
  // is not indexed. The even digit count keeps i + 1 below close.
  for (std::size_t i = open + 2; well_formed && i < close; i += 2) {
    const int high = hex_digit(line_[i]), low = hex_digit(line_[i + 1]);
    if (high < 0 || low < 0) {
      well_formed = false;
      break;
    }
    payload.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  Entry* found = well_formed ? find(payload) : nullptr;
  if (found == nullptr) {
    ++other_lines_;
    return;
  }
  Entry& entry = *found;
  if (entry.printed) {
    ++repeat_lines_;
    return;
  }
  entry.printed = true;
  latencies_.push_back(end - entry.first_bit);
}

PacketFates PacketLedger::fates(unsigned transmitter) const {
  PacketFates f;
  for (const Entry& entry : packets_[transmitter]) {
    // Growing the vector in packet_ended can leave gaps for numbers not seen; best is 0 there and
    // they count as nothing.
    if (entry.best == 0) continue;
    ++f.observed;
    switch (entry.best - 1) {
      case 0:
        ++f.lost_unheard;
        break;
      case 1:
        ++f.lost_collided;
        break;
      case 2:
        ++f.lost_noise;
        break;
      case 3:
        ++f.lost_fifo_full;
        break;
      case 4:
        ++f.lost_duplicate;
        break;
      default:
        ++f.delivered;
        if (entry.printed) ++f.printed;
        break;
    }
  }
  return f;
}

PacketFates PacketLedger::total() const {
  PacketFates sum;
  for (unsigned t = 0; t < packets_.size(); ++t) {
    const PacketFates f = fates(t);
    sum.observed += f.observed;
    sum.delivered += f.delivered;
    sum.printed += f.printed;
    sum.lost_duplicate += f.lost_duplicate;
    sum.lost_fifo_full += f.lost_fifo_full;
    sum.lost_noise += f.lost_noise;
    sum.lost_collided += f.lost_collided;
    sum.lost_unheard += f.lost_unheard;
  }
  return sum;
}

}  // namespace corvane::sim::sweep
