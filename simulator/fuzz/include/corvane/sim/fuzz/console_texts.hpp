// The texts the receiver firmware may print, as a checker for its console: the bring-up line (on-line
// or not responding), the idle line "Wait for message \n", and the report line
//   Message reçu sur le data pipe #P de L octets:>HEX<\r\n
// with P 0-5 (or 255 with L 0: no valid pipe), L 0-32 in decimal without leading zeros, and exactly
// L upper-case hexadecimal pairs. Anything else on the console means the firmware went wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::sim::fuzz {

// The firmware's texts, byte for byte as Core/Src prints them (the tests hold the firmware's output
// against these, so this is the one copy).
inline constexpr std::string_view kOnLineText = "The transceiver nRF24L01 is on-line.\r\n";
inline constexpr std::string_view kNotRespondingText = "The transceiver nRF24L01 is not responding.\r\n";
inline constexpr std::string_view kIdleText = "Wait for message \n";
// A report line: kReportHead, the pipe, kReportLength, the length, kReportBytes, the bytes in hex,
// kReportEnd.
inline constexpr std::string_view kReportHead = "Message re\xC3\xA7u sur le data pipe #";
inline constexpr std::string_view kReportLength = " de ";
inline constexpr std::string_view kReportBytes = " octets:>";
inline constexpr std::string_view kReportEnd = "<\r\n";

// Why `line` is not a firmware text, or nullopt when it is one. A `complete` line ends with its
// '\n'; an incomplete one (the console when the run stopped) passes if it can still become a text.
std::optional<std::string> judge_console_line(std::string_view line, bool complete);

// Splits the console into lines as the bytes come and judges each one.
class ConsoleChecker {
 public:
  // The first violation, once the byte completes a bad line (or starts one that can become no text).
  std::optional<std::string> put(std::uint8_t byte);
  // The unfinished last line, judged as a start of a text.
  std::optional<std::string> finish() const;
  std::uint64_t lines_checked() const { return lines_; }
  void clear();

 private:
  std::string line_;
  std::uint64_t lines_ = 0;
};

// `text` with every byte outside printable ASCII written as \xNN (\r, \n as such), for one-line reports.
std::string printable(std::string_view text);

}  // namespace corvane::sim::fuzz
