/*
 * Turns transmissions into records of a pcap capture: a fixed header with big-endian numbers,
 * then, for packets and acknowledgements, the frame's bits packed without gaps. capture_record
 * builds the bytes and touches no file; write stamps them with the transmission's start and hands
 * them to libpcap. The dumper pointer doubles as the open flag: once close has run it is null, and
 * write and flush do nothing.
 */
#include "corvane/sim/views/air_capture_file.hpp"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "corvane/sim/views/view_file_error.hpp"

namespace corvane::sim::views {
namespace {

constexpr unsigned kSnapLength = 256;  // the longest record is the header and 47 bytes of bits

// Appends bits to the vector, highest first, starting a fresh zero byte whenever the last is full,
// so the header already there stays as it is and unused low bits of the last byte are 0. Writing 5
// in 3 bits gives 0xA0.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      if (used_ % 8 == 0) out_.push_back(0);
      if (((value >> i) & 1u) != 0) out_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
      ++used_;
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
  unsigned used_ = 0;
};

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value >> 8);
  out[at + 1] = static_cast<std::uint8_t>(value);
}

void put64(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value) {
  for (unsigned i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

// Tenths of a unit in 16 bits: 2450.5 becomes 24505, negative values become 0, and anything above
// 6553.5 stays at 65535 instead of wrapping.
std::uint16_t tenths(double value) {
  return static_cast<std::uint16_t>(std::clamp(std::lround(value * 10), 0L, 65535L));
}

std::uint8_t rate_code(const AirTransmission& t) {
  if (!t.rate) return 255;
  switch (*t.rate) {
    case radio::DataRate::kbps250:
      return 0;
    case radio::DataRate::mbps1:
      return 1;
    case radio::DataRate::mbps2:
      return 2;
  }
  return 255;
}

}  // namespace

std::vector<std::uint8_t> capture_record(const AirTransmission& t) {
  using Kind = radio::AirRecord::Kind;
  std::vector<std::uint8_t> record(kCaptureHeaderBytes, 0);
  record[0] = kCaptureFormatVersion;
  record[1] = kCaptureHeaderBytes;
  record[2] = t.kind == Kind::packet ? 0 : t.kind == Kind::acknowledgement ? 1 : 2;
  record[3] = t.channel;
  record[4] = rate_code(t);
  record[5] = static_cast<std::uint8_t>(t.address_bytes);
  record[6] = static_cast<std::uint8_t>(t.crc_bytes);
  // Whole dBm as a signed byte in two's complement: -6 is stored as 0xFA. The clamp comes before
  // the narrowing, so an extreme value saturates.
  record[7] = static_cast<std::uint8_t>(
      static_cast<std::int8_t>(std::clamp(std::lround(t.transmit_dbm), -128L, 127L)));
  put16(record, 8,
        static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::clamp(std::lround(t.power_dbm * 100), -32768L, 32767L))));
  // The enumerator's position in AirOutcome goes into the file, so reordering that enum changes
  // what a capture says.
  record[10] = static_cast<std::uint8_t>(t.outcome);
  record[11] = static_cast<std::uint8_t>(std::min(t.attempt, 255u));
  put16(record, 12,
        t.kind == Kind::acknowledgement
            ? kReceiverSource
            : static_cast<std::uint16_t>(t.source_index.value_or(kReceiverSource)));
  put16(record, 14, static_cast<std::uint16_t>(std::min(t.bit_errors, 65535u)));
  put64(record, 16, t.number);
  put64(record, 24, t.interferer);
  put16(record, 32, tenths(t.centre_mhz));
  put16(record, 34, tenths(t.width_mhz));
  if (t.kind == Kind::burst) return record;
  const radio::FrameFields& f = t.fields;
  // A 5-byte address, 1 payload byte and a 2-byte CRC make 40+6+2+1+8+16 = 73 bits: 10 bytes, the
  // last with 7 padding bits.
  BitWriter bits(record);
  bits.put(f.address, 8 * t.address_bytes);
  bits.put(f.length_field & 0x3Fu, 6);
  bits.put(f.packet_id & 0x3u, 2);
  bits.put(f.no_ack ? 1 : 0, 1);
  for (const std::uint8_t byte : f.payload) bits.put(byte, 8);
  bits.put(f.crc, 8 * t.crc_bytes);
  return record;
}

AirCaptureFile::AirCaptureFile(const std::string& path) : path_(path) {
  handle_ = pcap_open_dead_with_tstamp_precision(kLinkTypeUser0, kSnapLength, PCAP_TSTAMP_PRECISION_NANO);
  if (handle_ == nullptr) throw ViewFileError("--pcap: libpcap cannot make a capture handle");
  dumper_ = pcap_dump_open(handle_, path.c_str());
  if (dumper_ == nullptr) {
    // The error text lives inside the handle, so it is copied before pcap_close frees it.
    const std::string why = pcap_geterr(handle_);
    pcap_close(handle_);
    handle_ = nullptr;
    throw ViewFileError("--pcap: cannot write " + path + ": " + why);
  }
}

AirCaptureFile::~AirCaptureFile() {
  std::string ignored;
  close(ignored);
}

void AirCaptureFile::write(const AirTransmission& t) {
  if (dumper_ == nullptr) return;
  const std::vector<std::uint8_t> record = capture_record(t);
  pcap_pkthdr header{};
  // With nanosecond precision the microseconds field holds nanoseconds.
  header.ts.tv_sec = static_cast<time_t>(t.start / kSecond);
  // Simulated time finer than a nanosecond is cut off: a start at 1.5 µs is stored as 1500.
  header.ts.tv_usec = static_cast<suseconds_t>((t.start % kSecond) / kNanosecond);
  header.caplen = header.len = static_cast<bpf_u_int32>(record.size());
  pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, record.data());
}

void AirCaptureFile::flush() {
  if (dumper_ != nullptr) pcap_dump_flush(dumper_);
}

bool AirCaptureFile::close(std::string& error) {
  if (dumper_ == nullptr) return true;
  // pcap_dump returns no status, so earlier write errors are read from the stream here, before
  // pcap_dump_close takes the stream away.
  bool ok = pcap_dump_flush(dumper_) == 0 && std::ferror(pcap_dump_file(dumper_)) == 0;
  pcap_dump_close(dumper_);
  pcap_close(handle_);
  dumper_ = nullptr;
  handle_ = nullptr;
  if (!ok) error = "--pcap: writing " + path_ + " failed";
  return ok;
}

}  // namespace corvane::sim::views
