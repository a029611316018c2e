#include "corvane/sim/peripheral_model.hpp"

#include <cstdio>
#include <stdexcept>

namespace corvane::sim {

namespace {

std::uint32_t size_mask(unsigned size) { return size >= 4 ? 0xFFFF'FFFFu : (1u << (8 * size)) - 1u; }

}  // namespace

std::string mhz(std::uint32_t hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g MHz", static_cast<double>(hz) / 1e6);
  return text;
}

PeripheralModel::PeripheralModel(std::string_view name, std::span<const RegisterInfo> registers,
                                 Diagnostics& diagnostics, const ClockGates* gates,
                                 std::optional<ClockGate> gate)
    : diagnostics_(diagnostics), name_(name), registers_(registers), gates_(gates), gate_(gate) {
  for (std::size_t row = 0; row < registers_.size(); ++row) {
    const std::uint32_t word = registers_[row].offset / 4;
    if ((registers_[row].offset & 3u) != 0)
      throw std::logic_error(std::string(name) + ": unaligned register");
    if (word >= slots_.size()) slots_.resize(word + 1, kNoRegister);
    slots_[word] = static_cast<std::int16_t>(row);
  }
  values_.resize(registers_.size());
  PeripheralModel::reset();
}

void PeripheralModel::reset() {
  for (std::size_t row = 0; row < registers_.size(); ++row) values_[row] = registers_[row].reset;
}

std::string_view PeripheralModel::register_name(std::uint32_t offset) const {
  const RegisterInfo* info = find(offset & ~3u);
  return info != nullptr ? info->name : std::string_view("?");
}

std::optional<AwaitedFlag> PeripheralModel::awaited_flag(std::uint32_t offset, std::uint32_t value) const {
  const RegisterInfo* info = find(offset & ~3u);
  if (info == nullptr) return std::nullopt;
  std::optional<AwaitedFlag> awaited = awaited_status(info->offset, value);
  if (!clocked()) {
    if (!awaited) awaited = AwaitedFlag{};
    awaited->why = "the peripheral's bus clock is off (RCC enable bit clear), so its registers read 0";
  }
  return awaited;
}

std::string PeripheralModel::subject(std::uint32_t reg) const {
  std::string text(name_);
  text += '.';
  const RegisterInfo* info = find(reg);
  text += info != nullptr ? std::string(info->name) : "+" + hex(reg, 3);
  return text;
}

void PeripheralModel::report(ReportKind kind, std::uint32_t reg, std::string_view message, const char* file,
                             unsigned line) const {
  const Diagnostics::SourceKey key{this, reg, file, line};
  if (diagnostics_.count_repeat(kind, key)) return;
  diagnostics_.report(kind, key, subject(reg), message);
}

void PeripheralModel::trace(TraceCategory category, std::string_view message) const {
  if (!diagnostics_.enabled(category)) return;
  std::string line(name_);
  line += ": ";
  line += message;
  diagnostics_.trace(category, line);
}

bool PeripheralModel::clocked() const { return !gate_ || gates_ == nullptr || gates_->gate_open(*gate_); }

bool PeripheralModel::check_clock(std::uint32_t reg, bool is_write) {
  if (clocked()) {
    unclocked_warned_ = 0;
    return true;
  }
  const std::size_t index = slot(reg);
  const std::uint64_t bit = std::uint64_t{1} << ((2 * index + (is_write ? 1 : 0)) % 64);
  if ((unclocked_warned_ & bit) == 0) {
    unclocked_warned_ |= bit;
    warn(reg, is_write ? "write while the peripheral's bus clock is off (RCC enable bit clear); ignored"
                       : "read while the peripheral's bus clock is off (RCC enable bit clear); reads 0");
  }
  return false;
}

std::uint32_t PeripheralModel::written(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes) const {
  const RegisterInfo& row = registers_[slot(reg)];
  const std::uint32_t bits = value & lanes;
  std::uint32_t next = (stored(reg) & ~(row.writable & lanes)) | (bits & row.writable);
  return next & ~(bits & row.write_one_clear);
}

std::uint32_t PeripheralModel::read_register(std::uint32_t reg, unsigned) { return stored(reg); }

void PeripheralModel::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  write_plain(registers_[slot(reg)], value, lanes);
}

void PeripheralModel::write_plain(const RegisterInfo& row, std::uint32_t value, std::uint32_t lanes) {
  if (row.writable == 0 && row.write_one_clear == 0 && row.unimplemented == 0) {
    warn_read_only(row.offset);
    return;
  }
  const std::uint32_t next = written(row.offset, value, lanes);
  const std::uint32_t effective = (next & row.writable) | (value & lanes & ~row.writable);
  if ((effective & row.unimplemented) != 0) {
    not_modelled(row.offset, std::string(row.missing) + " is not modelled; write " + hex(value & lanes) +
                                 (row.writable != 0 ? " kept without effect" : " ignored"));
  }
  values_[slot(row.offset)] = next;
}

std::uint32_t PeripheralModel::read(std::uint32_t offset, unsigned size) {
  const std::uint32_t reg = offset & ~3u;
  const unsigned lane = offset & 3u;
  const RegisterInfo* row = find(reg);
  if (row == nullptr) {
    warn(reg, "read of an offset that holds no register; reads 0");
    return 0;
  }
  if (lane + size > 4) {
    warn(reg, "access crosses a register boundary; reads 0");
    return 0;
  }
  if (!check_clock(reg, false)) return 0;
  if ((row->hooks & kWordOnly) != 0 && size != 4)
    warn(reg, std::to_string(size) + "-byte read of a register that takes whole words");
  const std::uint32_t whole = (row->hooks & kOnRead) != 0 ? read_register(reg, size) : values_[slot(reg)];
  return (whole >> (8 * lane)) & size_mask(size);
}

std::uint32_t PeripheralModel::peek(std::uint32_t offset, unsigned size) {
  const std::uint32_t reg = offset & ~3u;
  const unsigned lane = offset & 3u;
  const RegisterInfo* row = find(reg);
  if (row == nullptr || lane + size > 4 || !clocked()) return 0;
  const std::uint32_t whole = (row->hooks & kOnRead) != 0 ? peek_register(reg) : values_[slot(reg)];
  return (whole >> (8 * lane)) & size_mask(size);
}

void PeripheralModel::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  const std::uint32_t reg = offset & ~3u;
  const unsigned lane = offset & 3u;
  const RegisterInfo* row = find(reg);
  if (row == nullptr) {
    warn(reg, "write to an offset that holds no register (" + hex(value) + ") ignored");
    return;
  }
  if (lane + size > 4) {
    warn(reg, "access crosses a register boundary; ignored");
    return;
  }
  if (!check_clock(reg, true)) return;
  if ((row->hooks & kWordOnly) != 0 && size != 4)
    warn(reg, std::to_string(size) + "-byte write to a register that takes whole words");
  const std::uint32_t lanes = size_mask(size) << (8 * lane);
  const std::uint32_t placed = (value << (8 * lane)) & lanes;
  if ((row->hooks & kOnWrite) != 0) {
    write_register(reg, placed, lanes, size);
  } else {
    write_plain(*row, placed, lanes);
  }
}

}  // namespace corvane::sim
