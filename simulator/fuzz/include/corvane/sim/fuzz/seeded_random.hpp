// The one source of randomness of a fuzz boot: splitmix64, so that a seed and a boot number give
// the same MISO bytes, IRQ times and RAM contents on every machine and in every worker.
#pragma once

#include <cstdint>

namespace corvane::sim::fuzz {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A value in [0, bound), bound > 0.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }

 private:
  std::uint64_t state_;
};

// The seed of one boot of a run: independent of which worker runs it.
inline std::uint64_t boot_seed(std::uint64_t run_seed, std::uint64_t boot) {
  SeededRandom mix(run_seed ^ (boot * 0xD1B54A32D192ED03ull));
  return mix.next();
}

}  // namespace corvane::sim::fuzz
