#include "corvane/sim/diagnostics.hpp"

#include <cstdio>

namespace corvane::sim {

std::string_view Diagnostics::name(TraceCategory category) {
  switch (category) {
    case TraceCategory::spi:
      return "spi";
    case TraceCategory::pins:
      return "pins";
    case TraceCategory::irq:
      return "irq";
    case TraceCategory::clock:
      return "clock";
    case TraceCategory::radio:
      return "radio";
  }
  return "?";
}

void Diagnostics::emit(std::string_view tag, std::string_view message) {
  if (sink_ == nullptr) return;
  char stamp[32];
  const double us = now_ ? static_cast<double>(now_()) / static_cast<double>(kMicrosecond) : 0.0;
  std::snprintf(stamp, sizeof stamp, "[%14.3f us] ", us);
  *sink_ << stamp << tag << ": " << message << '\n';
}

void Diagnostics::trace(TraceCategory category, std::string_view message) {
  if (enabled(category)) emit(name(category), message);
}

void Diagnostics::warn(std::string_view message) {
  ++warnings_;
  emit("warning", message);
}

void Diagnostics::fatal(std::string what, std::uint32_t address) {
  if (fatal_) return;
  fatal_ = Fatal{std::move(what), address, pc()};
}

}  // namespace corvane::sim
