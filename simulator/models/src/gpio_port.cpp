#include "corvane/sim/models/gpio_port.hpp"

#include <stdexcept>

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {GpioPort::kModer, "MODER", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kOtyper, "OTYPER", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kOspeedr, "OSPEEDR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kPupdr, "PUPDR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kIdr, "IDR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kOdr, "ODR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kBsrr, "BSRR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kLckr, "LCKR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kAfrl, "AFRL", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kAfrh, "AFRH", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kBrr, "BRR", 0, 0, 0, 0, kOnAccess},
    {GpioPort::kAscr, "ASCR", 0, 0, 0, 0, kOnAccess},
};

struct PortReset {
  std::uint32_t moder, ospeedr, pupdr;
};

// RM0351 8.5: port A keeps its debug pins (PA13 SWDIO, PA14 SWCLK, PA15 JTDI) in alternate
// function with their pulls, port B its PB3/PB4 (SWO, NJTRST); every other pin starts analog.
PortReset reset_values(char port) {
  switch (port) {
    case 'A':
      return {0xABFF'FFFF, 0x0C00'0000, 0x6400'0000};
    case 'B':
      return {0xFFFF'FEBF, 0x0000'0000, 0x0000'0100};
    default:
      return {0xFFFF'FFFF, 0x0000'0000, 0x0000'0000};
  }
}

ClockGate gate_of(char port) {
  switch (port) {
    case 'A':
      return ClockGate::gpioa;
    case 'B':
      return ClockGate::gpiob;
    default:
      return ClockGate::gpioc;
  }
}

std::string_view name_of(char port) {
  switch (port) {
    case 'A':
      return "GPIOA";
    case 'B':
      return "GPIOB";
    default:
      return "GPIOC";
  }
}

constexpr std::uint32_t kLckk = 1u << 16;

void check_pin(unsigned pin) {
  if (pin >= GpioPort::kPins) throw std::out_of_range("GPIO pin " + std::to_string(pin) + " does not exist");
}

}  // namespace

GpioPort::GpioPort(char port, Diagnostics& diagnostics, const ClockTree& clocks)
    : PeripheralModel(name_of(port), kRegisters, diagnostics, &clocks, gate_number(gate_of(port))),
      port_(port) {
  if (port != 'A' && port != 'B' && port != 'C') throw std::invalid_argument("GPIO port must be A, B or C");
  reset();
}

void GpioPort::reset() {
  const PortReset values = reset_values(port_);
  moder_ = values.moder;
  otyper_ = 0;
  ospeedr_ = values.ospeedr;
  pupdr_ = values.pupdr;
  odr_ = 0;
  afrl_ = afrh_ = ascr_ = 0;
  lckr_ = 0;
  lock_step_ = 0;
  update_levels();
}

unsigned GpioPort::alternate_function(unsigned pin) const {
  return pin < 8 ? (afrl_ >> (4 * pin)) & 0xFu : (afrh_ >> (4 * (pin - 8))) & 0xFu;
}

void GpioPort::set_input_level(unsigned pin, bool level) {
  check_pin(pin);
  external_[pin] = level;
  update_levels();
}

void GpioPort::release_input(unsigned pin) {
  check_pin(pin);
  external_[pin].reset();
  update_levels();
}

bool GpioPort::released_level(unsigned pin) const {
  if (external_[pin]) return *external_[pin];
  if (mode(pin) == Mode::analog) return false;  // pulls are disconnected in analog mode
  switch ((pupdr_ >> (2 * pin)) & 3u) {
    case 1:
      return true;  // pull-up
    case 2:
      return false;  // pull-down
    default:
      return false;  // floating: reads low
  }
}

std::uint16_t GpioPort::compute_levels() const {
  std::uint16_t computed = 0;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    bool level = false;
    const bool odr = ((odr_ >> pin) & 1u) != 0;
    const bool open_drain = ((otyper_ >> pin) & 1u) != 0;
    if (mode(pin) == Mode::output && !(open_drain && odr)) {
      level = odr;
    } else {
      level = released_level(pin);
    }
    if (level) computed = static_cast<std::uint16_t>(computed | (1u << pin));
  }
  return computed;
}

void GpioPort::update_levels() {
  const std::uint16_t now = compute_levels();
  const std::uint16_t changed = now ^ levels_;
  levels_ = now;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    if (((changed >> pin) & 1u) == 0) continue;
    const bool level = ((now >> pin) & 1u) != 0;
    if (tracing(TraceCategory::pins))
      diagnostics_.trace(TraceCategory::pins,
                         std::string("P") + port_ + std::to_string(pin) + (level ? " high" : " low"));
    // By index: a listener may add another.
    for (std::size_t i = 0; i < listeners_.size(); ++i) listeners_[i](pin, level);
  }
}

std::uint32_t GpioPort::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kModer:
      return moder_;
    case kOtyper:
      return otyper_;
    case kOspeedr:
      return ospeedr_;
    case kPupdr:
      return pupdr_;
    case kIdr: {
      // The input buffer of an analog pin is off: it reads 0.
      std::uint32_t idr = levels_;
      for (unsigned pin = 0; pin < kPins; ++pin) {
        if (mode(pin) == Mode::analog) idr &= ~(1u << pin);
      }
      return idr;
    }
    case kOdr:
      return odr_;
    case kLckr:
      if (lock_step_ == 3) lock_step_ = 0;  // the read that completes the key sequence
      return lckr_;
    case kAfrl:
      return afrl_;
    case kAfrh:
      return afrh_;
    case kAscr:
      return ascr_;
    default:
      return 0;  // BSRR and BRR are write-only
  }
}

void GpioPort::write_config(std::uint32_t reg, std::uint32_t& field, std::uint32_t value, std::uint32_t lanes,
                            unsigned bits_per_pin, unsigned first_pin) {
  std::uint32_t next = merge(field, value, lanes);
  if ((lckr_ & kLckk) != 0) {
    std::uint32_t locked = 0;
    const std::uint32_t pin_mask = (1u << bits_per_pin) - 1u;
    for (unsigned i = 0; i * bits_per_pin < 32; ++i) {
      const unsigned pin = first_pin + i;
      if (pin < kPins && ((lckr_ >> pin) & 1u) != 0) locked |= pin_mask << (i * bits_per_pin);
    }
    if (((next ^ field) & locked) != 0) {
      warn(reg, "write to the configuration of a locked pin (LCKR) ignored for that pin");
      next = (next & ~locked) | (field & locked);
    }
  }
  field = next;
}

void GpioPort::write_lock(std::uint32_t value) {
  if ((lckr_ & kLckk) != 0) {
    warn(kLckr, "port configuration is locked until reset; write ignored");
    return;
  }
  const std::uint32_t pins = value & 0xFFFFu;
  const bool key = (value & kLckk) != 0;
  const bool same_pins = pins == (lckr_ & 0xFFFFu);
  if (key && (lock_step_ == 0 || lock_step_ == 3)) {
    lock_step_ = 1;
  } else if (!key && lock_step_ == 1 && same_pins) {
    lock_step_ = 2;
  } else if (key && lock_step_ == 2 && same_pins) {
    lock_step_ = 3;
    lckr_ = pins | kLckk;
    trace(TraceCategory::pins, "configuration of pins " + hex(pins, 4) + " locked");
    return;
  } else {
    if (lock_step_ != 0)
      warn(kLckr, "lock key sequence broken (LCKK must go 1, 0, 1 with the same pins); aborted");
    lock_step_ = 0;
  }
  lckr_ = pins;
}

void GpioPort::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kModer:
      write_config(reg, moder_, value, lanes, 2, 0);
      break;
    case kOtyper:
      write_config(reg, otyper_, value & 0xFFFFu, lanes & 0xFFFFu, 1, 0);
      break;
    case kOspeedr:
      write_config(reg, ospeedr_, value, lanes, 2, 0);
      break;
    case kPupdr:
      write_config(reg, pupdr_, value, lanes, 2, 0);
      for (unsigned pin = 0; pin < kPins; ++pin) {
        if (((pupdr_ >> (2 * pin)) & 3u) == 3u)
          warn(reg, "pin " + std::to_string(pin) + " has the reserved pull 11");
      }
      break;
    case kIdr:
      warn_read_only(reg);
      break;
    case kOdr:
      odr_ = merge(odr_, value, lanes) & 0xFFFFu;
      break;
    case kBsrr: {
      // Set and reset in one write: set wins.
      const std::uint32_t set = value & 0xFFFFu;
      const std::uint32_t clear = value >> 16;
      odr_ = (odr_ & ~clear) | set;
      break;
    }
    case kBrr:
      odr_ &= ~(value & 0xFFFFu);
      break;
    case kLckr:
      write_lock(merge(lckr_, value, lanes));
      break;
    case kAfrl:
      write_config(reg, afrl_, value, lanes, 4, 0);
      break;
    case kAfrh:
      write_config(reg, afrh_, value, lanes, 4, 8);
      break;
    case kAscr:
      ascr_ = merge(ascr_, value, lanes) & 0xFFFFu;
      break;
    default:
      break;
  }
  update_levels();
}

}  // namespace corvane::sim
