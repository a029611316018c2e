#include "run_report.hpp"

#include <nlohmann/json.hpp>

#include "corvane/sim/radio/transmitter.hpp"
#include "version.hpp"

namespace corvane::app {
namespace {

using nlohmann::ordered_json;

ordered_json time_json(sim::SimTime t) { return ordered_json{{"ps", t}, {"s", sim::to_seconds(t)}}; }

ordered_json pattern_json(const sim::ConsolePattern& pattern) {
  ordered_json out{{"kind", pattern.kind == sim::ConsolePattern::Kind::text ? "text" : "regex"},
                   {"pattern", pattern.pattern},
                   {"origin", pattern.origin}};
  if (pattern.within) out["within"] = time_json(*pattern.within);
  return out;
}

ordered_json warnings_json(const sim::Diagnostics* diagnostics) {
  ordered_json warnings{{"total", 0}};
  if (diagnostics == nullptr) return warnings;
  const sim::Diagnostics& d = *diagnostics;
  warnings["total"] = d.warning_count() + d.not_modelled_count();
  // Keys a script can use as they are: the kinds' identifiers, not their printed names.
  const std::pair<const char*, sim::ReportKind> kinds[] = {{"misuse", sim::ReportKind::misuse},
                                                           {"not_modelled", sim::ReportKind::not_modelled},
                                                           {"info", sim::ReportKind::info}};
  for (const auto& [key, kind] : kinds) {
    warnings[key] = {{"count", d.count(kind)}, {"not_shown", d.unprinted(kind)}};
  }
  return warnings;
}

}  // namespace

std::string report_json(const RunSummary& summary) {
  ordered_json report;
  report["simulator"] = {{"name", "corvane-sim"}, {"version", version()}, {"revision", revision()}};
  report["image"] = summary.image;
  report["exit"] = {{"code", summary.exit_code}, {"reason", summary.reason}};
  report["end"] = time_json(summary.end);

  ordered_json expectations = ordered_json::array();
  ordered_json console{{"bytes", 0}, {"lines", 0}, {"last_line", ""}};
  ordered_json fail = nullptr;
  if (summary.checks != nullptr) {
    const sim::ConsoleChecks& checks = *summary.checks;
    console = {{"bytes", checks.bytes()}, {"lines", checks.lines()}, {"last_line", checks.last_line()}};
    for (const auto& expectation : checks.expectations()) {
      ordered_json entry = pattern_json(expectation.pattern);
      entry["held"] = expectation.held_at.has_value();
      entry["at"] = expectation.held_at ? time_json(*expectation.held_at) : ordered_json(nullptr);
      expectations.push_back(std::move(entry));
    }
    if (const auto& hit = checks.fail_hit()) {
      fail = pattern_json(hit->pattern);
      fail["line"] = hit->line;
      fail["at"] = time_json(hit->when);
    }
  }
  report["console"] = std::move(console);
  report["expectations"] = std::move(expectations);
  report["fail"] = std::move(fail);
  report["fault"] = summary.fault ? ordered_json(*summary.fault) : ordered_json(nullptr);
  report["stuck"] = summary.stuck ? ordered_json(*summary.stuck) : ordered_json(nullptr);

  ordered_json transmitters = ordered_json::array();
  if (summary.air != nullptr) {
    const sim::radio::AirSettings& air = summary.air->settings();
    report["seed"] = air.seed;
    report["air"] = {{"capture_db", air.capture_db ? ordered_json(*air.capture_db) : ordered_json(nullptr)},
                     {"path_loss_exponent", air.path_loss_exponent},
                     {"reference_loss_db", air.reference_loss_db},
                     {"shadowing_db", air.shadowing_db}};
    for (const auto& transmitter : summary.air->transmitters()) {
      const sim::radio::TransmitterStats& stats = transmitter->stats();
      transmitters.push_back({{"name", transmitter->config().name},
                              {"sent", stats.sent},
                              {"attempts", stats.attempts},
                              {"heard", stats.heard},
                              {"delivered", stats.delivered},
                              {"fifo_full", stats.fifo_full},
                              {"duplicates", stats.duplicates},
                              {"collided", stats.collided},
                              {"noise", stats.noise},
                              {"crc_escaped", stats.crc_escaped},
                              {"acknowledged", stats.acknowledged},
                              {"lost", stats.lost},
                              {"auto_ack", transmitter->config().auto_ack},
                              {"not_finished", transmitter->pending()}});
    }
  }
  report["transmitters"] = std::move(transmitters);
  report["warnings"] = warnings_json(summary.diagnostics);
  if (!summary.nodes.empty()) {
    ordered_json nodes = ordered_json::array();
    for (const NodeSummary& node : summary.nodes) {
      nodes.push_back({{"name", node.name},
                       {"image", node.image},
                       {"end", time_json(node.end)},
                       {"console", {{"bytes", node.console_bytes}, {"lines", node.console_lines}}},
                       {"fault", node.fault ? ordered_json(*node.fault) : ordered_json(nullptr)},
                       {"stuck", node.stuck ? ordered_json(*node.stuck) : ordered_json(nullptr)},
                       {"warnings", warnings_json(node.diagnostics)},
                       {"sends",
                        {{"sent", node.sends.sent},
                         {"attempts", node.sends.attempts},
                         {"collided", node.sends.collided},
                         {"noise", node.sends.noise},
                         {"acknowledged", node.sends.acknowledged},
                         {"lost", node.sends.lost}}}});
    }
    report["nodes"] = std::move(nodes);
  }
  // Strings from the console may hold any byte; invalid UTF-8 is replaced, never a failure.
  return report.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace corvane::app
