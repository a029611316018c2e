// The System Control Space page at 0xE000E000 as one bus region: SysTick, the NVIC and the SCB
// each see offsets from their own base; the few lone registers of the page (ICTR, ACTLR, STIR and
// the FPU context registers) live here. An offset no model claims is a fatal access.
#pragma once

#include <cstdint>

#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/core/scb.hpp"
#include "corvane/sim/core/systick.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/mmio_device.hpp"

namespace corvane::sim {

class SystemControlSpace final : public MmioDevice {
 public:
  static constexpr std::uint32_t kBase = 0xE000E000;
  static constexpr std::uint32_t kSize = 0x1000;

  static constexpr std::uint32_t kIctr = 0x004;
  static constexpr std::uint32_t kActlr = 0x008;
  static constexpr std::uint32_t kSysTick = 0x010;
  static constexpr std::uint32_t kNvic = 0x100;
  static constexpr std::uint32_t kScb = 0xD00;
  static constexpr std::uint32_t kMpu = 0xD90;  // MPU_TYPE .. MPU_RASR_A3
  static constexpr std::uint32_t kMpuEnd = 0xDC0;
  static constexpr std::uint32_t kStir = 0xF00;
  static constexpr std::uint32_t kFpccr = 0xF34;
  static constexpr std::uint32_t kFpcar = 0xF38;
  static constexpr std::uint32_t kFpdscr = 0xF3C;

  SystemControlSpace(SysTick& systick, Nvic& nvic, Scb& scb, Diagnostics& diagnostics)
      : systick_(systick), nvic_(nvic), scb_(scb), diagnostics_(diagnostics) {}

  std::string_view name() const override { return "SCS"; }
  void reset() override;
  std::uint32_t read(std::uint32_t offset, unsigned size) override;
  void write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
  // A debugger's read: SysTick without clearing COUNTFLAG, 0 where no register is modelled.
  std::uint32_t peek(std::uint32_t offset, unsigned size) override;

 private:
  SysTick& systick_;
  Nvic& nvic_;
  Scb& scb_;
  Diagnostics& diagnostics_;
  std::uint32_t actlr_ = 0;
  std::uint32_t fpccr_ = 0;
  std::uint32_t fpcar_ = 0;
  std::uint32_t fpdscr_ = 0;
  std::uint32_t mpu_[(kMpuEnd - kMpu) / 4] = {};
};

}  // namespace corvane::sim
