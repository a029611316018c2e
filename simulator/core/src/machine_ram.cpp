// RAM as the core sees it: SRAM1 and SRAM2 are host buffers mapped into the engine.
//
// The write guards (image_layout.hpp) cost nothing on the accesses they do not concern: the pages
// holding a guarded range are mapped read-only, so a store there reaches the memory fault hook,
// which reports it when it starts in a guarded range and makes the store itself. A write hook
// would see the same stores, but any memory hook sends every load and store of the image down the
// engine's slow path (docs/unicorn-cortex-m.md).
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

#include "corvane/sim/core/machine.hpp"

namespace corvane::sim {

namespace {

std::uint8_t* zeroed_pages(std::uint32_t size) {
  if (size == 0) return nullptr;
  auto* host = static_cast<std::uint8_t*>(std::aligned_alloc(4096, (size + 4095) & ~4095u));
  if (host == nullptr) throw std::bad_alloc();
  std::memset(host, 0, size);
  return host;
}

bool overlaps(std::uint32_t begin, std::uint32_t end, std::uint32_t other_begin, std::uint32_t other_end) {
  return begin < other_end && other_begin < end;
}

}  // namespace

void Machine::map_ram() {
  if (sram1_ == nullptr) {
    sram1_ = zeroed_pages(memory_.sram1_size);
    sram2_ = zeroed_pages(memory_.sram2_size);
  } else {
    // Mapped writable at construction; mapped again now that the guards are known.
    if (uc_mem_unmap(uc_, memory_.sram1_base, memory_.sram1_size) != UC_ERR_OK)
      throw std::runtime_error("unmap SRAM1");
    if (memory_.sram2_size != 0 && uc_mem_unmap(uc_, memory_.sram2_base, memory_.sram2_size) != UC_ERR_OK)
      throw std::runtime_error("unmap SRAM2");
  }
  map_ram_block(memory_.sram1_base, memory_.sram1_size, sram1_);
  if (memory_.sram2_size != 0) map_ram_block(memory_.sram2_base, memory_.sram2_size, sram2_);
}

void Machine::map_ram_block(std::uint32_t base, std::uint32_t size, std::uint8_t* host) {
  std::uint32_t page = 0;
  if (uc_ctl_get_page_size(uc_, &page) != UC_ERR_OK || page == 0)
    throw std::runtime_error("engine page size");
  const auto guarded = [this, page](std::uint32_t at) {
    if (guards_.high > guards_.low && overlaps(at, at + page, guards_.low, guards_.high)) return true;
    return std::any_of(guards_.stray.begin(), guards_.stray.end(),
                       [&](const auto& range) { return overlaps(at, at + page, range.first, range.second); });
  };
  // Runs of pages with the same protection, each one mapping of the host buffer.
  std::uint32_t run = 0;
  while (run < size) {
    const bool read_only = guarded(base + run);
    std::uint32_t end = run + page;
    while (end < size && guarded(base + end) == read_only) end += page;
    end = std::min(end, size);
    const std::uint32_t protection = read_only ? UC_PROT_READ | UC_PROT_EXEC : UC_PROT_ALL;
    if (uc_mem_map_ptr(uc_, base + run, end - run, protection, host + run) != UC_ERR_OK)
      throw std::runtime_error("map RAM at " + std::to_string(base + run));
    run = end;
  }
}

void Machine::fill_ram() {
  // Straight into the host buffers: through the engine, each read-only page written would cost a
  // rebuild of its memory map and a flush of its TLB.
  for (const auto& [base, size, host] : {std::tuple{memory_.sram1_base, memory_.sram1_size, sram1_},
                                         std::tuple{memory_.sram2_base, memory_.sram2_size, sram2_}}) {
    if (size == 0) continue;
    if (!ram_seed_) {
      std::memset(host, 0, size);
    } else {
      for (std::uint32_t offset = 0; offset + 4 <= size; offset += 4) {
        const std::uint32_t word = ram_pattern_word(*ram_seed_, base + offset);
        std::memcpy(host + offset, &word, sizeof word);
      }
    }
    // Code the engine translated from RAM would not see the new bytes.
    if (blocks_.holds_code(base, base + size)) uc_ctl_remove_cache(uc_, base, std::uint64_t{base} + size);
  }
}

std::uint8_t* Machine::ram_host(std::uint32_t address, std::uint32_t size) const {
  if (memory_.in_sram1(address) && address - memory_.sram1_base + std::uint64_t{size} <= memory_.sram1_size)
    return sram1_ + (address - memory_.sram1_base);
  if (memory_.in_sram2(address) && address - memory_.sram2_base + std::uint64_t{size} <= memory_.sram2_size)
    return sram2_ + (address - memory_.sram2_base);
  return nullptr;
}

void Machine::store_to_guarded_page(std::uint32_t address, unsigned size, std::uint64_t value) {
  // A guard, as a write hook on its range would see it: the store's first byte in the range.
  if (guards_.high > guards_.low && address >= guards_.low && address < guards_.high) {
    diagnostics_.fatal(heap_reservation_write(address, reg(UC_ARM_REG_SP)), address);
    attention_ = true;
  }
  for (const auto& [begin, end] : guards_.stray) {
    if (address < begin || address >= end) continue;
    diagnostics_.fatal(memory_.in_sram2(address)
                           ? "write outside .data, .bss and the stack: SRAM2, which the image does not use"
                           : "write outside .data, .bss and the stack",
                       address);
    attention_ = true;
  }
  // The engine makes such a store too, unless the host wrote the page through uc_mem_write,
  // which leaves it read-only to the core as well: made here, the store lands either way. Bytes
  // past the end of RAM are left to the engine, which faults on them as before.
  std::uint32_t in_ram = size;
  while (in_ram > 0 && ram_host(address, in_ram) == nullptr) --in_ram;
  if (in_ram == 0) return;
  std::memcpy(ram_host(address, in_ram), &value, std::min<std::size_t>(in_ram, sizeof value));
  // Code translated from these bytes is stale if the engine dropped the store.
  if (blocks_.holds_code(address, address + in_ram)) uc_ctl_remove_cache(uc_, address, address + in_ram);
}

}  // namespace corvane::sim
