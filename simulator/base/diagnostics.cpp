#include "corvane/sim/diagnostics.hpp"

#include <cstdio>

#include "corvane/sim/hex.hpp"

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
    case TraceCategory::mmio:
      return "mmio";
  }
  return "?";
}

std::string_view Diagnostics::name(ReportKind kind) {
  switch (kind) {
    case ReportKind::misuse:
      return "warning";
    case ReportKind::not_modelled:
      return "not modelled";
    case ReportKind::info:
      return "info";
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

void Diagnostics::report(ReportKind kind, std::string_view subject, std::string_view message,
                         std::source_location where) {
  const std::size_t k = index(kind);
  ++counts_[k];
  std::string source(subject);
  source += '@';
  source += where.file_name();
  source += ':';
  source += std::to_string(where.line());
  if (by_source_[source]++ > 0 || ++sources_[k] > kPrintedSourcesPerKind) {
    ++unprinted_[k];
    return;
  }
  std::string line(subject);
  if (!line.empty()) line += ": ";
  line += message;
  if (const std::uint32_t at = pc(); at != 0) {
    line += " (pc " + hex(at, 8, HexLetters::lower);
    if (namer_) {
      const std::string function = namer_(at);
      if (!function.empty()) line += ", in " + function;
    }
    line += ')';
  }
  emit(name(kind), line);
}

void Diagnostics::summarize() {
  for (const ReportKind kind : {ReportKind::misuse, ReportKind::not_modelled, ReportKind::info}) {
    const unsigned hidden = unprinted(kind);
    if (hidden == 0) continue;
    emit(name(kind), std::to_string(hidden) + " more reports not shown (" + std::to_string(count(kind)) +
                         " in all from " + std::to_string(sources_[index(kind)]) + " sources)");
  }
}

void Diagnostics::forget_sources() {
  by_source_.clear();
  sources_.fill(0);
}

void Diagnostics::fatal(std::string what, std::uint32_t address) {
  if (fatal_) return;
  fatal_ = Fatal{std::move(what), address, pc()};
}

}  // namespace corvane::sim
