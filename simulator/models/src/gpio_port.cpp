#include "corvane/sim/models/gpio_port.hpp"

#include <span>
#include <stdexcept>

namespace corvane::sim {

namespace {

void check_pin(unsigned pin) {
  if (pin >= GpioPort::kPins) throw std::out_of_range("GPIO pin " + std::to_string(pin) + " does not exist");
}

}  // namespace

GpioPort::GpioPort(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, row.registers, wiring.diagnostics, wiring.clocks, row.gate),
      port_(row.name.back()) {
  if (row.registers.size() != kRegisterCount)
    throw std::invalid_argument(std::string(row.name) + ": a GPIO port needs its register table");
  reset();
}

void GpioPort::reset() {
  PeripheralModel::reset();
  lock_step_ = 0;
  update_levels();
}

unsigned GpioPort::alternate_function(unsigned pin) const {
  return pin < 8 ? (stored(kAfrl) >> (4 * pin)) & 0xFu : (stored(kAfrh) >> (4 * (pin - 8))) & 0xFu;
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

std::uint16_t GpioPort::compute_levels() const {
  // The registers once, then each pin from them.
  const std::uint32_t moder = stored(kModer);
  const std::uint32_t otyper = stored(kOtyper);
  const std::uint32_t pupdr = stored(kPupdr);
  const std::uint32_t odr = stored(kOdr);
  std::uint16_t computed = 0;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    const auto mode = static_cast<Mode>((moder >> (2 * pin)) & 3u);
    const bool high = ((odr >> pin) & 1u) != 0;
    const bool open_drain = ((otyper >> pin) & 1u) != 0;
    bool level = false;
    if (mode == Mode::output && !(open_drain && high)) {
      level = high;
    } else if (external_[pin]) {
      level = *external_[pin];
    } else if (mode != Mode::analog) {  // pulls are disconnected in analog mode; a floating line reads low
      level = ((pupdr >> (2 * pin)) & 3u) == kPullUp;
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

std::uint32_t GpioPort::input_data() const {
  // The input buffer of an analog pin is off: it reads 0.
  const std::uint32_t moder = stored(kModer);
  std::uint32_t idr = levels_;
  for (unsigned pin = 0; pin < kPins; ++pin) {
    if (static_cast<Mode>((moder >> (2 * pin)) & 3u) == Mode::analog) idr &= ~(1u << pin);
  }
  return idr;
}

std::uint32_t GpioPort::read_register(std::uint32_t reg, unsigned) {
  if (reg == kIdr) return input_data();
  if (lock_step_ == 3) lock_step_ = 0;  // LCKR: the read that completes the key sequence
  return stored(kLckr);
}

std::uint32_t GpioPort::peek_register(std::uint32_t reg) {
  return reg == kIdr ? input_data() : stored(kLckr);
}

void GpioPort::write_config(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes,
                            unsigned bits_per_pin, unsigned first_pin) {
  const std::uint32_t current = stored(reg);
  std::uint32_t next = written(reg, value, lanes);
  const std::uint32_t lckr = stored(kLckr);
  if ((lckr & kLckrKey) != 0) {
    std::uint32_t locked = 0;
    const std::uint32_t pin_mask = (1u << bits_per_pin) - 1u;
    for (unsigned i = 0; i * bits_per_pin < 32; ++i) {
      const unsigned pin = first_pin + i;
      if (pin < kPins && ((lckr >> pin) & 1u) != 0) locked |= pin_mask << (i * bits_per_pin);
    }
    if (((next ^ current) & locked) != 0) {
      warn(reg, "write to the configuration of a locked pin (LCKR) ignored for that pin");
      next = (next & ~locked) | (current & locked);
    }
  }
  store(reg, next);
}

void GpioPort::write_lock(std::uint32_t value) {
  const std::uint32_t lckr = stored(kLckr);
  if ((lckr & kLckrKey) != 0) {
    warn(kLckr, "port configuration is locked until reset; write ignored");
    return;
  }
  const std::uint32_t pins = value & kPinBits;
  const bool key = (value & kLckrKey) != 0;
  const bool same_pins = pins == (lckr & kPinBits);
  if (key && (lock_step_ == 0 || lock_step_ == 3)) {
    lock_step_ = 1;
  } else if (!key && lock_step_ == 1 && same_pins) {
    lock_step_ = 2;
  } else if (key && lock_step_ == 2 && same_pins) {
    lock_step_ = 3;
    store(kLckr, pins | kLckrKey);
    trace(TraceCategory::pins, "configuration of pins " + hex(pins, 4) + " locked");
    return;
  } else {
    if (lock_step_ != 0)
      warn(kLckr, "lock key sequence broken (LCKK must go 1, 0, 1 with the same pins); aborted");
    lock_step_ = 0;
  }
  store(kLckr, pins);
}

void GpioPort::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kModer:
    case kOspeedr:
      write_config(reg, value, lanes, 2, 0);
      break;
    case kOtyper:
      write_config(reg, value, lanes, 1, 0);
      break;
    case kPupdr:
      write_config(reg, value, lanes, 2, 0);
      for (unsigned pin = 0; pin < kPins; ++pin) {
        if (((stored(kPupdr) >> (2 * pin)) & 3u) == 3u)
          warn(reg, "pin " + std::to_string(pin) + " has the reserved pull 11");
      }
      break;
    case kOdr:
      store(kOdr, written(kOdr, value, lanes));
      break;
    case kBsrr: {
      // Set and reset in one write: set wins.
      const std::uint32_t set = value & kPinBits;
      const std::uint32_t clear = value >> kBsrrResetShift;
      store(kOdr, (stored(kOdr) & ~clear) | set);
      break;
    }
    case kBrr:
      store(kOdr, stored(kOdr) & ~(value & kPinBits));
      break;
    case kLckr:
      write_lock(merge(stored(kLckr), value, lanes));
      return;  // no level changes
    case kAfrl:
      write_config(reg, value, lanes, 4, 0);
      return;
    default:  // AFRH
      write_config(reg, value, lanes, 4, 8);
      return;
  }
  update_levels();
}

}  // namespace corvane::sim
