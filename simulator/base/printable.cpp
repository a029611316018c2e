#include "corvane/sim/printable.hpp"

#include <cstdio>

namespace corvane::sim {

namespace {

// The length of the well-formed UTF-8 sequence at `text[at]` that is printable text (not a C1
// control, U+0080-U+009F), or 0.
std::size_t printable_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  if (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) return 0;  // C1: 0x9B is CSI
  return length;
}

}  // namespace

std::string printable_name(std::string_view name) {
  const std::string_view kept = name.substr(0, kPrintableNameLimit);
  std::string out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size();) {
    const auto c = static_cast<unsigned char>(kept[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t text = c >= 0x80 ? printable_utf8(kept, i) : 0; text != 0) {
      out.append(kept.substr(i, text));
      i += text;
    } else {
      char cell[8];
      std::snprintf(cell, sizeof cell, "\\x%02X", c);
      out += cell;
      ++i;
    }
  }
  if (name.size() > kept.size()) out += "... (" + std::to_string(name.size()) + " bytes)";
  return out;
}

}  // namespace corvane::sim
