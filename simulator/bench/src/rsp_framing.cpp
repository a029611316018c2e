#include "corvane/sim/bench/rsp_framing.hpp"

namespace corvane::sim::rsp {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

void Deframer::feed(std::string_view bytes, std::vector<Incoming>& out) {
  for (const char c : bytes) {
    switch (state_) {
      case State::idle:
        if (c == '$') {
          state_ = State::data;
          data_.clear();
          overflow_ = false;
          sum_ = 0;
        } else if (c == '\x03') {
          out.push_back({Incoming::Kind::interrupt, {}});
        } else if (c == '+') {
          out.push_back({Incoming::Kind::ack, {}});
        } else if (c == '-') {
          out.push_back({Incoming::Kind::nack, {}});
        }
        break;  // anything else between packets is line noise
      case State::data:
        if (c == '#') {
          state_ = State::checksum1;
        } else if (c == '$') {
          // A new packet before the old one ended: the old one is lost.
          out.push_back({Incoming::Kind::malformed, {}});
          data_.clear();
          overflow_ = false;
          sum_ = 0;
        } else {
          sum_ = static_cast<std::uint8_t>(sum_ + static_cast<std::uint8_t>(c));
          if (data_.size() < kMaxPacket) {
            data_.push_back(c);
          } else {
            overflow_ = true;
          }
        }
        break;
      case State::checksum1:
        checksum_ = hex_digit(c);
        state_ = State::checksum2;
        break;
      case State::checksum2: {
        const int low = hex_digit(c);
        state_ = State::idle;
        const bool good = checksum_ >= 0 && low >= 0 && (checksum_ * 16 + low) == sum_;
        if (!good) {
          out.push_back({Incoming::Kind::nack, "checksum"});
        } else if (overflow_) {
          out.push_back({Incoming::Kind::malformed, {}});
        } else {
          out.push_back({Incoming::Kind::packet, std::move(data_)});
        }
        data_.clear();
        break;
      }
    }
  }
}

std::string frame(std::string_view data) {
  std::uint8_t sum = 0;
  for (char c : data) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
  std::string packet;
  packet.reserve(data.size() + 4);
  packet += '$';
  packet += data;
  packet += '#';
  packet += kDigits[sum >> 4];
  packet += kDigits[sum & 0xF];
  return packet;
}

std::string escape_binary(std::string_view data) {
  std::string escaped;
  escaped.reserve(data.size());
  for (char c : data) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      escaped += '}';
      escaped += static_cast<char>(c ^ 0x20);
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::optional<std::string> unescape_binary(std::string_view data) {
  std::string plain;
  plain.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '}') {
      if (++i == data.size()) return std::nullopt;
      plain += static_cast<char>(data[i] ^ 0x20);
    } else {
      plain += data[i];
    }
  }
  return plain;
}

std::string to_hex(const void* bytes, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::string text;
  text.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[p[i] >> 4];
    text += kDigits[p[i] & 0xF];
  }
  return text;
}

std::string to_hex(std::string_view bytes) { return to_hex(bytes.data(), bytes.size()); }

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_digit(text[2 * i]), low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace corvane::sim::rsp
