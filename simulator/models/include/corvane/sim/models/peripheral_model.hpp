// What every STM32L476 peripheral model shares: the register table (offset and reference-manual
// name), the split of a guest access into register, byte lanes and width, the bus-clock gate, and
// one way of reporting guest mistakes with the register's name.
//
// A model implements read_register/write_register for whole, aligned registers; this base turns a
// byte or halfword access into the register it falls in plus a lane mask, warns about offsets that
// hold no register and, for gated peripherals, about accesses made while the bus clock is off
// (reads then return 0 and writes are dropped, as on the chip).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "corvane/sim/clock_tree.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/mmio_device.hpp"

namespace corvane::sim {

struct RegisterInfo {
  std::uint32_t offset;
  std::string_view name;
};

class PeripheralModel : public MmioDevice {
 public:
  std::string_view name() const override { return name_; }
  std::uint32_t read(std::uint32_t offset, unsigned size) final;
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) final;
  // Side-effect-free read for a debugger: 0 for offsets without a register or while unclocked.
  std::uint32_t peek(std::uint32_t offset, unsigned size) final;

  // The reference-manual name of the register at `offset` ("?" when there is none).
  std::string_view register_name(std::uint32_t offset) const;

 protected:
  PeripheralModel(std::string_view name, std::span<const RegisterInfo> registers, Diagnostics& diagnostics,
                  const ClockTree* clocks = nullptr, std::optional<ClockGate> gate = std::nullopt);

  // `reg` is the register's offset; `size` the guest's access width (1, 2 or 4). The base shifts
  // the result to the lane the guest addressed and truncates it.
  virtual std::uint32_t read_register(std::uint32_t reg, unsigned size) = 0;
  // `value` holds the written bits at their place in the 32-bit register and `lanes` has ones in
  // the bytes the guest wrote (0xFFFFFFFF for a word access).
  virtual void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) = 0;
  // The whole register as a debugger sees it. Models whose reads have side effects (a FIFO pop,
  // a flag cleared by reading) override this.
  virtual std::uint32_t peek_register(std::uint32_t reg) { return read_register(reg, 4); }

  // Reports a guest mistake: "<PERIPH>.<REG>: <message> (pc 0x...)".
  void warn(std::uint32_t reg, std::string_view message) const;
  void warn_read_only(std::uint32_t reg) const;
  void trace(TraceCategory category, std::string_view message) const;
  bool tracing(TraceCategory category) const { return diagnostics_.enabled(category); }
  bool clocked() const;

  // Keeps the old bits outside the lanes written.
  static std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
  }

  Diagnostics& diagnostics_;
  const ClockTree* clocks_;

 private:
  const RegisterInfo* find(std::uint32_t reg) const;
  bool check_clock(std::uint32_t reg, bool is_write);

  std::string_view name_;
  std::span<const RegisterInfo> registers_;
  std::optional<ClockGate> gate_;
  // One warning per register and direction while the clock stays off, so a poll loop on an
  // unclocked flag gives one line, not millions.
  std::uint64_t unclocked_warned_ = 0;
};

// Formatting helpers shared by the models' traces and warnings.
std::string hex(std::uint32_t value, int digits = 8);
std::string mhz(std::uint32_t hz);

}  // namespace corvane::sim
