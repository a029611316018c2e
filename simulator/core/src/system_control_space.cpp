#include "corvane/sim/core/system_control_space.hpp"

namespace corvane::sim {

const SystemControlSpace::Block& SystemControlSpace::block(std::uint32_t offset) const {
  for (const Block& b : blocks_) {
    if (offset >= b.base && offset - b.base < b.size) return b;
  }
  return blocks_.back();
}

void SystemControlSpace::reset() {
  for (const Block& b : blocks_) b.model->reset();
}

std::uint32_t SystemControlSpace::read(std::uint32_t offset, unsigned size) {
  const Block& b = block(offset);
  return b.model->read(offset - b.base, size);
}

std::uint32_t SystemControlSpace::peek(std::uint32_t offset, unsigned size) {
  const Block& b = block(offset);
  return b.model->peek(offset - b.base, size);
}

void SystemControlSpace::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  const Block& b = block(offset);
  b.model->write(offset - b.base, value, size);
}

std::string_view SystemControlSpace::register_name(std::uint32_t offset) const {
  const Block& b = block(offset);
  return b.model->register_name(offset - b.base);
}

}  // namespace corvane::sim
