#include "corvane/sim/printable.hpp"

#include <cstdint>
#include <cstdio>

namespace corvane::sim {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  const std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

namespace {

// The length of the UTF-8 sequence at `text[at]` when it is printable text (not a C1 control,
// U+0080-U+009F: 0x9B alone or as C2 9B is CSI), else 0.
std::size_t printable_utf8(std::string_view text, std::size_t at) {
  const std::size_t length = utf8_sequence_length(text, at);
  const bool c1_control = length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                          static_cast<unsigned char>(text[at + 1]) < 0xA0;
  return c1_control ? 0 : length;
}

struct EscapeStyle {
  bool named_line_controls;  // \r, \n and \t by name rather than as \xNN
  bool escape_backslash;     // so that an escape in the output is always one the escaping wrote
};

std::string escaped(std::string_view text, EscapeStyle style) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F && !(style.escape_backslash && byte == '\\')) {
      out.push_back(static_cast<char>(byte));
      ++at;
      continue;
    }
    if (const std::size_t length = byte >= 0x80 ? printable_utf8(text, at) : 0; length > 0) {
      out.append(text.substr(at, length));
      at += length;
      continue;
    }
    if (style.named_line_controls && byte == '\r') {
      out += "\\r";
    } else if (style.named_line_controls && byte == '\n') {
      out += "\\n";
    } else if (style.named_line_controls && byte == '\t') {
      out += "\\t";
    } else {
      char cell[5];
      std::snprintf(cell, sizeof cell, "\\x%02X", byte);
      out += cell;
    }
    ++at;
  }
  return out;
}

}  // namespace

std::string printable_text(std::string_view text) {
  return escaped(text, EscapeStyle{.named_line_controls = true, .escape_backslash = false});
}

std::string printable_name(std::string_view name) {
  const std::string_view kept = name.substr(0, kPrintableNameLimit);
  std::string out = escaped(kept, EscapeStyle{.named_line_controls = false, .escape_backslash = true});
  if (name.size() > kept.size()) out += "... (" + std::to_string(name.size()) + " bytes)";
  return out;
}

}  // namespace corvane::sim
