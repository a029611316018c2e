#include "corvane/sim/radio/link_budget.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::sim::radio {

double sensitivity_dbm(DataRate rate) {
  switch (rate) {
    case DataRate::kbps250:
      return -94.0;
    case DataRate::mbps1:
      return -85.0;
    case DataRate::mbps2:
      return -82.0;
  }
  return -85.0;
}

std::optional<double> required_ci_db(DataRate rate, unsigned offset_mhz) {
  // Receiver selectivity with an nRF24L01+ as the interferer (wanted signal at -67 dBm). At
  // 2 Mbit/s the channels are 2 MHz wide, so its steps are 2 MHz.
  switch (rate) {
    case DataRate::kbps250: {
      static constexpr double kTable[] = {7, -12, -28, -34};
      if (offset_mhz < 4) return kTable[offset_mhz];
      return std::nullopt;
    }
    case DataRate::mbps1: {
      static constexpr double kTable[] = {12, 8, -21, -30};
      if (offset_mhz < 4) return kTable[offset_mhz];
      return std::nullopt;
    }
    case DataRate::mbps2: {
      static constexpr double kTable[] = {11, 4, -18, -24};
      if (offset_mhz < 7) return kTable[offset_mhz / 2];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

double capture_threshold_db(const AirSettings& settings, DataRate rate) {
  return settings.capture_db.value_or(*required_ci_db(rate, 0));
}

double path_loss_db(const AirSettings& settings, double distance_m) {
  return settings.reference_loss_db + 10.0 * settings.path_loss_exponent * std::log10(distance_m);
}

double dbm_to_mw(double dbm) { return std::pow(10.0, dbm / 10.0); }
double mw_to_dbm(double mw) { return 10.0 * std::log10(mw); }

double reference_sinr() {
  // 1/2 exp(-x/2) = 1e-3
  return 2.0 * std::log(500.0);
}

double noise_floor_mw(DataRate rate) { return dbm_to_mw(sensitivity_dbm(rate)) / reference_sinr(); }

double bit_error_rate(double sinr) {
  if (!(sinr > 0.0)) return 0.5;
  return std::min(0.5, 0.5 * std::exp(-sinr / 2.0));
}

}  // namespace corvane::sim::radio
