#include "corvane/sim/core/system_control_space.hpp"

namespace corvane::sim {
namespace {

constexpr std::uint32_t kIctrLines = 2;            // INTLINESNUM: up to 96 interrupts
constexpr std::uint32_t kFpccrReset = 0xC0000000;  // ASPEN and LSPEN
constexpr std::uint32_t kMpuType = 0x00000800;     // eight regions, unified
constexpr std::uint32_t kMpuCtrlEnable = 1;

bool within(std::uint32_t offset, std::uint32_t base, std::uint32_t size) {
  return offset >= base && offset < base + size;
}

}  // namespace

void SystemControlSpace::reset() {
  actlr_ = 0;
  fpccr_ = kFpccrReset;
  fpcar_ = 0;
  fpdscr_ = 0;
  for (auto& word : mpu_) word = 0;
  systick_.reset();
  nvic_.reset();
  scb_.reset();
}

std::uint32_t SystemControlSpace::read(std::uint32_t offset, unsigned size) {
  if (within(offset, kSysTick, SysTick::kSize)) return systick_.read(offset - kSysTick, size);
  if (within(offset, kNvic, Nvic::kSize)) return nvic_.read(offset - kNvic, size);
  if (within(offset, kScb, Scb::kSize)) return scb_.read(offset - kScb, size);
  if (within(offset, kMpu, kMpuEnd - kMpu)) return offset == kMpu ? kMpuType : mpu_[(offset - kMpu) / 4];
  switch (offset) {
    case kIctr:
      return kIctrLines;
    case kActlr:
      return actlr_;
    case kStir:
      return 0;
    case kFpccr:
      return fpccr_;
    case kFpcar:
      return fpcar_;
    case kFpdscr:
      return fpdscr_;
    default:
      break;
  }
  diagnostics_.fatal("read of unmodelled system control register", kBase + offset);
  return 0;
}

void SystemControlSpace::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
  if (within(offset, kSysTick, SysTick::kSize)) return systick_.write(offset - kSysTick, value, size);
  if (within(offset, kNvic, Nvic::kSize)) return nvic_.write(offset - kNvic, value, size);
  if (within(offset, kScb, Scb::kSize)) return scb_.write(offset - kScb, value, size);
  if (within(offset, kMpu, kMpuEnd - kMpu)) {
    if (offset == kMpu + 4 && (value & kMpuCtrlEnable) != 0) {
      diagnostics_.not_modelled("MPU", "enabled, but memory protection is not modelled");
    }
    if (offset != kMpu) mpu_[(offset - kMpu) / 4] = value;
    return;
  }
  switch (offset) {
    case kActlr:
      actlr_ = value;
      return;
    case kStir:
      nvic_.set_pending(value & 0x1FF);
      return;
    case kFpccr:
      fpccr_ = value;
      return;
    case kFpcar:
      fpcar_ = value;
      return;
    case kFpdscr:
      fpdscr_ = value;
      return;
    case kIctr:
      diagnostics_.warn("SCS: write to the read-only ICTR ignored");
      return;
    default:
      break;
  }
  diagnostics_.fatal("write to unmodelled system control register", kBase + offset);
}

}  // namespace corvane::sim
