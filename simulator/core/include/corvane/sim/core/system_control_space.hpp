// The System Control Space page at 0xE000E000 as one bus region: SysTick, the NVIC and the SCB
// each see offsets from their own base; every other offset goes to the page's lone registers
// (SystemControlRegisters), which answer an offset without a register as every model does.
#pragma once

#include <array>
#include <cstdint>

#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/core/scb.hpp"
#include "corvane/sim/core/system_control_registers.hpp"
#include "corvane/sim/core/systick.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/mmio_device.hpp"

namespace corvane::sim {

class SystemControlSpace final : public MmioDevice {
 public:
  static constexpr std::uint32_t kBase = 0xE000E000;
  static constexpr std::uint32_t kSize = 0x1000;

  static constexpr std::uint32_t kSysTick = 0x010;
  static constexpr std::uint32_t kNvic = 0x100;
  static constexpr std::uint32_t kScb = 0xD00;

  SystemControlSpace(SysTick& systick, Nvic& nvic, Scb& scb, Diagnostics& diagnostics)
      : lone_(nvic, diagnostics),
        blocks_{{{kSysTick, SysTick::kSize, &systick},
                 {kNvic, Nvic::kSize, &nvic},
                 {kScb, Scb::kSize, &scb},
                 {0, kSize, &lone_}}} {}

  std::string_view name() const override { return "SCS"; }
  void reset() override;
  std::uint32_t read(std::uint32_t offset, unsigned size) override;
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
  // A debugger's read: SysTick without clearing COUNTFLAG, 0 where no register is.
  std::uint32_t peek(std::uint32_t offset, unsigned size) override;
  std::string_view register_name(std::uint32_t offset) const override;

  SystemControlRegisters& lone_registers() { return lone_; }

 private:
  // A block of the page; the first block that holds an offset answers it.
  struct Block {
    std::uint32_t base;
    std::uint32_t size;
    PeripheralModel* model;
  };
  const Block& block(std::uint32_t offset) const;

  SystemControlRegisters lone_;
  std::array<Block, 4> blocks_;  // SysTick, NVIC, SCB, then the lone registers over the whole page
};

}  // namespace corvane::sim
