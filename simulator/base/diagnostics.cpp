#include "corvane/sim/diagnostics.hpp"

#include "corvane/sim/trace_categories.hpp"

#include "corvane/sim/time_format.hpp"

#include "corvane/sim/hex.hpp"

namespace corvane::sim {

std::string_view Diagnostics::name(TraceCategory category) {
  const auto index = static_cast<std::size_t>(category);
  return index < kTraceCategories.size() ? kTraceCategories[index].name : "?";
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
  *sink_ << time_stamp(now_ ? now_() : 0) << label_ << tag << ": " << message << '\n';
}

void Diagnostics::trace(TraceCategory category, std::string_view message) {
  if (enabled(category)) emit(name(category), message);
}

void Diagnostics::report(ReportKind kind, std::string_view subject, std::string_view message,
                         const char* file, unsigned line) {
  const std::size_t k = index(kind);
  ++counts_[k];
  std::string source(subject);
  source += '@';
  source += file;
  source += ':';
  source += std::to_string(line);
  if (by_source_[source]++ > 0 || ++sources_[k] > kPrintedSourcesPerKind) {
    ++unprinted_[k];
    return;
  }
  std::string text(subject);
  if (!text.empty()) text += ": ";
  text += message;
  if (const std::uint32_t at = pc(); at != 0) {
    text += " (pc " + hex(at, 8, HexLetters::lower);
    if (namer_) {
      const std::string function = namer_(at);
      if (!function.empty()) text += ", in " + function;
    }
    text += ')';
  }
  emit(name(kind), text);
}

bool Diagnostics::count_repeat(ReportKind kind, const SourceKey& key) {
  if (known_keys_.empty()) return false;
  const auto found = known_keys_.find(key);
  if (found == known_keys_.end() || found->second != kind) return false;
  ++counts_[index(kind)];
  ++unprinted_[index(kind)];
  return true;
}

void Diagnostics::report(ReportKind kind, const SourceKey& key, std::string_view subject,
                         std::string_view message) {
  report(kind, subject, message, key.file, key.line);
  known_keys_.emplace(key, kind);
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
  known_keys_.clear();
  sources_.fill(0);
}

void Diagnostics::fatal(std::string what, std::uint32_t address) {
  if (fatal_) return;
  fatal_ = Fatal{std::move(what), address, pc()};
}

}  // namespace corvane::sim
