#include "corvane/sim/duration.hpp"

#include <cctype>
#include <limits>

namespace corvane::sim {

std::optional<SimTime> parse_duration(std::string_view text) {
  struct Unit {
    std::string_view suffix;
    SimTime scale;
  };
  // Longest suffixes first, so that "ms" is not read as "s".
  static constexpr Unit kUnits[] = {
      {"ms", kMillisecond}, {"us", kMicrosecond}, {"ns", kNanosecond}, {"s", kSecond}};
  for (const Unit& unit : kUnits) {
    if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix)) continue;
    const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
    const auto dot = number.find('.');
    const std::string_view whole = number.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : number.substr(dot + 1);
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
    constexpr SimTime kMax = std::numeric_limits<SimTime>::max();
    SimTime value = 0;
    for (char c : whole) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
      const SimTime digit = static_cast<SimTime>(c - '0');
      if (value > (kMax / unit.scale - digit) / 10) return std::nullopt;  // overflow
      value = value * 10 + digit;
    }
    SimTime result = value * unit.scale;
    SimTime place = unit.scale;
    for (char c : fraction) {
      if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
      place /= 10;
      const SimTime digit = static_cast<SimTime>(c - '0');
      if (place == 0 && digit != 0) return std::nullopt;       // finer than a picosecond
      if (result > kMax - digit * place) return std::nullopt;  // overflow
      result += digit * place;
    }
    return result;
  }
  return std::nullopt;
}

}  // namespace corvane::sim
