// A USART of the STM32L476 (RM0351 chapter 40), USART1 or USART2, as a console port.
//
// Setting TE with UE sends an idle frame first, as the chip does. A TDR write while UE and TE are
// set either starts a frame at once (shifter idle: TXE stays set) or waits in TDR (TXE clear) until
// the running frame ends; TC is set when a frame ends with TDR empty. A frame lasts
// 1 start + word length (7, 8 or 9 bits, parity included) + stop bits (0.5, 1, 1.5 or 2) bit times
// of USARTDIV / f(kernel) (OVER8 = 0) or USARTDIV / (2 f(kernel)) (OVER8 = 1); the kernel clock is
// sampled when the frame starts. Each byte reaches the console when its frame has ended.
// The receiver takes bytes the terminal sends on its RX pin (receive()): each occupies the RX wire
// for one 8N1 frame at the terminal's line speed, and at its end lands in RDR with RXNE set when
// UE and RE are set; a byte that arrives while RXNE is still set is lost and sets ORE (cleared
// through ICR ORECF). Reading RDR clears RXNE, as does RQR RXFRQ.
// A line speed more than 2.5 % off the terminal's or a frame format other than the terminal's is
// reported once when transmission starts (again after the settings change).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corvane/sim/models/peripheral_row.hpp"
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

  // CR1 fields.
  static constexpr std::uint32_t kUe = 1u << 0;
  static constexpr std::uint32_t kUesm = 1u << 1;
  static constexpr std::uint32_t kRe = 1u << 2;
  static constexpr std::uint32_t kTe = 1u << 3;
  static constexpr std::uint32_t kIdleie = 1u << 4;
  static constexpr std::uint32_t kRxneie = 1u << 5;
  static constexpr std::uint32_t kTcie = 1u << 6;
  static constexpr std::uint32_t kTxeie = 1u << 7;
  static constexpr std::uint32_t kPeie = 1u << 8;
  static constexpr std::uint32_t kPs = 1u << 9;
  static constexpr std::uint32_t kPce = 1u << 10;
  static constexpr std::uint32_t kWake = 1u << 11;
  static constexpr std::uint32_t kM0 = 1u << 12;
  static constexpr std::uint32_t kMme = 1u << 13;
  static constexpr std::uint32_t kCmie = 1u << 14;
  static constexpr std::uint32_t kOver8 = 1u << 15;
  static constexpr std::uint32_t kDedt = 0x1Fu << 16;
  static constexpr std::uint32_t kDeat = 0x1Fu << 21;
  static constexpr std::uint32_t kRtoie = 1u << 26;
  static constexpr std::uint32_t kEobie = 1u << 27;
  static constexpr std::uint32_t kM1 = 1u << 28;
  static constexpr std::uint32_t kCr1Writable = kUe | kUesm | kRe | kTe | kIdleie | kRxneie | kTcie | kTxeie |
                                                kPeie | kPs | kPce | kWake | kM0 | kMme | kCmie | kOver8 |
                                                kDedt | kDeat | kRtoie | kEobie | kM1;
  static constexpr std::uint32_t kInterruptEnables =
      kIdleie | kRxneie | kTcie | kTxeie | kPeie | kCmie | kRtoie | kEobie;
  // Written only while UE is clear.
  static constexpr std::uint32_t kCr1Locked = kM0 | kM1 | kPce | kPs | kOver8 | kWake | kDedt | kDeat;

  // CR2 fields.
  static constexpr std::uint32_t kAddm7 = 1u << 4;
  static constexpr std::uint32_t kLbdl = 1u << 5;
  static constexpr std::uint32_t kLbdie = 1u << 6;
  static constexpr std::uint32_t kLbcl = 1u << 8;
  static constexpr std::uint32_t kCpha = 1u << 9;
  static constexpr std::uint32_t kCpol = 1u << 10;
  static constexpr std::uint32_t kClken = 1u << 11;
  static constexpr unsigned kStopShift = 12;
  static constexpr std::uint32_t kStop = 0x3u << kStopShift;
  static constexpr std::uint32_t kLinen = 1u << 14;
  static constexpr std::uint32_t kSwap = 1u << 15;
  static constexpr std::uint32_t kRxinv = 1u << 16;
  static constexpr std::uint32_t kTxinv = 1u << 17;
  static constexpr std::uint32_t kDatainv = 1u << 18;
  static constexpr std::uint32_t kMsbfirst = 1u << 19;
  static constexpr std::uint32_t kAbren = 1u << 20;
  static constexpr std::uint32_t kAbrmod = 0x3u << 21;
  static constexpr std::uint32_t kRtoen = 1u << 23;
  static constexpr std::uint32_t kAdd = 0xFFu << 24;
  static constexpr std::uint32_t kCr2Writable = kAddm7 | kLbdl | kLbdie | kLbcl | kCpha | kCpol | kClken |
                                                kStop | kLinen | kSwap | kRxinv | kTxinv | kDatainv |
                                                kMsbfirst | kAbren | kAbrmod | kRtoen | kAdd;
  // Line options the console model does not follow: LIN, clock output, pin swap, inversions, bit order.
  static constexpr std::uint32_t kCr2Unmodelled =
      kLinen | kClken | kSwap | kRxinv | kTxinv | kDatainv | kMsbfirst;

  // CR3 fields.
  static constexpr std::uint32_t kEie = 1u << 0;
  static constexpr std::uint32_t kIren = 1u << 1;
  static constexpr std::uint32_t kIrlp = 1u << 2;
  static constexpr std::uint32_t kHdsel = 1u << 3;
  static constexpr std::uint32_t kNack = 1u << 4;
  static constexpr std::uint32_t kScen = 1u << 5;
  static constexpr std::uint32_t kDmar = 1u << 6;
  static constexpr std::uint32_t kDmat = 1u << 7;
  static constexpr std::uint32_t kRtse = 1u << 8;
  static constexpr std::uint32_t kCtse = 1u << 9;
  static constexpr std::uint32_t kCtsie = 1u << 10;
  static constexpr std::uint32_t kOnebit = 1u << 11;
  static constexpr std::uint32_t kOvrdis = 1u << 12;
  static constexpr std::uint32_t kDdre = 1u << 13;
  static constexpr std::uint32_t kDem = 1u << 14;
  static constexpr std::uint32_t kDep = 1u << 15;
  static constexpr std::uint32_t kScarcnt = 0x7u << 17;
  static constexpr std::uint32_t kWus = 0x3u << 20;
  static constexpr std::uint32_t kWufie = 1u << 22;
  static constexpr std::uint32_t kUcesm = 1u << 23;
  static constexpr std::uint32_t kTcbgtie = 1u << 24;
  static constexpr std::uint32_t kCr3Writable = kEie | kIren | kIrlp | kHdsel | kNack | kScen | kDmar |
                                                kDmat | kRtse | kCtse | kCtsie | kOnebit | kOvrdis | kDdre |
                                                kDem | kDep | kScarcnt | kWus | kWufie | kUcesm | kTcbgtie;
  // CR3 bits that may change while UE is set.
  static constexpr std::uint32_t kCr3Free = kEie | kDmar | kDmat | kCtsie | kWufie | kUcesm | kTcbgtie;

  static constexpr std::uint32_t kBrrWritable = 0xFFFF;  // BRR[15:0]
  static constexpr std::uint32_t kGtprPsc = 0xFFu;
  static constexpr std::uint32_t kGtprGt = 0xFFu << 8;
  static constexpr std::uint32_t kGtprWritable = kGtprPsc | kGtprGt;
  static constexpr std::uint32_t kRtorRto = 0xFF'FFFFu;
  static constexpr std::uint32_t kRtorBlen = 0xFFu << 24;
  static constexpr std::uint32_t kRtorWritable = kRtorRto | kRtorBlen;
  static constexpr std::uint32_t kTdrWritable = 0x1FF;  // TDR[8:0]

  // RQR requests.
  static constexpr std::uint32_t kSbkrq = 1u << 1;
  static constexpr std::uint32_t kRxfrq = 1u << 3;

  // ISR flags, and ICR's clear bits at the same places.
  static constexpr std::uint32_t kOre = 1u << 3;
  static constexpr std::uint32_t kRxne = 1u << 5;
  static constexpr std::uint32_t kTc = 1u << 6;
  static constexpr std::uint32_t kTxe = 1u << 7;
  static constexpr std::uint32_t kBusy = 1u << 16;
  static constexpr std::uint32_t kTeack = 1u << 21;
  static constexpr std::uint32_t kReack = 1u << 22;
  static constexpr std::uint32_t kOrecf = kOre;
  static constexpr std::uint32_t kTccf = kTc;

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

  Usart(const PeripheralRow& row, const ModelWiring& wiring);
  void reset() override;

  // The terminal on the other end of the wires, as the board has it: its line speed and frame
  // format ("8N1"). The USART's settings are checked against it when transmission starts, and the
  // bytes it sends (receive()) arrive at its speed. Without one nothing is checked or received.
  struct Terminal {
    std::uint32_t baud;
    std::string_view format;
  };
  void connect_terminal(const Terminal& terminal) {
    terminal_ = terminal;
    checked_settings_.reset();
  }

  void set_console(std::function<void(std::uint8_t)> console) { console_ = std::move(console); }
  void on_tx_frame(TxObserver observer) { observers_.push_back(std::move(observer)); }
  // Told when a byte starts on the RX wire (start, end of its frame).
  void on_rx_frame(TxObserver observer) { rx_observers_.push_back(std::move(observer)); }

  // A byte the terminal sends now; it follows the ones still on the wire or waiting to be sent.
  // At most kRxBacklog bytes wait; more are dropped (the terminal outran the line), and false says so.
  // False too without a terminal.
  bool receive(std::uint8_t byte);
  static constexpr std::size_t kRxBacklog = 4096;
  // The start of the TX frame on the wire now (its observers hear of it only when it ends).
  std::optional<SimTime> tx_frame_started() const {
    return frame_event_ ? std::optional<SimTime>(frame_start_) : std::nullopt;
  }
  // Nothing left to send: no byte in TDR or in the shifter.
  bool tx_idle() const { return !frame_event_ && !tdr_; }

  // Line speed from the kernel clock in force and BRR (0 when BRR or the clock is 0).
  double effective_baud() const;
  FrameFormat frame_format() const;
  // Duration of one frame at the current settings (0 when no clock or no divisor).
  SimTime frame_time() const;

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;
  std::uint32_t peek_register(std::uint32_t reg) override;
  std::optional<AwaitedFlag> awaited_status(std::uint32_t reg, std::uint32_t value) const override;

  std::uint32_t isr() const;
  bool transmitter_on() const;
  void write_cr1(std::uint32_t value);
  // CR2, CR3 and BRR hold settings the chip takes only while UE is clear.
  void write_locked(std::uint32_t reg, std::uint32_t next, std::uint32_t locked);
  std::uint32_t cr1() const { return stored(kCr1); }
  void write_tdr(std::uint32_t value);
  // Starts shifting `byte` (nullopt: an idle frame).
  void start_frame(std::optional<std::uint8_t> byte);
  void finish_frame();
  void check_line_settings();
  void check_unmodelled();
  void cancel_frame();
  void start_rx_frame();
  void finish_rx_frame();

  SimTime rx_frame_time() const;

  Scheduler& scheduler_;
  const ClockTree& clocks_;
  std::optional<Terminal> terminal_;
  KernelClock kernel_;
  std::function<void(std::uint8_t)> console_;
  std::vector<TxObserver> observers_;

  bool tc_ = true;
  std::optional<std::uint8_t> tdr_;       // waiting for the shifter; TXE clear while set
  std::optional<std::uint8_t> shifting_;  // the byte on the wire (nullopt with a frame: idle frame)
  SimTime frame_start_ = 0, frame_end_ = 0;
  std::optional<Scheduler::EventId> frame_event_;
  // The settings last checked against 115200 8N1, to warn once per setting.
  std::optional<std::uint64_t> checked_settings_;
  // What a frame's duration depends on, and the duration last computed for it: every byte sent
  // asks, and the settings rarely change.
  struct LineSettings {
    std::uint32_t kernel_hz, brr, cr1, stop;
    bool operator==(const LineSettings&) const = default;
  };
  LineSettings line_settings() const;
  mutable std::optional<std::pair<LineSettings, SimTime>> frame_time_;
  bool warned_no_clock_ = false, warned_unmodelled_ = false;

  std::vector<TxObserver> rx_observers_;
  std::deque<std::uint8_t> rx_backlog_;  // sent by the terminal, not yet on the wire
  std::optional<std::uint8_t> rx_wire_;  // the byte on the RX wire now
  std::optional<Scheduler::EventId> rx_event_;
  std::uint8_t rdr_ = 0;
  bool rxne_ = false, ore_ = false;
};

}  // namespace corvane::sim
