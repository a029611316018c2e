// The lone registers of the System Control Space page (offsets from 0xE000E000): ICTR, ACTLR, the
// MPU, STIR and the FPU context registers. The page's blocks (SysTick, NVIC, SCB) are models of
// their own; SystemControlSpace routes every other offset here, so that an offset no register
// holds gets the answer every model gives: reported, reads 0, write ignored.
#pragma once

#include <cstdint>

#include "corvane/sim/core/nvic.hpp"
#include "corvane/sim/diagnostics.hpp"
#include "corvane/sim/peripheral_model.hpp"

namespace corvane::sim {

class SystemControlRegisters final : public PeripheralModel {
 public:
  static constexpr std::uint32_t kIctr = 0x004;
  static constexpr std::uint32_t kActlr = 0x008;
  static constexpr std::uint32_t kMpuType = 0xD90;
  static constexpr std::uint32_t kMpuCtrl = 0xD94;
  static constexpr std::uint32_t kMpuRnr = 0xD98;
  static constexpr std::uint32_t kMpuRbar = 0xD9C;
  static constexpr std::uint32_t kMpuRasr = 0xDA0;
  static constexpr std::uint32_t kMpuRbarA1 = 0xDA4;
  static constexpr std::uint32_t kMpuRasrA1 = 0xDA8;
  static constexpr std::uint32_t kMpuRbarA2 = 0xDAC;
  static constexpr std::uint32_t kMpuRasrA2 = 0xDB0;
  static constexpr std::uint32_t kMpuRbarA3 = 0xDB4;
  static constexpr std::uint32_t kMpuRasrA3 = 0xDB8;
  static constexpr std::uint32_t kStir = 0xF00;
  static constexpr std::uint32_t kFpccr = 0xF34;
  static constexpr std::uint32_t kFpcar = 0xF38;
  static constexpr std::uint32_t kFpdscr = 0xF3C;

  static constexpr std::uint32_t kIctrIntLinesNum = 0xF;  // lines in 32s, less one
  static constexpr std::uint32_t kActlrDisMcycInt = 1u << 0;
  static constexpr std::uint32_t kActlrDisDefWbuf = 1u << 1;
  static constexpr std::uint32_t kActlrDisFold = 1u << 2;
  static constexpr std::uint32_t kActlrDisFpca = 1u << 8;
  static constexpr std::uint32_t kActlrDisOofp = 1u << 9;
  static constexpr std::uint32_t kActlrWritable =
      kActlrDisMcycInt | kActlrDisDefWbuf | kActlrDisFold | kActlrDisFpca | kActlrDisOofp;
  static constexpr unsigned kMpuTypeDregionShift = 8;
  static constexpr std::uint32_t kMpuTypeEightRegions = 8u << kMpuTypeDregionShift;  // unified
  static constexpr std::uint32_t kMpuCtrlEnable = 1u << 0;
  static constexpr std::uint32_t kMpuCtrlHfnmiEna = 1u << 1;
  static constexpr std::uint32_t kMpuCtrlPrivDefEna = 1u << 2;
  static constexpr std::uint32_t kMpuCtrlWritable = kMpuCtrlEnable | kMpuCtrlHfnmiEna | kMpuCtrlPrivDefEna;
  static constexpr std::uint32_t kMpuRnrRegion = 0xFF;
  static constexpr std::uint32_t kStirIntId = 0x1FF;
  static constexpr std::uint32_t kFpccrLspen = 1u << 30;
  static constexpr std::uint32_t kFpccrAspen = 1u << 31;
  static constexpr std::uint32_t kFpccrReset = kFpccrAspen | kFpccrLspen;

  SystemControlRegisters(Nvic& nvic, Diagnostics& diagnostics);

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  Nvic& nvic_;
};

}  // namespace corvane::sim
