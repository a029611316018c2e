// One GPIO port, GPIOA to GPIOC (RM0351 chapter 8), and the levels of its sixteen pins.
//
// A pin's level is what a wire on it carries:
//  - an output in push-pull mode drives its ODR bit; in open-drain mode it drives low for ODR 0
//    and releases the line for ODR 1;
//  - a released line (input, open-drain 1, alternate function, analog) carries the external drive
//    if something on the board drives it (set_input_level), else its pull-up or pull-down (pulls
//    are off in analog mode), else it floats, and a floating line reads low;
//  - alternate-function pins are not driven bit by bit: SPI1 and USART2 report whole frames.
// IDR shows the levels, except for analog pins, whose input buffer is off (they read 0).
// Every change of level, whatever caused it, goes to the listeners and the pins trace.
//
// The registers are table rows, one table per port (the ports differ in their reset values, so
// each port's catalogue row carries its table, made by register_table()); the hooks are where a
// write changes levels or meets the configuration lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "corvane/sim/models/peripheral_row.hpp"

namespace corvane::sim {

class GpioPort final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kModer = 0x00,
    kOtyper = 0x04,
    kOspeedr = 0x08,
    kPupdr = 0x0C,
    kIdr = 0x10,
    kOdr = 0x14,
    kBsrr = 0x18,
    kLckr = 0x1C,
    kAfrl = 0x20,
    kAfrh = 0x24,
    kBrr = 0x28,
    kAscr = 0x2C,
  };
  static constexpr unsigned kPins = 16;
  static constexpr std::uint32_t kPinBits = 0xFFFF;    // one bit per pin: OTYPER, IDR, ODR, BRR, ASCR
  static constexpr unsigned kBsrrResetShift = 16;      // BSRR: set bits low, reset bits high
  static constexpr std::uint32_t kLckrKey = 1u << 16;  // LCKK

  enum class Mode : std::uint8_t { input = 0, output = 1, alternate = 2, analog = 3 };
  enum Pull : std::uint8_t { kNoPull = 0, kPullUp = 1, kPullDown = 2 };

  using Listener = std::function<void(unsigned pin, bool level)>;

  // The reset values in which the ports differ.
  struct ResetValues {
    std::uint32_t moder, ospeedr, pupdr;
  };
  static constexpr std::size_t kRegisterCount = 12;
  // The register rows of a port with these reset values. The configuration registers meet the lock
  // in their write hook, ODR, BSRR and BRR change levels in theirs; IDR is computed from the
  // levels. BSRR and BRR store nothing and read 0.
  static constexpr std::array<RegisterInfo, kRegisterCount> register_table(ResetValues reset) {
    constexpr std::uint32_t kAll = 0xFFFF'FFFF;
    return {{
        {.offset = kModer, .name = "MODER", .reset = reset.moder, .writable = kAll, .hooks = kOnWrite},
        {.offset = kOtyper, .name = "OTYPER", .writable = kPinBits, .hooks = kOnWrite},
        {.offset = kOspeedr, .name = "OSPEEDR", .reset = reset.ospeedr, .writable = kAll, .hooks = kOnWrite},
        {.offset = kPupdr, .name = "PUPDR", .reset = reset.pupdr, .writable = kAll, .hooks = kOnWrite},
        {.offset = kIdr, .name = "IDR", .hooks = kOnRead},
        {.offset = kOdr, .name = "ODR", .writable = kPinBits, .hooks = kOnWrite},
        {.offset = kBsrr, .name = "BSRR", .hooks = kOnWrite},
        {.offset = kLckr, .name = "LCKR", .writable = kLckrKey | kPinBits, .hooks = kOnAccess},
        {.offset = kAfrl, .name = "AFRL", .writable = kAll, .hooks = kOnWrite},
        {.offset = kAfrh, .name = "AFRH", .writable = kAll, .hooks = kOnWrite},
        {.offset = kBrr, .name = "BRR", .hooks = kOnWrite},
        {.offset = kAscr, .name = "ASCR", .writable = kPinBits},
    }};
  }

  // The row's name ends in the port letter ("GPIOA") and its registers come from register_table().
  GpioPort(const PeripheralRow& row, const ModelWiring& wiring);

  char port() const { return port_; }
  void reset() override;

  // Something on the board drives the pin (e.g. the radio's IRQ output on PB0). The level shows
  // while the pin does not drive itself.
  void set_input_level(unsigned pin, bool level);
  // The board lets go of the pin again.
  void release_input(unsigned pin);
  bool pin_level(unsigned pin) const { return ((levels_ >> pin) & 1u) != 0; }
  std::uint16_t levels() const { return levels_; }
  Mode mode(unsigned pin) const { return static_cast<Mode>((stored(kModer) >> (2 * pin)) & 3u); }
  unsigned alternate_function(unsigned pin) const;

  // Called on every change of a pin's level, in the order added.
  void add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;
  // LCKR without completing the key sequence.
  std::uint32_t peek_register(std::uint32_t reg) override;

  std::uint32_t input_data() const;
  void write_config(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned bits_per_pin,
                    unsigned first_pin);
  void write_lock(std::uint32_t value);
  std::uint16_t compute_levels() const;
  void update_levels();

  char port_;
  // Lock key sequence: LCKK written 1, 0, 1 with the same mask, then LCKR read.
  unsigned lock_step_ = 0;
  std::uint16_t levels_ = 0;
  std::array<std::optional<bool>, kPins> external_{};
  std::vector<Listener> listeners_;
};

}  // namespace corvane::sim
