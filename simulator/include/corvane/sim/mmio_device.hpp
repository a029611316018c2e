// A memory-mapped peripheral as the bus sees it: register reads and writes at an offset from its
// base, with the access size the guest used (1, 2 or 4 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::sim {

// What a guest loop polling a status register waits for, when only the guest could change it.
struct AwaitedFlag {
  std::string flag;  // "RXNE"; empty when the device cannot say which bit
  std::string why;   // why it stays as it is: "CR2 FRXTH is clear, so ..."
};

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;

  virtual std::string_view name() const = 0;
  // Puts every register at its reset value.
  virtual void reset() = 0;
  virtual std::uint32_t read(std::uint32_t offset, unsigned size) = 0;
  virtual void write(std::uint32_t offset, std::uint32_t value, unsigned size) = 0;
  // What a read would return, for a debugger: no flag cleared, no FIFO popped, no warning. The
  // default suits devices whose reads have no side effects.
  virtual std::uint32_t peek(std::uint32_t offset, unsigned size) { return read(offset, size); }
  // The name of the register at `offset`, for traces; empty when the device keeps no table.
  virtual std::string_view register_name(std::uint32_t /*offset*/) const { return {}; }
  // Asked when the guest keeps reading `offset` (the last read gave `value`) in a loop that changes
  // nothing, while no event is scheduled: the flag such a loop waits for, if this device knows that
  // nothing but the guest itself can change it. nullopt when it cannot tell, e.g. when a pin or a
  // terminal outside the board may still change it.
  virtual std::optional<AwaitedFlag> awaited_flag(std::uint32_t /*offset*/, std::uint32_t /*value*/) const {
    return std::nullopt;
  }
};

}  // namespace corvane::sim
