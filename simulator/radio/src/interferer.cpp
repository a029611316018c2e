#include "corvane/sim/radio/interferer.hpp"

#include <cstdio>
#include <utility>

namespace corvane::sim::radio {

Interferer::Interferer(Air& air, InterfererConfig config)
    : air_(air), config_(std::move(config)), random_(air.settings().seed, "interferer " + config_.name) {
  air_.scheduler().at(config_.start + gap(), [this] { burst(); });
}

SimTime Interferer::gap() {
  if (config_.busy >= 1.0) return 0;
  const double mean = static_cast<double>(config_.burst) * (1.0 - config_.busy) / config_.busy;
  return static_cast<SimTime>(random_.exponential(mean));
}

void Interferer::burst() {
  ++bursts_;
  air_.occupy("'" + config_.name + "' burst " + std::to_string(bursts_), config_.centre_mhz,
              config_.width_mhz, air_.arriving_power_dbm(config_.power_dbm, config_.distance_m),
              config_.burst, config_.name);
  air_.scheduler().at(air_.scheduler().now() + config_.burst + gap(), [this] { burst(); });
}

void Interferer::print_summary(std::ostream& out) const {
  char line[200];
  std::snprintf(line, sizeof line, " (%g MHz, %g MHz wide, %g dBm, %g m, busy %g): bursts %llu\n",
                config_.centre_mhz, config_.width_mhz, config_.power_dbm, config_.distance_m, config_.busy,
                static_cast<unsigned long long>(bursts_));
  out << "  interferer " << config_.name << line;
}

}  // namespace corvane::sim::radio
