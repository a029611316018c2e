#include "corvane/sim/core/nvic.hpp"

#include <algorithm>
#include <bit>

namespace corvane::sim {
namespace {

constexpr const char* kSystemNames[16] = {"(none)",       "Reset",         "NMI",           "HardFault",
                                          "MemManage",    "BusFault",      "UsageFault",    "(reserved 7)",
                                          "(reserved 8)", "(reserved 9)",  "(reserved 10)", "SVCall",
                                          "DebugMonitor", "(reserved 13)", "PendSV",        "SysTick"};

constexpr int kThreadPriority = 256;  // execution priority with nothing active and no mask

bool is_irq(unsigned number) { return number >= exception::kFirstIrq && number < kExceptionCount; }

// The rows: five banks of Nvic::kBankWords words, then the priority words. The names ("ISER0",
// "IPR59") are built here once, so that each row's name points into static storage.
struct Bank {
  const char* name;
  std::uint32_t base;
  std::uint8_t hooks;
};
constexpr Bank kBanks[] = {
    {"ISER", Nvic::kIser, kOnWrite},   // stores the enable bits; a written one sets
    {"ICER", Nvic::kIcer, kOnAccess},  // shows ISER; a written one clears
    {"ISPR", Nvic::kIspr, kOnAccess},  // the pending state; a written one sets
    {"ICPR", Nvic::kIcpr, kOnAccess},  // the pending state; a written one clears
    {"IABR", Nvic::kIabr, kOnRead},    // the active state, read-only
};
constexpr std::size_t kBankRows = std::size(kBanks) * Nvic::kBankWords;
constexpr unsigned kIprWords = Nvic::kIprWords;
constexpr std::size_t kRowCount = kBankRows + kIprWords;

using RowName = std::array<char, 8>;

constexpr RowName row_name(const char* prefix, unsigned number) {
  RowName name{};
  std::size_t at = 0;
  while (prefix[at] != '\0') {
    name[at] = prefix[at];
    ++at;
  }
  if (number >= 10) name[at++] = static_cast<char>('0' + number / 10);
  name[at] = static_cast<char>('0' + number % 10);
  return name;
}

constexpr std::array<RowName, kRowCount> register_names() {
  std::array<RowName, kRowCount> names{};
  std::size_t row = 0;
  for (const Bank& bank : kBanks) {
    for (unsigned word = 0; word < Nvic::kBankWords; ++word) names[row++] = row_name(bank.name, word);
  }
  for (unsigned word = 0; word < kIprWords; ++word) names[row++] = row_name("IPR", word);
  return names;
}
constexpr std::array<RowName, kRowCount> kNames = register_names();

// ARMv7-M B3.4. Every register resets to 0. The priority bytes keep their top four bits; the
// rest read as zero. Each row's lines the chip does not wire are masked out by the write hooks.
constexpr std::array<RegisterInfo, kRowCount> kRegisters = [] {
  std::array<RegisterInfo, kRowCount> rows{};
  std::size_t row = 0;
  for (const Bank& bank : kBanks) {
    for (unsigned word = 0; word < Nvic::kBankWords; ++word, ++row) {
      rows[row] = {.offset = bank.base + 4 * word,
                   .name = kNames[row].data(),
                   .hooks = static_cast<std::uint8_t>(bank.hooks | kWordOnly)};
    }
  }
  for (unsigned word = 0; word < kIprWords; ++word, ++row) {
    rows[row] = {.offset = Nvic::kIpr + 4 * word,
                 .name = kNames[row].data(),
                 .writable = Nvic::kIprPriorityBits,
                 .hooks = kOnWrite};
  }
  return rows;
}();

}  // namespace

std::string Nvic::exception_name(unsigned number) const {
  if (number < exception::kFirstIrq) return kSystemNames[number];
  const unsigned irq = number - exception::kFirstIrq;
  if (!is_irq(number) || irq >= irq_count()) return "exception " + std::to_string(number);
  const std::string_view name = irq_names_[irq];
  return "IRQ " + std::to_string(irq) + " (" +
         (name.empty() ? std::string("not connected") : std::string(name)) + ")";
}

Nvic::Nvic(Diagnostics& diagnostics, std::span<const std::string_view> irq_names)
    : PeripheralModel("NVIC", kRegisters, diagnostics),
      irq_names_(irq_names.first(std::min<std::size_t>(irq_names.size(), kMaxIrqCount))) {
  for (unsigned irq = 0; irq < irq_count(); ++irq) wired_[irq / 32] |= bank_bit(irq);
  reset();
}

void Nvic::reset() {
  PeripheralModel::reset();
  pending_.fill(0);
  active_.fill(false);
  system_priority_.fill(0);
  prigroup_ = 0;
  stack_.clear();
}

std::uint32_t Nvic::bank(const std::array<bool, kExceptionCount>& bits, unsigned word) const {
  std::uint32_t value = 0;
  for (unsigned bit = 0; bit < 32; ++bit) {
    const unsigned irq = word * 32 + bit;
    if (irq < irq_count() && bits[exception::kFirstIrq + irq]) value |= 1u << bit;
  }
  return value;
}

std::uint32_t Nvic::pending_bank(unsigned word) const {
  std::uint32_t value = 0;
  for (unsigned bit = 0; bit < 32; ++bit) {
    const unsigned irq = word * 32 + bit;
    if (irq < irq_count() && pending(exception::kFirstIrq + irq)) value |= 1u << bit;
  }
  return value;
}

std::uint32_t Nvic::read_register(std::uint32_t reg, unsigned) {
  const unsigned word = (reg % 0x80) / 4;
  switch (reg - 4 * word) {
    case kIcer:
      return stored(kIser + 4 * word);
    case kIspr:
    case kIcpr:
      return pending_bank(word);
    default:  // IABR
      return bank(active_, word);
  }
}

void Nvic::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  if (reg >= kIpr) {
    // Priority bytes of lines the chip does not wire stay zero.
    std::uint32_t wired_lanes = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      if ((reg - kIpr) + lane < irq_count()) wired_lanes |= 0xFFu << (8 * lane);
    }
    store(reg, written(reg, value, lanes & wired_lanes));
    return;
  }
  const unsigned word = (reg % 0x80) / 4;
  const std::uint32_t ones = value & lanes & wired(word);
  switch (reg - 4 * word) {
    case kIser:
      store(reg, stored(reg) | ones);
      break;
    case kIcer:
      store(kIser + 4 * word, stored(kIser + 4 * word) & ~ones);
      break;
    case kIspr:
      for (unsigned bit = 0; bit < 32; ++bit) {
        if ((ones & (1u << bit)) != 0) pend(exception::kFirstIrq + word * 32 + bit);
      }
      break;
    default:  // ICPR
      for (unsigned bit = 0; bit < 32; ++bit) {
        if ((ones & (1u << bit)) != 0) set_pending_bit(exception::kFirstIrq + word * 32 + bit, false);
      }
      break;
  }
}

void Nvic::set_pending(unsigned irq) {
  if (irq >= irq_count() || irq_names_[irq].empty()) {
    diagnostics_.misuse("NVIC",
                        "interrupt request on IRQ " + std::to_string(irq) + ", which this device lacks");
    return;
  }
  pend(exception::kFirstIrq + irq);
}

void Nvic::pend(unsigned number) {
  if (number < kExceptionCount) {
    set_pending_bit(number, true);
    ++requests_;
  }
}

void Nvic::clear_pending(unsigned number) {
  if (number < kExceptionCount) set_pending_bit(number, false);
}

bool Nvic::enabled(unsigned number) const {
  if (is_irq(number)) {
    const unsigned irq = number - exception::kFirstIrq;
    return (stored(kIser + bank_offset(irq)) & bank_bit(irq)) != 0;
  }
  // Configurable faults are treated as always enabled here; the rest cannot be disabled.
  return number >= exception::kNmi && number < exception::kFirstIrq;
}

int Nvic::priority(unsigned number) const {
  switch (number) {
    case exception::kReset:
      return -3;
    case exception::kNmi:
      return -2;
    case exception::kHardFault:
      return -1;
    default:
      break;
  }
  if (is_irq(number)) {
    const unsigned irq = number - exception::kFirstIrq;
    return static_cast<int>((stored(kIpr + (irq & ~3u)) >> (8 * (irq & 3u))) & 0xFFu);
  }
  return system_priority_[number & 15u];
}

void Nvic::set_system_priority(unsigned number, std::uint8_t value) {
  if (number >= exception::kMemManage && number < exception::kFirstIrq)
    system_priority_[number] = value & kPriorityMask;
}

std::uint8_t Nvic::system_priority(unsigned number) const {
  return number >= exception::kMemManage && number < exception::kFirstIrq ? system_priority_[number] : 0;
}

int Nvic::group_priority(int priority) const {
  if (priority < 0) return priority;
  // PRIGROUP n: bits [7:n+1] are the group (pre-emption) priority, bits [n:0] the sub-priority.
  const int group_mask = ~((1 << (prigroup_ + 1)) - 1) & 0xFF;
  return priority & group_mask;
}

unsigned Nvic::highest_pending() const {
  unsigned best = 0;
  int best_priority = kThreadPriority;
  // Asked at every block boundary while anything is pending: only the set bits are visited, in
  // exception-number order.
  for (unsigned word = 0; word < kPendingWords; ++word) {
    for (std::uint64_t bits = pending_[word]; bits != 0; bits &= bits - 1) {
      const unsigned number = 64 * word + static_cast<unsigned>(std::countr_zero(bits));
      if (number == 0 || !enabled(number)) continue;
      const int p = priority(number);
      if (p < best_priority) {  // ties go to the lower exception number
        best = number;
        best_priority = p;
      }
    }
  }
  return best;
}

bool Nvic::any_pending_enabled() const {
  for (unsigned word = 0; word < kPendingWords; ++word) {
    for (std::uint64_t bits = pending_[word]; bits != 0; bits &= bits - 1) {
      const unsigned number = 64 * word + static_cast<unsigned>(std::countr_zero(bits));
      if (number != 0 && enabled(number)) return true;
    }
  }
  return false;
}

std::optional<unsigned> Nvic::next_to_take(std::uint32_t primask, std::uint32_t basepri,
                                           std::uint32_t faultmask) const {
  const unsigned candidate = highest_pending();
  if (candidate == 0) return std::nullopt;
  int execution = kThreadPriority;
  for (unsigned number : stack_) execution = std::min(execution, group_priority(priority(number)));
  if ((basepri & 0xFF) != 0)
    execution = std::min(execution, group_priority(static_cast<int>(basepri & 0xFF)));
  if ((primask & 1) != 0) execution = std::min(execution, 0);
  if ((faultmask & 1) != 0) execution = std::min(execution, -1);
  if (group_priority(priority(candidate)) < execution) return candidate;
  return std::nullopt;
}

void Nvic::activate(unsigned number) {
  set_pending_bit(number, false);
  active_[number] = true;
  stack_.push_back(number);
}

void Nvic::deactivate(unsigned number) {
  if (number < kExceptionCount) active_[number] = false;
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    if (*it == number) {
      stack_.erase(std::next(it).base());
      break;
    }
  }
}

}  // namespace corvane::sim
