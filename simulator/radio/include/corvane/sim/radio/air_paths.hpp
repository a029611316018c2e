// Where radios stand on the air, and the path between two of them.
//
// Every radio has a distance from the centre of the air: the receiver the scripted transmitters
// surround stands at the centre (0), a scripted transmitter at its `distance`, an attached chip at
// the distance it is given. Radios stand on spokes of their own around the centre, so the path
// between two of them is the sum of their distances: from the centre to a radio it is the radio's
// distance, as it always was; between two sensors it is the way through the centre, the farthest
// two radios at those distances can be apart. Two radios both at the centre are 1 cm apart.
#pragma once

#include <optional>

namespace corvane::sim::radio {

inline constexpr double kSamePlaceDistanceM = 0.01;

// The path in metres between two radios at `a_m` and `b_m` from the centre.
double path_between(double a_m, double b_m);

// How a listener at `distance_m` weighs the air: nullopt at the centre (every transmission at the
// power it has there), its distance elsewhere.
std::optional<double> place_of(double distance_m);

}  // namespace corvane::sim::radio
