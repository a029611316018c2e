// The air as a capture file Wireshark opens: libpcap's format with nanosecond time stamps (the
// first bit of each transmission, in simulated time) and link type LINKTYPE_USER0 (147), whose
// records are our own header followed by the packet's bits as they went over the air.
//
// The header, big-endian, 36 bytes (the README has the same table):
//   0  u8   format version (1)             1  u8   header length (36)
//   2  u8   kind: 0 data packet, 1 acknowledgement, 2 interferer burst
//   3  u8   channel (a burst: the channel under its centre)
//   4  u8   data rate: 0 250 kbit/s, 1 1 Mbit/s, 2 2 Mbit/s, 255 a burst
//   5  u8   address width, bytes            6  u8   CRC length, bytes (a burst: both 0)
//   7  i8   transmit power, dBm
//   8  i16  received power at the receiver (an acknowledgement: at its transmitter), 1/100 dBm
//   10 u8   outcome (AirOutcome: 0 heard, 1 collided, 2 noise, 3 CRC failed, 4 address not ours,
//           5 duplicate, 6 FIFO full, 7 not received, 8 none)
//   11 u8   attempt: which send of its packet (from 1; 0 when not a data packet)
//   12 u16  source: the transmitter's index in the scenario, the interferer's for a burst,
//           0xFFFF for the receiver's acknowledgement
//   14 u16  bit errors in what arrived
//   16 u64  this transmission's number on the air
//   24 u64  the number of the strongest transmission that interfered with it (0: none)
//   32 u16  centre frequency, 1/10 MHz     34 u16  occupied width, 1/10 MHz
// then the bits after the preamble, most significant first, as they arrived where the receiver
// decoded them (else as sent): address, the 9-bit packet control field (6-bit payload length,
// 2-bit PID, NO_ACK), payload, CRC; zero bits pad the last byte. A burst has none.
//
// Records are written as the run goes and flushed after each slice; close() leaves a whole file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/sim/views/air_log.hpp"

struct pcap;
struct pcap_dumper;

namespace corvane::sim::views {

inline constexpr int kLinkTypeUser0 = 147;
inline constexpr std::uint8_t kCaptureFormatVersion = 1;
inline constexpr std::size_t kCaptureHeaderBytes = 36;
inline constexpr std::uint16_t kReceiverSource = 0xFFFF;

// The record of `transmission`: header and bits.
std::vector<std::uint8_t> capture_record(const AirTransmission& transmission);

class AirCaptureFile {
 public:
  // Throws ViewFileError when `path` cannot be written.
  explicit AirCaptureFile(const std::string& path);
  ~AirCaptureFile();
  AirCaptureFile(const AirCaptureFile&) = delete;
  AirCaptureFile& operator=(const AirCaptureFile&) = delete;

  void write(const AirTransmission& transmission);
  void flush();
  // False (and `error`) when a write failed.
  bool close(std::string& error);

 private:
  std::string path_;
  pcap* handle_ = nullptr;
  pcap_dumper* dumper_ = nullptr;
};

}  // namespace corvane::sim::views
