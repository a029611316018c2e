// The NVIC (0xE000E100) and the exception state of the core: which exceptions are pending and
// active, their priorities, and the priority grouping. Device interrupts arrive through
// InterruptSink::set_pending; the system exceptions (SVCall, PendSV, SysTick) through pend().
// The CPU asks next_to_take() at each instruction boundary where it may take an exception.
//
// The registers are table rows: ISERn holds the enable bits and ICERn shows them too; the pending
// and active bits live with the exception state, which ISPRn, ICPRn and IABRn show. The banks have
// room for the core's 240 lines; the bits and priority bytes of lines the chip does not wire read
// as zero and ignore writes, as on the device.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/interrupt_sink.hpp"
#include "corvane/sim/peripheral_model.hpp"

namespace corvane::sim {

// Exception numbers of the ARMv7-M core (the IPSR values); device IRQ n is exception 16 + n.
namespace exception {
inline constexpr unsigned kReset = 1;
inline constexpr unsigned kNmi = 2;
inline constexpr unsigned kHardFault = 3;
inline constexpr unsigned kMemManage = 4;
inline constexpr unsigned kBusFault = 5;
inline constexpr unsigned kUsageFault = 6;
inline constexpr unsigned kSvCall = 11;
inline constexpr unsigned kDebugMonitor = 12;
inline constexpr unsigned kPendSv = 14;
inline constexpr unsigned kSysTick = 15;
inline constexpr unsigned kFirstIrq = 16;
}  // namespace exception

// The Cortex-M4 NVIC has room for up to 240 device interrupts; the chip says how many it wires
// and what they are called. Four priority bits per interrupt.
inline constexpr unsigned kMaxIrqCount = 240;
inline constexpr unsigned kExceptionCount = exception::kFirstIrq + kMaxIrqCount;
inline constexpr std::uint8_t kPriorityMask = 0xF0;

class Nvic final : public PeripheralModel, public InterruptSink {
 public:
  // Register offsets from 0xE000E100: banks of one bit per line, 32 lines a word.
  static constexpr std::uint32_t kIser = 0x000;
  static constexpr std::uint32_t kIcer = 0x080;
  static constexpr std::uint32_t kIspr = 0x100;
  static constexpr std::uint32_t kIcpr = 0x180;
  static constexpr std::uint32_t kIabr = 0x200;
  static constexpr unsigned kBankWords = (kMaxIrqCount + 31) / 32;
  // One priority byte per line, four lines a word; byte, halfword and word accesses.
  static constexpr std::uint32_t kIpr = 0x300;
  static constexpr unsigned kIprWords = kMaxIrqCount / 4;
  static constexpr std::uint32_t kIprEnd = kIpr + kMaxIrqCount;
  static constexpr std::uint32_t kIprPriorityBits = 0xF0F0'F0F0;  // kPriorityMask in each byte
  static constexpr std::uint32_t kSize = kIprEnd;

  // The bank word and bit of a line.
  static constexpr std::uint32_t bank_offset(unsigned irq) { return 4 * (irq / 32); }
  static constexpr std::uint32_t bank_bit(unsigned irq) { return 1u << (irq % 32); }

  // `irq_names`: the chip's device interrupts, IRQ 0 first; "" marks a line not connected. The
  // table must outlive the NVIC.
  Nvic(Diagnostics& diagnostics, std::span<const std::string_view> irq_names);

  unsigned irq_count() const { return static_cast<unsigned>(irq_names_.size()); }
  // "SysTick", "HardFault", "IRQ 6 (EXTI0)".
  std::string exception_name(unsigned number) const;

  void reset() override;

  // Device interrupt request (InterruptSink).
  void set_pending(unsigned irq) override;

  // Exception-level view, used by the SCB model, SysTick and the CPU.
  void pend(unsigned number);
  void clear_pending(unsigned number);
  bool pending(unsigned number) const {
    return number < kExceptionCount && (pending_[number / 64] >> (number % 64) & 1u) != 0;
  }
  bool active(unsigned number) const { return number < kExceptionCount && active_[number]; }
  bool enabled(unsigned number) const;
  // The configurable priority byte (system handler or interrupt); fixed ones give -3..-1.
  int priority(unsigned number) const;
  void set_system_priority(unsigned number, std::uint8_t value);
  std::uint8_t system_priority(unsigned number) const;
  unsigned priority_grouping() const { return prigroup_; }
  void set_priority_grouping(unsigned prigroup) { prigroup_ = prigroup & 7u; }

  // The exception the core takes now, if any: the highest-priority pending and enabled one, if its
  // group priority beats the current execution priority given the masking registers.
  std::optional<unsigned> next_to_take(std::uint32_t primask, std::uint32_t basepri,
                                       std::uint32_t faultmask) const;
  // The highest-priority pending exception whatever the masking (ICSR VECTPENDING), or 0.
  unsigned highest_pending() const;
  // True when anything is pending and enabled; the CPU then checks the masks at block boundaries.
  bool any_pending_enabled() const;

  // Counts every request that made an exception pending; the CPU compares it across a bus access.
  std::uint64_t requests() const { return requests_; }

  // Exception entry (pending -> active) and return.
  void activate(unsigned number);
  void deactivate(unsigned number);
  // The most recently activated exception still active, or 0 in thread mode.
  unsigned current() const { return stack_.empty() ? 0 : stack_.back(); }
  bool returns_to_base() const { return stack_.size() <= 1; }

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  int group_priority(int priority) const;
  // The bits of a bank word that stand for lines the chip wires.
  std::uint32_t wired(unsigned word) const { return word < wired_.size() ? wired_[word] : 0; }
  std::uint32_t bank(const std::array<bool, kExceptionCount>& bits, unsigned word) const;
  // The pending bits of the 32 lines of bank word `word`.
  std::uint32_t pending_bank(unsigned word) const;
  void set_pending_bit(unsigned number, bool value) {
    const std::uint64_t bit = std::uint64_t{1} << (number % 64);
    pending_[number / 64] = value ? pending_[number / 64] | bit : pending_[number / 64] & ~bit;
  }

  std::span<const std::string_view> irq_names_;
  std::array<std::uint32_t, kBankWords> wired_{};
  // One bit per exception number, 64 a word: the CPU asks at block boundaries whether anything is
  // pending, and the answer is a few word tests.
  static constexpr unsigned kPendingWords = kExceptionCount / 64;
  std::array<std::uint64_t, kPendingWords> pending_{};
  std::array<bool, kExceptionCount> active_{};
  std::array<std::uint8_t, 16> system_priority_{};  // indexed by exception number 4..15
  unsigned prigroup_ = 0;
  std::uint64_t requests_ = 0;
  std::vector<unsigned> stack_;  // active exceptions, in the order taken
};

}  // namespace corvane::sim
