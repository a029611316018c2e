// Exception entry and return, done by the host because the engine does neither: the basic frame on
// the main stack, EXC_RETURN, IPSR, the vector fetched at VTOR, and the caller-saved FP registers kept
// for the interrupted code.
#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>

#include "corvane/sim/core/machine.hpp"
#include "exception_frame.hpp"

namespace corvane::sim {

using detail::hex32;
using detail::kControlSpsel;
using detail::kExcReturnHandlerMsp;
using detail::kExcReturnThreadMsp;
using detail::kXpsrFlags;
using detail::kXpsrStackAlign;
using detail::kXpsrThumb;

bool Machine::exception_ready() const {
  if (!nvic_.any_pending_enabled()) return false;
  return nvic_.next_to_take(reg(UC_ARM_REG_PRIMASK), reg(UC_ARM_REG_BASEPRI), reg(UC_ARM_REG_FAULTMASK))
      .has_value();
}

void Machine::take_exception() {
  if (!nvic_.any_pending_enabled()) return;
  const auto number =
      nvic_.next_to_take(reg(UC_ARM_REG_PRIMASK), reg(UC_ARM_REG_BASEPRI), reg(UC_ARM_REG_FAULTMASK));
  if (number) enter_exception(*number);
}

void Machine::enter_exception(unsigned number) {
  const std::uint32_t pc = reg(UC_ARM_REG_PC);
  ++entries_[number];
  const std::uint32_t vector_address = scb_.vtor() + 4 * number;
  const std::uint32_t handler = read_word(vector_address);
  const std::uint32_t handler_address = handler & ~1u;
  const std::string name = nvic_.exception_name(number);
  if ((handler & 1u) == 0) {
    nvic_.clear_pending(number);
    fatal_at(name + " taken with no valid vector (entry " + hex32(handler) + ")", vector_address, pc);
    return;
  }
  if (const auto trap = trap_handlers_.find(handler_address); trap != trap_handlers_.end()) {
    nvic_.clear_pending(number);
    const std::string what = trap->second == "Default_Handler"
                                 ? name + " has no handler of its own: entered Default_Handler"
                                 : "entered " + trap->second + " (" + name + ")";
    fatal_at(what, handler_address, pc);
    return;
  }
  if (nvic_.current() == 0 && (reg(UC_ARM_REG_CONTROL) & kControlSpsel) != 0) {
    fatal_at("exception taken while thread mode runs on the process stack (not modelled)", pc, pc);
    return;
  }

  // Basic frame on the main stack, 8-byte aligned; the padding is recorded in stacked xPSR bit 9.
  const std::uint32_t sp = reg(UC_ARM_REG_SP);
  std::uint32_t frame = sp - 32;
  const bool padded = (frame & 4u) != 0;
  if (padded) frame -= 4;
  if (guard_high_ > guard_low_ && frame < guard_high_) {
    fatal_at("stack overflow: the exception frame (sp " + hex32(sp) + ") reaches into the heap reservation",
             frame, pc);
    return;
  }
  const std::uint32_t xpsr = reg(UC_ARM_REG_XPSR);
  const std::uint32_t stacked[8] = {reg(UC_ARM_REG_R0),
                                    reg(UC_ARM_REG_R1),
                                    reg(UC_ARM_REG_R2),
                                    reg(UC_ARM_REG_R3),
                                    reg(UC_ARM_REG_R12),
                                    reg(UC_ARM_REG_LR),
                                    pc & ~1u,
                                    (xpsr & ~kXpsrStackAlign) | (padded ? kXpsrStackAlign : 0) | kXpsrThumb};
  if (uc_mem_write(uc_, frame, stacked, sizeof stacked) != UC_ERR_OK) {
    fatal_at("stack overflow: exception frame outside RAM", frame, pc);
    return;
  }
  // The handler may use S0-S15 freely (caller-saved); the engine keeps them for the interrupted code.
  std::array<std::uint32_t, 17> fp{};
  for (int i = 0; i < 16; ++i) fp[i] = reg(UC_ARM_REG_S0 + i);
  fp[16] = reg(UC_ARM_REG_FPSCR);
  fp_shadow_.push_back(fp);

  const std::uint32_t exc_return = nvic_.current() == 0 ? kExcReturnThreadMsp : kExcReturnHandlerMsp;
  nvic_.activate(number);
  set_reg(UC_ARM_REG_XPSR, (xpsr & kXpsrFlags) | kXpsrThumb | number);
  set_reg(UC_ARM_REG_SP, frame);
  set_reg(UC_ARM_REG_LR, exc_return);
  set_reg(UC_ARM_REG_PC, handler);
  if (diagnostics_.enabled(TraceCategory::irq)) {
    diagnostics_.trace(TraceCategory::irq, "enter " + describe(handler_address) + " for " + name +
                                               " (interrupted pc " + hex32(pc) + ")");
  }
}

void Machine::return_from_exception(std::uint32_t exc_return) {
  const unsigned number = nvic_.current();
  const std::uint32_t pc = reg(UC_ARM_REG_PC);
  if (number == 0) {
    fatal_at("exception return " + hex32(exc_return) + " in thread mode", pc, pc);
    uc_emu_stop(uc_);
    return;
  }
  if (exc_return != kExcReturnThreadMsp && exc_return != kExcReturnHandlerMsp) {
    fatal_at("exception return " + hex32(exc_return) + " to the process stack (not modelled)", pc, pc);
    uc_emu_stop(uc_);
    return;
  }
  const std::uint32_t sp = reg(UC_ARM_REG_SP);
  std::uint32_t frame[8] = {};
  if (uc_mem_read(uc_, sp, frame, sizeof frame) != UC_ERR_OK) {
    fatal_at("exception return with the stack pointer outside RAM", sp, pc);
    uc_emu_stop(uc_);
    return;
  }
  nvic_.deactivate(number);
  const int registers[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                            UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (int i = 0; i < 6; ++i) set_reg(registers[i], frame[i]);
  const std::uint32_t xpsr = frame[7];
  // The stacked xPSR brings back the flags, the IT state and the interrupted exception number.
  set_reg(UC_ARM_REG_XPSR, xpsr & ~kXpsrStackAlign);
  set_reg(UC_ARM_REG_SP, sp + 32 + ((xpsr & kXpsrStackAlign) != 0 ? 4 : 0));
  if (!fp_shadow_.empty()) {
    const auto& fp = fp_shadow_.back();
    for (int i = 0; i < 16; ++i) set_reg(UC_ARM_REG_S0 + i, fp[i]);
    set_reg(UC_ARM_REG_FPSCR, fp[16]);
    fp_shadow_.pop_back();
  }
  set_reg(UC_ARM_REG_PC, frame[6] | 1u);
  if (diagnostics_.enabled(TraceCategory::irq)) {
    diagnostics_.trace(TraceCategory::irq,
                       "return from " + nvic_.exception_name(number) + " to " + hex32(frame[6]));
  }
  if (number >= exception::kFirstIrq) reassert_level(number);
  if (nvic_.any_pending_enabled()) attention_ = true;  // tail-chain at the next boundary
}

void Machine::reassert_level(unsigned number) {
  // An EXTI request is a level: while the line's pending bit stays set, the NVIC sees the
  // interrupt again as soon as its handler returns, and the core re-enters the handler.
  const unsigned irq = number - exception::kFirstIrq;
  if (bus_ == nullptr || !bus_->interrupt_asserted(irq)) {
    if (storm_ && storm_->number == number) storm_.reset();
    return;
  }
  nvic_.set_pending(irq);
  if (!storm_ || storm_->number != number) storm_ = Storm{number, 0, scheduler_.now()};
  if (++storm_->returns < kStormReturns) return;
  const std::uint32_t handler = read_word(scb_.vtor() + 4 * number) & ~1u;
  char span[32];
  std::snprintf(span, sizeof span, "%.3f ms", to_seconds(scheduler_.now() - storm_->since) * 1e3);
  fatal_at("interrupt storm: " + nvic_.exception_name(number) + " entered " + std::to_string(kStormReturns) +
               " times in " + span + ", its handler " + describe(handler) + " returning each time with " +
               std::string(bus_->interrupt_holder(irq)) + " still set",
           handler, reg(UC_ARM_REG_PC));
  uc_emu_stop(uc_);
}

}  // namespace corvane::sim
