// A memory-mapped peripheral as the bus sees it: register reads and writes at an offset from its
// base, with the access size the guest used (1, 2 or 4 bytes).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::sim {

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;

  virtual std::string_view name() const = 0;
  // Puts every register at its reset value.
  virtual void reset() = 0;
  virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
  virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
  // The name of the register at `offset`, for traces; empty when the device keeps no table.
  virtual std::string_view register_name(std::uint32_t /*offset*/) const { return {}; }
};

}  // namespace corvane::sim
