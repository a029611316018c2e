// What the core needs to know of a translated block before it runs, decoded once from its code
// and cached: how many instructions it holds (time is counted per block), and the few things that
// make the block hook look closer (a `b .`, a `sev`, an FPU instruction, a write to SP).
//
// Blocks in flash are cached in a table indexed by flash offset, one packed word each, shared by
// the flash's own addresses and its boot alias; blocks elsewhere (code in RAM) in a map. A block
// whose size differs from the cached one (the engine split it differently) is decoded again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "corvane/sim/memory_map.hpp"

namespace corvane::sim {

struct BlockInfo {
  std::uint32_t size = 0;
  std::uint32_t instructions = 0;
  bool marked = false;       // spin, sends_event or writes_sp: the block hook must look at it
  bool spin = false;         // the block is a single `b .`
  bool sends_event = false;  // the block holds a `sev`
  bool fp = false;           // it holds an FPU (CP10/CP11) instruction
  bool writes_sp = false;    // it holds, or follows, an instruction that writes SP from a register
  bool operator==(const BlockInfo&) const = default;
};

// The halfword of code at an address.
using CodeReader = std::function<std::uint16_t(std::uint32_t address)>;

// Decodes the Thumb code of [address, address + size). `writes_sp` comes from the image's list of
// instructions that write SP (see machine_stack_pointer.cpp).
BlockInfo decode_block(std::uint32_t address, std::uint32_t size, const CodeReader& code, bool writes_sp);

class BlockCache {
 public:
  explicit BlockCache(const MemoryMap& memory) : memory_(memory), flash_(memory.flash_size / 2, 0) {}

  // The block at `address` of `size` bytes; `decode(address, size)` gives it when it is not cached.
  // Asked before every block the core runs: a flash block already seen costs a table read.
  template <typename Decode>
  BlockInfo get(std::uint32_t address, std::uint32_t size, Decode&& decode) {
    if (const auto offset = memory_.flash_offset(address)) {
      const std::uint32_t packed = flash_[*offset / 2];
      if ((packed >> kSizeShift) == size) return unpack(packed);
    }
    return decode_and_keep(address, size, decode);
  }

  // Forgets the flash blocks that may hold a byte of [address, address + size), an address at the
  // flash's base or its alias (a block starts at most 4 KB before its last byte).
  void forget(std::uint32_t address, std::uint32_t size);
  // Whether a block outside flash (code in RAM) holds a byte of [begin, end).
  bool holds_code(std::uint32_t begin, std::uint32_t end) const;

 private:
  template <typename Decode>
  [[gnu::noinline]] BlockInfo decode_and_keep(std::uint32_t address, std::uint32_t size, Decode& decode) {
    if (const auto offset = memory_.flash_offset(address)) {
      const BlockInfo info = decode(address, size);
      flash_[*offset / 2] = pack(info);
      return info;
    }
    auto found = other_.find(address);
    if (found == other_.end() || found->second.size != size)
      found = other_.insert_or_assign(address, decode(address, size)).first;
    return found->second;
  }

  // Size above bit 16, instruction count from bit 5, then writes_sp, fp, sends_event, spin, marked.
  static constexpr unsigned kSizeShift = 16;
  static constexpr unsigned kCountShift = 5;
  static std::uint32_t pack(const BlockInfo& b) {
    return b.size << kSizeShift | b.instructions << kCountShift | (b.writes_sp ? 16u : 0u) |
           (b.fp ? 8u : 0u) | (b.sends_event ? 4u : 0u) | (b.spin ? 2u : 0u) | (b.marked ? 1u : 0u);
  }
  static BlockInfo unpack(std::uint32_t packed) {
    return BlockInfo{packed >> kSizeShift, (packed & 0xFFFF) >> kCountShift,
                     (packed & 1u) != 0,   (packed & 2u) != 0,
                     (packed & 4u) != 0,   (packed & 8u) != 0,
                     (packed & 16u) != 0};
  }

  MemoryMap memory_;
  std::vector<std::uint32_t> flash_;  // packed BlockInfo by flash offset / 2; 0 = not decoded
  std::map<std::uint32_t, BlockInfo> other_;
};

}  // namespace corvane::sim
