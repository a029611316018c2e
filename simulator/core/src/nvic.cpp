#include "corvane/sim/core/nvic.hpp"

#include <algorithm>
#include <cstring>

namespace corvane::sim {
namespace {

constexpr const char* kSystemNames[16] = {"(none)",       "Reset",         "NMI",           "HardFault",
                                          "MemManage",    "BusFault",      "UsageFault",    "(reserved 7)",
                                          "(reserved 8)", "(reserved 9)",  "(reserved 10)", "SVCall",
                                          "DebugMonitor", "(reserved 13)", "PendSV",        "SysTick"};

constexpr int kThreadPriority = 256;  // execution priority with nothing active and no mask

bool is_irq(unsigned number) { return number >= exception::kFirstIrq && number < kExceptionCount; }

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
    : diagnostics_(diagnostics),
      irq_names_(irq_names.first(std::min<std::size_t>(irq_names.size(), kMaxIrqCount))) {
  reset();
}

void Nvic::reset() {
  pending_.fill(false);
  active_.fill(false);
  irq_enabled_.fill(false);
  irq_priority_.fill(0);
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

std::uint32_t Nvic::read(std::uint32_t offset, unsigned size) {
  if (offset >= kIpr && offset < kIprEnd) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      const unsigned irq = offset - kIpr + i;
      if (irq < irq_count()) value |= static_cast<std::uint32_t>(irq_priority_[irq]) << (8 * i);
    }
    return value;
  }
  if (size != 4 || (offset & 3) != 0) {
    diagnostics_.warn("NVIC: " + std::to_string(size) + "-byte read of a word register at offset " +
                      std::to_string(offset));
  }
  const unsigned word = (offset & 0x7F) / 4;
  if ((offset & 0x7F) >= 0x20) return 0;
  switch (offset & ~0x7Fu) {
    case kIser:
    case kIcer: {
      std::uint32_t value = 0;
      for (unsigned bit = 0; bit < 32; ++bit) {
        const unsigned irq = word * 32 + bit;
        if (irq < irq_count() && irq_enabled_[irq]) value |= 1u << bit;
      }
      return value;
    }
    case kIspr:
    case kIcpr:
      return bank(pending_, word);
    case kIabr:
      return bank(active_, word);
    default:
      break;
  }
  return 0;  // reserved space reads as zero
}

void Nvic::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  if (offset >= kIpr && offset < kIprEnd) {
    for (unsigned i = 0; i < size; ++i) {
      const unsigned irq = offset - kIpr + i;
      // Only the top four bits of each priority byte exist; the rest read back as zero.
      if (irq < irq_count())
        irq_priority_[irq] = static_cast<std::uint8_t>((value >> (8 * i)) & kPriorityMask);
    }
    return;
  }
  if (size != 4 || (offset & 3) != 0) {
    diagnostics_.warn("NVIC: " + std::to_string(size) + "-byte write to a word register at offset " +
                      std::to_string(offset));
  }
  const unsigned word = (offset & 0x7F) / 4;
  const bool in_bank = (offset & 0x7F) < 0x20;
  for (unsigned bit = 0; bit < 32 && in_bank; ++bit) {
    const unsigned irq = word * 32 + bit;
    if ((value & (1u << bit)) == 0 || irq >= irq_count()) continue;
    switch (offset & ~0x7Fu) {
      case kIser:
        irq_enabled_[irq] = true;
        break;
      case kIcer:
        irq_enabled_[irq] = false;
        break;
      case kIspr:
        pending_[exception::kFirstIrq + irq] = true;
        break;
      case kIcpr:
        pending_[exception::kFirstIrq + irq] = false;
        break;
      default:
        break;  // IABR is read-only
    }
  }
  if ((offset & ~0x7Fu) == kIabr) diagnostics_.warn("NVIC: write to the read-only IABR ignored");
}

void Nvic::set_pending(unsigned irq) {
  if (irq >= irq_count() || irq_names_[irq].empty()) {
    diagnostics_.warn("NVIC: interrupt request on IRQ " + std::to_string(irq) + ", which this device lacks");
    return;
  }
  pend(exception::kFirstIrq + irq);
}

void Nvic::pend(unsigned number) {
  if (number < kExceptionCount) {
    pending_[number] = true;
    ++requests_;
  }
}

void Nvic::clear_pending(unsigned number) {
  if (number < kExceptionCount) pending_[number] = false;
}

bool Nvic::enabled(unsigned number) const {
  if (is_irq(number)) return irq_enabled_[number - exception::kFirstIrq];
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
  if (is_irq(number)) return irq_priority_[number - exception::kFirstIrq];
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
  // Asked at every block boundary while anything is pending: memchr finds the next pending bit
  // (a bool's byte is 1 when set) instead of a test of every exception number.
  const unsigned count = exception::kFirstIrq + irq_count();
  const auto* bits = reinterpret_cast<const unsigned char*>(pending_.data());
  for (unsigned number = 1; number < count; ++number) {
    const void* next = std::memchr(bits + number, 1, count - number);
    if (next == nullptr) break;
    number = static_cast<unsigned>(static_cast<const unsigned char*>(next) - bits);
    if (!enabled(number)) continue;
    const int p = priority(number);
    if (p < best_priority) {  // ties go to the lower exception number
      best = number;
      best_priority = p;
    }
  }
  return best;
}

bool Nvic::any_pending_enabled() const { return highest_pending() != 0; }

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
  pending_[number] = false;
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
