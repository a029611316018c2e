#include "corvane/sim/diagnostics.hpp"

#include "corvane/sim/time_format.hpp"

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
  *sink_ << time_stamp(now_ ? now_() : 0) << tag << ": " << message << '\n';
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
