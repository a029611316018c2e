// Exception entry and return, done by the host because the engine does neither: the basic or
// extended (FP) frame on the main stack, EXC_RETURN, IPSR, CONTROL.FPCA, the vector fetched at VTOR
// and what the device would do with a bad one; and the FPU access check the engine cannot make.
#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>

#include "corvane/sim/core/machine.hpp"
#include "corvane/sim/core/system_control_registers.hpp"
#include "exception_frame.hpp"

namespace corvane::sim {

using detail::exc_return_meaning;
using detail::hex32;
using detail::is_32bit_prefix;
using detail::is_exc_return;
using detail::is_fp_instruction;
using detail::kBasicFrameWords;
using detail::kControlFpca;
using detail::kControlNpriv;
using detail::kControlSpsel;
using detail::kExcReturnBasicFrame;
using detail::kExcReturnHandlerMsp;
using detail::kExcReturnProcessStack;
using detail::kExcReturnThread;
using detail::kExcReturnThreadMsp;
using detail::kExtendedFrameWords;
using detail::kSystemRegion;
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

std::string Machine::bad_vector(unsigned number, std::uint32_t vector_address, std::uint32_t handler) const {
  // The device loads the vector into PC and fetches the handler's first instruction from there:
  // from the system region (which holds every EXC_RETURN value and erased flash's 0xffffffff) the
  // fetch faults, and bit 0 clear would leave Thumb state.
  const std::string head = "bad vector for " + nvic_.exception_name(number);
  const std::string value = hex32(handler);
  const std::string fetch = hex32(handler & ~1u);
  const std::string tail = "; the table entry";
  const std::string hard_fault = ", a HardFault on the device: ";
  if (is_exc_return(handler)) {
    return head + hard_fault + value + " is an EXC_RETURN value, not a handler, and its fetch from " + fetch +
           " faults" + tail;
  }
  if (handler == 0xFFFFFFFF) {
    return head + hard_fault + value +
           (memory_.in_flash(vector_address) ? " is erased flash, whose" : ", whose") + " fetch from " +
           fetch + " faults" + tail;
  }
  if (handler >= kSystemRegion) {
    return head + hard_fault + value + " is in the system region, which never executes" + tail;
  }
  if ((handler & 1u) == 0) {
    return head + ", an INVSTATE UsageFault on the device: " + value +
           " has bit 0 clear (ARM state, which a Cortex-M does not have)" + tail;
  }
  return {};
}

void Machine::enter_exception(unsigned number) {
  const std::uint32_t pc = reg(UC_ARM_REG_PC);
  ++entries_[number];
  const std::uint32_t vector_address = scb_.vtor() + 4 * number;
  std::uint32_t handler = 0;
  const std::string name = nvic_.exception_name(number);
  if (!read_memory(vector_address, &handler, sizeof handler)) {
    nvic_.clear_pending(number);
    fatal_at("bad vector for " + name + ", a HardFault on the device: VTOR " + hex32(scb_.vtor()) +
                 " leads to no memory, and the vector fetch is a bus fault; the table entry",
             vector_address, pc);
    return;
  }
  if (const std::string bad = bad_vector(number, vector_address, handler); !bad.empty()) {
    nvic_.clear_pending(number);
    fatal_at(bad, vector_address, pc);
    return;
  }
  const std::uint32_t handler_address = handler & ~1u;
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

  // The interrupted code's FP context goes into the frame too when it has one (CONTROL.FPCA, set
  // by FP use while FPCCR.ASPEN is set). Lazy stacking (LSPEN) only defers those stores until
  // the handler's first FP instruction; the registers come back the same either way, so they are
  // stored at once.
  const std::uint32_t control = reg(UC_ARM_REG_CONTROL);
  const bool fp_context = (control & kControlFpca) != 0 && (scs_->peek(SystemControlRegisters::kFpccr, 4) &
                                                            SystemControlRegisters::kFpccrAspen) != 0;
  const std::uint32_t words = fp_context ? kExtendedFrameWords : kBasicFrameWords;

  // On the main stack, 8-byte aligned; the padding is recorded in stacked xPSR bit 9.
  const std::uint32_t sp = reg(UC_ARM_REG_SP);
  std::uint32_t frame = sp - 4 * words;
  const bool padded = (frame & 4u) != 0;
  if (padded) frame -= 4;
  if (guards_.high > guards_.low && frame < guards_.high) {
    fatal_at("stack overflow: the exception frame (sp " + hex32(sp) + ") reaches into the heap reservation",
             frame, pc);
    return;
  }
  const std::uint32_t xpsr = reg(UC_ARM_REG_XPSR);
  std::array<std::uint32_t, kExtendedFrameWords> stacked = {
      reg(UC_ARM_REG_R0),
      reg(UC_ARM_REG_R1),
      reg(UC_ARM_REG_R2),
      reg(UC_ARM_REG_R3),
      reg(UC_ARM_REG_R12),
      reg(UC_ARM_REG_LR),
      pc & ~1u,
      (xpsr & ~kXpsrStackAlign) | (padded ? kXpsrStackAlign : 0) | kXpsrThumb};
  if (fp_context) {
    for (std::uint32_t i = 0; i < 16; ++i)
      stacked[kBasicFrameWords + i] = reg(UC_ARM_REG_S0 + static_cast<int>(i));
    stacked[kBasicFrameWords + 16] = reg(UC_ARM_REG_FPSCR);
  }
  if (uc_mem_write(uc_, frame, stacked.data(), 4 * words) != UC_ERR_OK) {
    fatal_at("stack overflow: exception frame outside RAM", frame, pc);
    return;
  }

  std::uint32_t exc_return = nvic_.current() == 0 ? kExcReturnThreadMsp : kExcReturnHandlerMsp;
  if (fp_context) {
    exc_return &= ~kExcReturnBasicFrame;
    set_reg(UC_ARM_REG_CONTROL, control & ~kControlFpca);  // the handler starts with no FP context
  }
  nvic_.activate(number);
  set_reg(UC_ARM_REG_XPSR, (xpsr & kXpsrFlags) | kXpsrThumb | number);
  set_reg(UC_ARM_REG_SP, frame);
  set_reg(UC_ARM_REG_LR, exc_return);
  set_reg(UC_ARM_REG_PC, handler);
  if (diagnostics_.enabled(TraceCategory::irq)) {
    diagnostics_.trace(TraceCategory::irq, "enter " + describe(handler_address) + " for " + name +
                                               " (interrupted pc " + hex32(pc) + ")");
  }
  if (activity_ != nullptr) activity_->exception_entered(number);
}

void Machine::return_from_exception(std::uint32_t exc_return) {
  const unsigned number = nvic_.current();
  const std::uint32_t pc = reg(UC_ARM_REG_PC);
  // PC holds the EXC_RETURN value, which names no code: the line names the handler returning.
  const std::uint32_t handler = number == 0 ? pc : read_word(scb_.vtor() + 4 * number) & ~1u;
  const auto refuse = [&](const std::string& what) {
    fatal_at(what, exc_return, handler);
    uc_emu_stop(uc_);
  };
  if (number == 0) {
    refuse("exception return " + hex32(exc_return) +
           " in thread mode (on the device a branch into the system region, whose fetch faults)");
    return;
  }
  if (!is_exc_return(exc_return)) {
    refuse("exception return " + hex32(exc_return) +
           ", which is no EXC_RETURN value (on the device an INVPC UsageFault)");
    return;
  }
  if ((exc_return & kExcReturnProcessStack) != 0) {
    refuse("exception return " + hex32(exc_return) + " (" + exc_return_meaning(exc_return) +
           "): thread mode on the process stack is not modelled");
    return;
  }
  const bool to_thread = (exc_return & kExcReturnThread) != 0;
  const bool nested = active_exceptions() > 1;
  if (to_thread == nested) {
    refuse("exception return " + hex32(exc_return) + " (" + exc_return_meaning(exc_return) + ") from " +
           nvic_.exception_name(number) +
           (nested ? ", which pre-empted another handler" : ", taken from thread mode") +
           " (on the device an INVPC UsageFault)");
    return;
  }
  // The frame EXC_RETURN names is the one unstacked, as on the device: a handler that changed
  // EXC_RETURN's frame type unstacks the wrong number of words.
  const bool extended = (exc_return & kExcReturnBasicFrame) == 0;
  const std::uint32_t words = extended ? kExtendedFrameWords : kBasicFrameWords;
  const std::uint32_t sp = reg(UC_ARM_REG_SP);
  std::array<std::uint32_t, kExtendedFrameWords> frame{};
  if (uc_mem_read(uc_, sp, frame.data(), 4 * words) != UC_ERR_OK) {
    refuse("exception return with the stack pointer outside RAM");
    return;
  }
  nvic_.deactivate(number);
  const int registers[6] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                            UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (int i = 0; i < 6; ++i) set_reg(registers[i], frame[i]);
  if (extended) {
    for (std::uint32_t i = 0; i < 16; ++i)
      set_reg(UC_ARM_REG_S0 + static_cast<int>(i), frame[kBasicFrameWords + i]);
    set_reg(UC_ARM_REG_FPSCR, frame[kBasicFrameWords + 16]);
  }
  const std::uint32_t xpsr = frame[7];
  // The stacked xPSR brings back the flags, the IT state and the interrupted exception number.
  set_reg(UC_ARM_REG_XPSR, xpsr & ~kXpsrStackAlign);
  const std::uint32_t control = reg(UC_ARM_REG_CONTROL);
  set_reg(UC_ARM_REG_CONTROL, extended ? control | kControlFpca : control & ~kControlFpca);
  set_reg(UC_ARM_REG_SP, sp + 4 * words + ((xpsr & kXpsrStackAlign) != 0 ? 4 : 0));
  set_reg(UC_ARM_REG_PC, frame[6] | 1u);
  if (diagnostics_.enabled(TraceCategory::irq)) {
    diagnostics_.trace(TraceCategory::irq,
                       "return from " + nvic_.exception_name(number) + " to " + hex32(frame[6]));
  }
  if (activity_ != nullptr) activity_->exception_returned(number);
  if (number >= exception::kFirstIrq) reassert_level(number);
  if (nvic_.any_pending_enabled()) attention_ = true;  // tail-chain at the next boundary
}

unsigned Machine::active_exceptions() const {
  unsigned active = 0;
  for (unsigned n = 1; n < kExceptionCount && active < 2; ++n) active += nvic_.active(n) ? 1 : 0;
  return active;
}

bool Machine::coprocessor_denied(std::uint32_t address, const BlockInfo& block) {
  // CP10 and CP11 (the FPU) each have a two-bit field: 0b11 full access, 0b01 privileged code only.
  const std::uint32_t cpacr = scb_.cpacr();
  const bool privileged = nvic_.current() != 0 || (reg(UC_ARM_REG_CONTROL) & kControlNpriv) == 0;
  const auto allows = [&](unsigned shift) {
    const unsigned field = (cpacr >> shift) & 3u;
    return field == 3u || (field == 1u && privileged);
  };
  if (allows(20) && allows(22)) return false;
  std::uint32_t at = address;
  while (at < address + block.size && !is_fp_instruction(halfword(at), halfword(at + 2))) {
    at += is_32bit_prefix(halfword(at)) ? 4 : 2;
  }
  fatal_at("FP instruction with the FPU off (NOCP UsageFault): CPACR " + hex32(cpacr) +
               " does not give this code access to CP10 and CP11",
           at, at);
  // The block has not run: the registers are those before its first instruction.
  resume_pc_ = address;
  uc_emu_stop(uc_);
  return true;
}

void Machine::reassert_level(unsigned number) {
  // An EXTI request is a level: while the line's pending bit stays set, the NVIC sees the
  // interrupt again as soon as its handler returns, and the core re-enters the handler. A handler
  // that pends its own interrupt again (NVIC ISPR or STIR) is back just as soon. Either way thread
  // mode never runs again; after kStormReturns returns in a row the run ends with a fault.
  const unsigned irq = number - exception::kFirstIrq;
  const bool held = bus_ != nullptr && bus_->interrupt_asserted(irq);
  if (!held && !nvic_.pending(number)) {
    if (storm_ && storm_->number == number) storm_.reset();
    return;
  }
  if (held) nvic_.set_pending(irq);
  if (!storm_ || storm_->number != number) storm_ = Storm{number, 0, scheduler_.now()};
  if (++storm_->returns < kStormReturns) return;
  const std::uint32_t handler = read_word(scb_.vtor() + 4 * number) & ~1u;
  char span[32];
  std::snprintf(span, sizeof span, "%.3f ms", to_seconds(scheduler_.now() - storm_->since) * 1e3);
  const std::string why = held ? std::string(bus_->interrupt_holder(irq)) + " still set"
                               : "its pending bit set again while it ran (NVIC ISPR or STIR, or a new "
                                 "request each time)";
  fatal_at("interrupt storm: " + nvic_.exception_name(number) + " entered " + std::to_string(kStormReturns) +
               " times in " + span + ", its handler " + describe(handler) + " returning each time with " +
               why,
           handler, reg(UC_ARM_REG_PC));
  uc_emu_stop(uc_);
}

}  // namespace corvane::sim
