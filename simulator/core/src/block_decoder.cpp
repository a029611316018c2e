#include "corvane/sim/core/block_decoder.hpp"

#include <algorithm>

#include "exception_frame.hpp"

namespace corvane::sim {

namespace {

constexpr std::uint16_t kInsnSev = 0xBF40;
constexpr std::uint16_t kInsnSevWide[] = {0xF3AF, 0x8004};
constexpr std::uint16_t kInsnBranchSelf = 0xE7FE;
// A block never starts further back than this from a byte it holds.
constexpr std::uint32_t kLongestBlock = 4096;

}  // namespace

BlockInfo decode_block(std::uint32_t address, std::uint32_t size, const CodeReader& code, bool writes_sp) {
  BlockInfo info;
  info.size = size;
  for (std::uint32_t at = address; at < address + size; ++info.instructions) {
    const std::uint16_t first = code(at);
    const bool wide = detail::is_32bit_prefix(first);
    info.fp = info.fp || detail::is_fp_instruction(first, code(at + 2));
    if (first == kInsnSev || (wide && first == kInsnSevWide[0] && code(at + 2) == kInsnSevWide[1]))
      info.sends_event = true;
    at += wide ? 4 : 2;
  }
  info.spin = size == 2 && code(address) == kInsnBranchSelf;
  info.writes_sp = writes_sp;
  info.marked = info.spin || info.sends_event || info.writes_sp;
  return info;
}

void BlockCache::forget(std::uint32_t address, std::uint32_t size) {
  const auto offset = memory_.flash_offset(address);
  if (!offset) return;
  const std::uint32_t first = *offset / 2;
  const std::uint32_t last = std::min<std::uint32_t>((*offset + size + 1) / 2, memory_.flash_size / 2);
  const std::uint32_t reach = kLongestBlock / 2;
  std::fill(flash_.begin() + (first > reach ? first - reach : 0), flash_.begin() + last, 0u);
}

bool BlockCache::holds_code(std::uint32_t begin, std::uint32_t end) const {
  if (other_.empty()) return false;
  for (auto it = other_.lower_bound(begin > kLongestBlock ? begin - kLongestBlock : 0);
       it != other_.end() && it->first < end; ++it) {
    if (it->first + it->second.size > begin) return true;
  }
  return false;
}

}  // namespace corvane::sim
