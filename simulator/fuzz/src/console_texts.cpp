#include "corvane/sim/fuzz/console_texts.hpp"

#include <array>
#include <algorithm>
#include <cstdio>

namespace corvane::sim::fuzz {

namespace {

constexpr std::string_view kFixedTexts[] = {kOnLineText, kNotRespondingText, kIdleText};
constexpr unsigned kMaxLength = 32;
constexpr unsigned kNoPipe = 255;

// Walks a report line field by field. Running out of input mid-way is fine for an incomplete line
// as long as what came so far can still be completed.
class ReportParser {
 public:
  ReportParser(std::string_view line, bool complete) : rest_(line), complete_(complete) {}

  // nullopt: the line is (or can become) a report line.
  std::optional<std::string> run() {
    if (!literal(kReportHead)) return fail("not a firmware text");
    if (ended_) return std::nullopt;
    const auto pipe = number("pipe", [](unsigned v) { return v <= 5 || v == kNoPipe; });
    if (!pipe) return error_;
    if (ended_) return std::nullopt;
    if (!literal(kReportLength)) return fail("report line: bad text after the pipe number");
    if (ended_) return std::nullopt;
    const auto length = number("length", [](unsigned v) { return v <= kMaxLength; });
    if (!length) return error_;
    if (ended_) return std::nullopt;
    if (*pipe == kNoPipe && *length != 0) return fail("report line: pipe 255 (no valid pipe) with a length");
    if (!literal(kReportBytes)) return fail("report line: bad text after the length");
    if (ended_) return std::nullopt;
    for (unsigned i = 0; i < 2 * *length; ++i) {
      if (rest_.empty()) {
        if (complete_) return fail("report line: fewer hexadecimal pairs than the length");
        return std::nullopt;
      }
      const char c = rest_.front();
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
        return fail("report line: " + std::to_string(i / 2) + " hexadecimal pairs where the length says " +
                    std::to_string(*length));
      }
      rest_.remove_prefix(1);
    }
    if (!literal(kReportEnd)) return fail("report line: more payload than the length, or a bad line end");
    if (ended_) return std::nullopt;
    if (!rest_.empty()) return fail("report line: bytes after the line end");
    return std::nullopt;
  }

 private:
  std::optional<std::string> fail(std::string why) { return why; }

  // Consumes `text`; false on a mismatch. Input ending inside it sets ended_ (fine if incomplete).
  bool literal(std::string_view text) {
    const std::size_t n = std::min(text.size(), rest_.size());
    if (rest_.substr(0, n) != text.substr(0, n)) return false;
    rest_.remove_prefix(n);
    if (n < text.size()) {
      if (complete_) return false;
      ended_ = true;
    }
    return true;
  }

  // A decimal number without leading zeros that `valid` accepts.
  template <typename Valid>
  std::optional<unsigned> number(const char* what, Valid valid) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(rest_[digits] - '0');
      ++digits;
    }
    const std::string shown(rest_.substr(0, digits));
    const bool at_end = digits == rest_.size();
    rest_.remove_prefix(digits);
    if (digits == 0) {
      if (at_end && !complete_) {
        ended_ = true;
        return 0;
      }
      error_.emplace("report line: no ").append(what);
      return std::nullopt;
    }
    if (digits > 1 && shown.front() == '0') {
      refuse(what, shown, "has a leading zero");
      return std::nullopt;
    }
    if (at_end && !complete_) {
      // More digits may follow: fine while some valid number starts so (25 may become 255).
      ended_ = true;
      for (unsigned v = 0; v <= 999; ++v) {
        if (valid(v) && std::to_string(v).starts_with(shown)) return value;
      }
      refuse(what, shown, "is out of range");
      return std::nullopt;
    }
    if (!valid(value)) {
      refuse(what, shown, "is out of range");
      return std::nullopt;
    }
    return value;
  }

  // Built by appending: GCC 12 warns falsely (-Warray-bounds) about a chain of std::string + text.
  void refuse(const char* what, std::string_view shown, std::string_view why) {
    error_.emplace("report line: ").append(what).append(" ").append(shown).append(" ").append(why);
  }

  std::string_view rest_;
  bool complete_;
  bool ended_ = false;
  std::optional<std::string> error_;
};

}  // namespace

std::optional<std::string> judge_console_line(std::string_view line, bool complete) {
  for (std::string_view text : kFixedTexts) {
    if (complete ? line == text : text.starts_with(line)) return std::nullopt;
  }
  return ReportParser(line, complete).run();
}

std::optional<std::string> ConsoleChecker::put(std::uint8_t byte) {
  line_.push_back(static_cast<char>(byte));
  if (byte != '\n') {
    // A line that can become no text is a violation already; no need to wait for its end (a
    // runaway line without a line feed would never end).
    if (auto why = judge_console_line(line_, false)) return *why + ": \"" + printable(line_) + "\"";
    return std::nullopt;
  }
  ++lines_;
  auto why = judge_console_line(line_, true);
  std::optional<std::string> result;
  if (why) result = *why + ": \"" + printable(line_) + "\"";
  line_.clear();
  return result;
}

std::optional<std::string> ConsoleChecker::finish() const {
  if (auto why = judge_console_line(line_, false)) return *why + ": \"" + printable(line_) + "\"";
  return std::nullopt;
}

void ConsoleChecker::clear() {
  line_.clear();
  lines_ = 0;
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\\' || byte == '"') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02X", byte);
      out += hex.data();
    }
  }
  return out;
}

}  // namespace corvane::sim::fuzz
