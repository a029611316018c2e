// Powers between places on the air: each transmission keeps its output power, its sender's
// distance from the centre and its one shadowing draw, so a listener anywhere can weigh it over
// its own path.
#include "corvane/sim/radio/air_paths.hpp"

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::radio {

double path_between(double a_m, double b_m) {
  const double sum = a_m + b_m;
  return sum > 0.0 ? sum : kSamePlaceDistanceM;
}

std::optional<double> place_of(double distance_m) {
  if (distance_m > 0.0) return distance_m;
  return std::nullopt;
}

double Air::draw_shadowing() {
  return settings_.shadowing_db > 0.0 ? settings_.shadowing_db * shadowing_.normal() : 0.0;
}

// The same arithmetic as arriving_power_dbm, with the shadowing drawn beforehand: a packet's power
// at the centre comes out bit for bit as it always has.
double Air::power_over(const Emission& emission, double path_m) const {
  double power = emission.output_dbm - path_loss_db(settings_, path_m);
  if (settings_.shadowing_db > 0.0) power += emission.shadow_db;
  return power;
}

double Air::seen_power_dbm(const Transmission& t, std::optional<double> place) const {
  if (!place || !t.emission) return t.power_dbm;
  return power_over(*t.emission, path_between(t.emission->origin_m, *place));
}

}  // namespace corvane::sim::radio
