// USART2 (RM0351 chapter 40), transmit side, as the console port.
//
// Setting TE with UE sends an idle frame first, as the chip does. A TDR write while UE and TE are
// set either starts a frame at once (shifter idle: TXE stays set) or waits in TDR (TXE clear) until
// the running frame ends; TC is set when a frame ends with TDR empty. A frame lasts
// 1 start + word length (7, 8 or 9 bits, parity included) + stop bits (0.5, 1, 1.5 or 2) bit times
// of USARTDIV / f(kernel) (OVER8 = 0) or USARTDIV / (2 f(kernel)) (OVER8 = 1); the kernel clock is
// sampled when the frame starts. Each byte reaches the console when its frame has ended.
// The receiver is enabled on request (REACK) but nothing arrives on PA3.
// A line speed more than 2.5 % off 115200 bit/s or a frame format other than 8N1 is reported
// once when transmission starts (again after the settings change).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/peripheral_model.hpp"
#include "corvane/sim/scheduler.hpp"

namespace corvane::sim {

class Usart final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kCr1 = 0x00,
    kCr2 = 0x04,
    kCr3 = 0x08,
    kBrr = 0x0C,
    kGtpr = 0x10,
    kRtor = 0x14,
    kRqr = 0x18,
    kIsr = 0x1C,
    kIcr = 0x20,
    kRdr = 0x24,
    kTdr = 0x28,
  };
  static constexpr std::uint32_t kExpectedBaud = 115'200;

  struct FrameFormat {
    unsigned data_bits = 8;       // without the parity bit
    char parity = 'N';            // 'N', 'E' or 'O'
    unsigned stop_half_bits = 2;  // 1, 2, 3 or 4 half bits: 0.5, 1, 1.5, 2 stop bits
    // Bits on the wire, start and stop included, in half bits.
    unsigned frame_half_bits() const;
    // "8N1", "7E1", "8N1.5", ...
    std::string to_string() const;
    bool operator==(const FrameFormat&) const = default;
  };

  using TxObserver = std::function<void(SimTime start, SimTime end, std::uint8_t byte)>;

  Usart(Scheduler& scheduler, Diagnostics& diagnostics, const ClockTree& clocks);
  void reset() override;

  void set_console(std::function<void(std::uint8_t)> console) { console_ = std::move(console); }
  void on_tx_frame(TxObserver observer) { observers_.push_back(std::move(observer)); }

  // Line speed from the kernel clock in force and BRR (0 when BRR or the clock is 0).
  double effective_baud() const;
  FrameFormat frame_format() const;
  // Duration of one frame at the current settings (0 when no clock or no divisor).
  SimTime frame_time() const;

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;

  std::uint32_t isr() const;
  bool transmitter_on() const;
  void write_cr1(std::uint32_t value);
  // CR2, CR3 and BRR hold settings the chip takes only while UE is clear.
  void write_locked(std::uint32_t reg, std::uint32_t& field, std::uint32_t next, std::uint32_t locked);
  void write_tdr(std::uint32_t value);
  // Starts shifting `byte` (nullopt: an idle frame).
  void start_frame(std::optional<std::uint8_t> byte);
  void finish_frame();
  void check_line_settings();
  void cancel_frame();

  Scheduler& scheduler_;
  std::function<void(std::uint8_t)> console_;
  std::vector<TxObserver> observers_;

  std::uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, brr_ = 0, gtpr_ = 0, rtor_ = 0, tdr_value_ = 0;
  bool tc_ = true;
  std::optional<std::uint8_t> tdr_;       // waiting for the shifter; TXE clear while set
  std::optional<std::uint8_t> shifting_;  // the byte on the wire (nullopt with a frame: idle frame)
  SimTime frame_start_ = 0, frame_end_ = 0;
  std::optional<Scheduler::EventId> frame_event_;
  // The settings last checked against 115200 8N1, to warn once per setting.
  std::optional<std::uint64_t> checked_settings_;
  bool warned_no_clock_ = false, warned_unmodelled_ = false;
};

}  // namespace corvane::sim
