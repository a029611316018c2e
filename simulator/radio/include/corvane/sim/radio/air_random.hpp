// The randomness of the air: one seed for the whole run, split into independent streams (one per
// transmitter, per interferer and for the bit errors), so that adding a transmitter does not change
// what another one draws, and the same seed gives the same run on every machine.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace corvane::sim::radio {

// The seed a run uses when neither the command line nor the scenario gives one.
inline constexpr std::uint64_t kDefaultSeed = 1;

class AirRandom {
 public:
  // The stream `stream` of the run seeded with `seed`.
  AirRandom(std::uint64_t seed, std::string_view stream) : state_(seed ^ 0x6A09E667F3BCC908ull) {
    for (const char c : stream) state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    next();
  }

  // splitmix64: small, fast and the same everywhere.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), 53 bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in (0, 1]: safe under a logarithm.
  double uniform_open() { return 1.0 - uniform(); }
  // Exponential with mean `mean`.
  double exponential(double mean) { return -mean * std::log(uniform_open()); }
  // Standard normal (Box-Muller; one value per call keeps the stream simple to follow).
  double normal() {
    const double radius = std::sqrt(-2.0 * std::log(uniform_open()));
    return radius * std::cos(6.283185307179586 * uniform());
  }

 private:
  std::uint64_t state_;
};

}  // namespace corvane::sim::radio
