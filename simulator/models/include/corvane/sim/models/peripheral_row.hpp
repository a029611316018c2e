// One peripheral instance of a chip, as its catalogue row describes it: name, where it sits on the
// bus, the clock gate and reset bit that RCC holds for it, the clock that drives it, the interrupt
// lines it owns, and how to build its model. The chip builds, maps, resets and clock-checks every
// model from these rows alone, so a new model is its own files plus one row.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "corvane/sim/models/clock_tree.hpp"
#include "corvane/sim/peripheral_model.hpp"

namespace corvane::sim {

class Stm32l476Peripherals;
class Scheduler;
class Diagnostics;
class InterruptSink;
struct PeripheralRow;

// What a model may take from the chip around it when it is built.
struct ModelWiring {
  Scheduler& scheduler;
  Diagnostics& diagnostics;
  InterruptSink& interrupts;
  const ClockTree* clocks;    // RCC's clock tree; nullptr while RCC itself is built
  Stm32l476Peripherals& mcu;  // the models of the rows before this one
};

// The factory of a row whose model is built from its row and the wiring: `.make = build<Spi>`.
template <typename Model>
std::unique_ptr<PeripheralModel> build(const PeripheralRow& row, const ModelWiring& wiring) {
  return std::make_unique<Model>(row, wiring);
}

// The NVIC lines a peripheral raises (up to eight).
class IrqLines {
 public:
  constexpr IrqLines() = default;
  constexpr IrqLines(std::initializer_list<unsigned> lines) {
    for (const unsigned line : lines) lines_[count_++] = static_cast<std::uint8_t>(line);
  }
  constexpr std::span<const std::uint8_t> lines() const { return {lines_.data(), count_}; }
  constexpr bool contains(unsigned line) const {
    return std::find(lines_.begin(), lines_.begin() + count_, line) != lines_.begin() + count_;
  }

 private:
  std::array<std::uint8_t, 8> lines_{};
  std::size_t count_ = 0;
};

struct PeripheralRow {
  using Factory = std::unique_ptr<PeripheralModel> (*)(const PeripheralRow& row, const ModelWiring& wiring);

  std::string_view name;
  std::uint32_t base;
  std::uint32_t size = 0x400;
  std::optional<ClockGate> gate = std::nullopt;  // none: always clocked
  KernelClock kernel = {};
  IrqLines irqs = {};
  // The register table with this instance's reset values, for models whose instances differ in
  // them (the GPIO ports); empty: the model's own table.
  std::span<const RegisterInfo> registers = {};
  // Builds the model; the rows before this one are built already.
  Factory make = nullptr;
};

}  // namespace corvane::sim
