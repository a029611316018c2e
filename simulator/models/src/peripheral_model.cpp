#include "corvane/sim/models/peripheral_model.hpp"

#include <algorithm>
#include <cstdio>

namespace corvane::sim {

namespace {

std::uint32_t size_mask(unsigned size) { return size >= 4 ? 0xFFFF'FFFFu : (1u << (8 * size)) - 1u; }

}  // namespace

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string mhz(std::uint32_t hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g MHz", static_cast<double>(hz) / 1e6);
  return text;
}

PeripheralModel::PeripheralModel(std::string_view name, std::span<const RegisterInfo> registers,
                                 Diagnostics& diagnostics, const ClockTree* clocks,
                                 std::optional<ClockGate> gate)
    : diagnostics_(diagnostics), clocks_(clocks), name_(name), registers_(registers), gate_(gate) {}

const RegisterInfo* PeripheralModel::find(std::uint32_t reg) const {
  const auto found = std::find_if(registers_.begin(), registers_.end(),
                                  [reg](const RegisterInfo& info) { return info.offset == reg; });
  return found != registers_.end() ? &*found : nullptr;
}

std::string_view PeripheralModel::register_name(std::uint32_t offset) const {
  const RegisterInfo* info = find(offset & ~3u);
  return info != nullptr ? info->name : std::string_view("?");
}

void PeripheralModel::warn(std::uint32_t reg, std::string_view message) const {
  std::string line(name_);
  line += '.';
  const RegisterInfo* info = find(reg);
  line += info != nullptr ? std::string(info->name) : "+" + hex(reg, 3);
  line += ": ";
  line += message;
  if (const std::uint32_t pc = diagnostics_.pc(); pc != 0) line += " (pc " + hex(pc) + ")";
  diagnostics_.warn(line);
}

void PeripheralModel::warn_read_only(std::uint32_t reg) const {
  warn(reg, "write to a read-only register ignored");
}

void PeripheralModel::trace(TraceCategory category, std::string_view message) const {
  if (!diagnostics_.enabled(category)) return;
  std::string line(name_);
  line += ": ";
  line += message;
  diagnostics_.trace(category, line);
}

bool PeripheralModel::clocked() const {
  return !gate_ || clocks_ == nullptr || clocks_->clock_enabled(*gate_);
}

bool PeripheralModel::check_clock(std::uint32_t reg, bool is_write) {
  if (clocked()) {
    unclocked_warned_ = 0;
    return true;
  }
  const auto index = static_cast<unsigned>(find(reg) - registers_.data());
  const std::uint64_t bit = std::uint64_t{1} << ((2 * index + (is_write ? 1 : 0)) % 64);
  if ((unclocked_warned_ & bit) == 0) {
    unclocked_warned_ |= bit;
    warn(reg, is_write ? "write while the peripheral's bus clock is off (RCC enable bit clear); ignored"
                       : "read while the peripheral's bus clock is off (RCC enable bit clear); reads 0");
  }
  return false;
}

std::uint32_t PeripheralModel::read(std::uint32_t offset, unsigned size) {
  const std::uint32_t reg = offset & ~3u;
  const unsigned lane = offset & 3u;
  if (find(reg) == nullptr) {
    warn(reg, "read of an offset that holds no register; reads 0");
    return 0;
  }
  if (lane + size > 4) {
    warn(reg, "access crosses a register boundary; reads 0");
    return 0;
  }
  if (!check_clock(reg, false)) return 0;
  return (read_register(reg, size) >> (8 * lane)) & size_mask(size);
}

std::uint32_t PeripheralModel::peek(std::uint32_t offset, unsigned size) {
  const std::uint32_t reg = offset & ~3u;
  const unsigned lane = offset & 3u;
  if (find(reg) == nullptr || lane + size > 4 || !clocked()) return 0;
  return (peek_register(reg) >> (8 * lane)) & size_mask(size);
}

void PeripheralModel::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  const std::uint32_t reg = offset & ~3u;
  const unsigned lane = offset & 3u;
  if (find(reg) == nullptr) {
    warn(reg, "write to an offset that holds no register (" + hex(value) + ") ignored");
    return;
  }
  if (lane + size > 4) {
    warn(reg, "access crosses a register boundary; ignored");
    return;
  }
  if (!check_clock(reg, true)) return;
  const std::uint32_t lanes = size_mask(size) << (8 * lane);
  write_register(reg, (value << (8 * lane)) & lanes, lanes, size);
}

}  // namespace corvane::sim
