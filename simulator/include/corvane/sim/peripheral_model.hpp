// A memory-mapped peripheral described as a table of registers, one row each: name, offset, reset
// value, which bits a write stores, which clear on a written one, which the model does not
// implement, and whether the model's own code must see the read or the write. The base stores
// plain registers, resets them, splits byte and halfword accesses into register and lanes, answers
// an offset that holds no register (reads 0, writes ignored, reported), refuses accesses while the
// bus clock is off, and reports in one format:
// "PERIPH.REG: what happened (pc ..., in function)".
//
// Bits that are neither writable nor write-one-to-clear are read-only: a write leaves them as
// they are, as on the chip. A register with no writable bit at all reports a write as misuse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "corvane/sim/clock_gates.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/hex.hpp"
#include "corvane/sim/mmio_device.hpp"

namespace corvane::sim {

// Which accesses of a register the model's read_register / write_register handle, and whether the
// register takes whole words only (a narrower access is reported, then carried out on its lanes).
enum RegisterHook : std::uint8_t {
  kPlain = 0,
  kOnRead = 1,
  kOnWrite = 2,
  kOnAccess = kOnRead | kOnWrite,
  kWordOnly = 4,
};

// A row, in the order a table writes it: {offset, name, reset, writable, write_one_clear,
// unimplemented, hooks, missing}; the fields left out are 0.
// The field order is the order a table row reads in, not the tightest packing.
struct RegisterInfo {  // NOLINT(clang-analyzer-optin.performance.Padding)
  std::uint32_t offset;
  std::string_view name;
  std::uint32_t reset = 0;
  std::uint32_t writable = 0;         // bits a write stores
  std::uint32_t write_one_clear = 0;  // bits a written one clears (rc_w1)
  std::uint32_t unimplemented = 0;    // bits whose effect is not modelled: setting one is reported
  std::uint8_t hooks = kPlain;
  std::string_view missing = {};  // what the unimplemented bits would do, for the report
};

class PeripheralModel : public MmioDevice {
 public:
  std::string_view name() const override { return name_; }
  // Every register to its reset value. Models with more state extend it.
  void reset() override;
  std::uint32_t read(std::uint32_t offset, unsigned size) final;
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) final;
  // Side-effect-free read for a debugger: 0 for offsets without a register or while unclocked.
  std::uint32_t peek(std::uint32_t offset, unsigned size) final;

  std::span<const RegisterInfo> registers() const { return registers_; }
  // The reference-manual name of the register at `offset` ("?" when there is none).
  std::string_view register_name(std::uint32_t offset) const override;
  // The model's own answer (awaited_status), and while the bus clock is off, that reason: every
  // register reads 0 until the guest opens the gate.
  std::optional<AwaitedFlag> awaited_flag(std::uint32_t offset, std::uint32_t value) const final;

 protected:
  // `gate`: the bus clock gate the model's registers need (none: always clocked).
  PeripheralModel(std::string_view name, std::span<const RegisterInfo> registers, Diagnostics& diagnostics,
                  const ClockGates* gates = nullptr, std::optional<ClockGate> gate = std::nullopt);

  // For rows with kOnRead: the whole register's value (`size` is the guest's access width).
  virtual std::uint32_t read_register(std::uint32_t reg, unsigned size);
  // For rows with kOnWrite: `value` holds the written bits at their place in the 32-bit register
  // and `lanes` has ones in the bytes the guest wrote (0xFFFFFFFF for a word access).
  virtual void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size);
  // For rows with kOnRead: the whole register as a debugger sees it. Models whose reads have side
  // effects (a FIFO pop, a flag cleared by reading) override this.
  virtual std::uint32_t peek_register(std::uint32_t reg) { return read_register(reg, 4); }
  // For a status register polled with nothing scheduled (see MmioDevice::awaited_flag): the flag
  // the loop waits for and why only the guest can change it; `value` is what the guest read.
  virtual std::optional<AwaitedFlag> awaited_status(std::uint32_t /*reg*/, std::uint32_t /*value*/) const {
    return std::nullopt;
  }

  // The stored value of a register.
  std::uint32_t stored(std::uint32_t reg) const { return values_[slot(reg)]; }
  void store(std::uint32_t reg, std::uint32_t value) { values_[slot(reg)] = value; }
  // The value the row's masks make of a write, without storing it.
  std::uint32_t written(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes) const;

  // Reports about a register: "<PERIPH>.<REG>: <message> (pc ..., in function)".
  void warn(std::uint32_t reg, std::string_view message, const char* file = __builtin_FILE(),
            unsigned line = __builtin_LINE()) const {
    report(ReportKind::misuse, reg, message, file, line);
  }
  // The same with the message made only when it will be printed: for reports a guest loop may
  // repeat millions of times, whose repeats should cost a counter.
  template <typename MakeMessage>
  requires std::is_invocable_r_v<std::string, MakeMessage>
  void warn(std::uint32_t reg, MakeMessage&& make, const char* file = __builtin_FILE(),
            unsigned line = __builtin_LINE()) const {
    if (diagnostics_.count_repeat(ReportKind::misuse, {this, reg, file, line})) return;
    report(ReportKind::misuse, reg, make(), file, line);
  }
  void not_modelled(std::uint32_t reg, std::string_view message, const char* file = __builtin_FILE(),
                    unsigned line = __builtin_LINE()) const {
    report(ReportKind::not_modelled, reg, message, file, line);
  }
  void report(ReportKind kind, std::uint32_t reg, std::string_view message, const char* file,
              unsigned line) const;
  void warn_read_only(std::uint32_t reg, const char* file = __builtin_FILE(),
                      unsigned line = __builtin_LINE()) const {
    warn(reg, "write to a read-only register ignored", file, line);
  }
  void trace(TraceCategory category, std::string_view message) const;
  bool tracing(TraceCategory category) const { return diagnostics_.enabled(category); }
  bool clocked() const;

  // Keeps the old bits outside the lanes written.
  static std::uint32_t merge(std::uint32_t old, std::uint32_t value, std::uint32_t lanes) {
    return (old & ~lanes) | (value & lanes);
  }

  Diagnostics& diagnostics_;

 private:
  static constexpr std::int16_t kNoRegister = -1;

  const RegisterInfo* find(std::uint32_t reg) const {
    const std::uint32_t word = reg / 4;
    return word < slots_.size() && slots_[word] != kNoRegister ? &registers_[slots_[word]] : nullptr;
  }
  std::size_t slot(std::uint32_t reg) const { return static_cast<std::size_t>(slots_[reg / 4]); }
  std::string subject(std::uint32_t reg) const;
  bool check_clock(std::uint32_t reg, bool is_write);
  void write_plain(const RegisterInfo& row, std::uint32_t value, std::uint32_t lanes);

  std::string_view name_;
  std::span<const RegisterInfo> registers_;
  std::vector<std::int16_t> slots_;  // row index by offset / 4
  std::vector<std::uint32_t> values_;
  const ClockGates* gates_;
  std::optional<ClockGate> gate_;
  // One warning per register and direction while the clock stays off, so a poll loop on an
  // unclocked flag gives one line, not millions.
  std::uint64_t unclocked_warned_ = 0;
};

std::string mhz(std::uint32_t hz);

}  // namespace corvane::sim
