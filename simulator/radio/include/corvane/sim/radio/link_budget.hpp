// What a packet's power becomes on its way to a receiver, and what the receiver makes of it: the
// nRF24L01+ datasheet's receiver figures, log-distance path loss, and the bit error rate from the
// signal to interference-plus-noise ratio.
//
// Bit errors follow non-coherent FSK, BER = 1/2 exp(-SINR/2), calibrated twice over to the
// datasheet: the noise floor of each data rate is set so that a signal at the rate's sensitivity
// gives 0.1 % BER, and interference counts so that a signal at the co-channel C/I above it gives
// 0.1 % BER too (the datasheet measures both at 0.1 % BER).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "corvane/sim/radio/air_random.hpp"
#include "corvane/sim/radio/data_rate.hpp"

namespace corvane::sim::radio {

// The chip's four output power levels (RF_SETUP RF_PWR 3, 2, 1, 0).
inline constexpr std::array<int, 4> kPowerLevelsDbm = {0, -6, -12, -18};
// RPD: received power above this during the last reception.
inline constexpr double kRpdThresholdDbm = -64.0;

// The [air] settings of a scenario.
struct AirSettings {
  std::uint64_t seed = kDefaultSeed;
  std::optional<double> capture_db;  // replaces the datasheet's co-channel C/I
  double path_loss_exponent = 2.0;
  double reference_loss_db = 40.0;  // path loss at 1 m
  double shadowing_db = 0.0;        // sigma of a log-normal term drawn for each packet
};

// Sensitivity at 0.1 % BER: -94 dBm at 250 kbit/s, -85 dBm at 1 Mbit/s, -82 dBm at 2 Mbit/s.
double sensitivity_dbm(DataRate rate);
// The C/I a wanted packet needs against another nRF24L01+ signal `offset_mhz` away (0 = on its
// channel), by the datasheet's selectivity with an equally modulated interferer; nothing beyond the
// third adjacent channel, where the datasheet gives no figure and the filter takes it all.
std::optional<double> required_ci_db(DataRate rate, unsigned offset_mhz);
// The co-channel figure, or the scenario's capture_db when it gives one.
double capture_threshold_db(const AirSettings& settings, DataRate rate);

// Path loss over `distance_m` metres: reference_loss + 10 n log10(d).
double path_loss_db(const AirSettings& settings, double distance_m);

double dbm_to_mw(double dbm);
double mw_to_dbm(double mw);

// The SINR (linear) at which the BER is 0.1 %.
double reference_sinr();
// Noise power (mW) in the receiver's bandwidth at this data rate.
double noise_floor_mw(DataRate rate);
// BER at the linear SINR.
double bit_error_rate(double sinr);

}  // namespace corvane::sim::radio
