// Something else on the band: a Wi-Fi network, a microwave oven, a neighbour's link. It sends
// bursts of `burst` length, busy for `busy` of the time on average (the gaps between bursts are
// exponential, drawn from the run's seed), over `width_mhz` around `centre_mhz`, from `start` on.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::radio {

struct InterfererConfig {
  std::string name;
  double centre_mhz = 2462.0;
  double width_mhz = 20.0;
  double power_dbm = 20.0;
  double distance_m = 10.0;
  double busy = 0.5;  // fraction of the time on the air, above 0 and at most 1
  SimTime burst = kMillisecond;
  SimTime start = 0;
};

class Interferer {
 public:
  Interferer(Air& air, InterfererConfig config);
  Interferer(const Interferer&) = delete;
  Interferer& operator=(const Interferer&) = delete;

  const InterfererConfig& config() const { return config_; }
  std::uint64_t bursts() const { return bursts_; }
  void print_summary(std::ostream& out) const;

 private:
  void burst();
  SimTime gap();

  Air& air_;
  InterfererConfig config_;
  AirRandom random_;
  std::uint64_t bursts_ = 0;
};

}  // namespace corvane::sim::radio
