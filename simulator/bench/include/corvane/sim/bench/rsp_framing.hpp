// The GDB remote serial protocol's framing: `$data#cs` packets with a two-digit checksum,
// `+`/`-` acknowledgements, the interrupt byte 0x03, and `}` escapes in binary data. Incoming
// bytes are fed in as they arrive from the socket; packets longer than kMaxPacket are cut off and
// reported as malformed, so a hostile client cannot make the simulator grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim::rsp {

inline constexpr std::size_t kMaxPacket = 0x4000;  // the PacketSize qSupported announces

struct Incoming {
  enum class Kind { packet, malformed, interrupt, ack, nack };
  Kind kind;
  std::string data;  // the packet's data, escapes still in place (binary packets decode them)
};

class Deframer {
 public:
  // Consumes `bytes` and appends what they complete to `out`.
  void feed(std::string_view bytes, std::vector<Incoming>& out);

 private:
  enum class State { idle, data, checksum1, checksum2 };
  State state_ = State::idle;
  std::string data_;
  bool overflow_ = false;
  std::uint8_t sum_ = 0;
  int checksum_ = 0;
};

// `$data#cs` for `data` (already escaped where needed).
std::string frame(std::string_view data);
// Escapes '#', '$', '}' and '*' for binary replies (qXfer).
std::string escape_binary(std::string_view data);
// Undoes `}` escapes; nullopt when the data ends inside an escape.
std::optional<std::string> unescape_binary(std::string_view data);

std::string to_hex(const void* bytes, std::size_t size);
std::string to_hex(std::string_view bytes);
// nullopt unless `text` is an even number of hexadecimal digits.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);
// A hexadecimal number of at most 16 digits; nullopt for anything else.
std::optional<std::uint64_t> parse_number(std::string_view text);

}  // namespace corvane::sim::rsp
