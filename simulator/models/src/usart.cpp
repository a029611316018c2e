#include "corvane/sim/models/usart.hpp"

#include <cmath>
#include <cstdio>

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {Usart::kCr1, "CR1", 0, 0, 0, 0, kOnAccess},   {Usart::kCr2, "CR2", 0, 0, 0, 0, kOnAccess},
    {Usart::kCr3, "CR3", 0, 0, 0, 0, kOnAccess},   {Usart::kBrr, "BRR", 0, 0, 0, 0, kOnAccess},
    {Usart::kGtpr, "GTPR", 0, 0, 0, 0, kOnAccess}, {Usart::kRtor, "RTOR", 0, 0, 0, 0, kOnAccess},
    {Usart::kRqr, "RQR", 0, 0, 0, 0, kOnAccess},   {Usart::kIsr, "ISR", 0, 0, 0, 0, kOnAccess},
    {Usart::kIcr, "ICR", 0, 0, 0, 0, kOnAccess},   {Usart::kRdr, "RDR", 0, 0, 0, 0, kOnAccess},
    {Usart::kTdr, "TDR", 0, 0, 0, 0, kOnAccess},
};

// CR1 bits.
constexpr std::uint32_t kUe = 1u << 0;
constexpr std::uint32_t kRe = 1u << 2;
constexpr std::uint32_t kTe = 1u << 3;
constexpr std::uint32_t kInterruptEnables = 0x0C00'41F0;  // IDLEIE RXNEIE TCIE TXEIE PEIE CMIE RTOIE EOBIE
constexpr std::uint32_t kPs = 1u << 9;
constexpr std::uint32_t kPce = 1u << 10;
constexpr std::uint32_t kM0 = 1u << 12;
constexpr std::uint32_t kOver8 = 1u << 15;
constexpr std::uint32_t kM1 = 1u << 28;
// Written only while UE is clear: M0 M1 PCE PS OVER8 WAKE DEDT DEAT.
constexpr std::uint32_t kCr1Locked = 0x13FF'9E00;
constexpr std::uint32_t kCr1Writable = 0x1FFF'FFFF;

// CR2 STOP.
constexpr unsigned kStopShift = 12;
constexpr std::uint32_t kCr2Writable = 0xFFFF'FF70;
constexpr std::uint32_t kCr3Writable = 0x01FE'FFFF;
// CR3 bits that may change while UE is set: EIE DMAR DMAT CTSIE WUFIE UCESM TCBGTIE.
constexpr std::uint32_t kCr3Free = 0x01C0'04C1;
// CR2 line options the console model does not follow: LINEN, clock output, pin swap, inversions, LSB/MSB
// order.
constexpr std::uint32_t kCr2Unmodelled = 0x000F'C800;

// ISR bits.
constexpr std::uint32_t kOre = 1u << 3;
constexpr std::uint32_t kRxne = 1u << 5;
constexpr std::uint32_t kBusy = 1u << 16;
constexpr std::uint32_t kTc = 1u << 6;
constexpr std::uint32_t kTxe = 1u << 7;
constexpr std::uint32_t kTeack = 1u << 21;
constexpr std::uint32_t kReack = 1u << 22;

// ICR, RQR.
constexpr std::uint32_t kTccf = 1u << 6;
constexpr std::uint32_t kOrecf = 1u << 3;
constexpr std::uint32_t kSbkrq = 1u << 1;
constexpr std::uint32_t kRxfrq = 1u << 3;

// The terminal sends 8N1: ten bit times per byte.
constexpr unsigned kRxFrameBits = 10;

constexpr double kBaudTolerance = 0.025;

}  // namespace

unsigned Usart::FrameFormat::frame_half_bits() const {
  return 2 * (1 + data_bits + (parity != 'N' ? 1 : 0)) + stop_half_bits;
}

std::string Usart::FrameFormat::to_string() const {
  const char* stop = stop_half_bits == 1   ? "0.5"
                     : stop_half_bits == 3 ? "1.5"
                     : stop_half_bits == 4 ? "2"
                                           : "1";
  return std::to_string(data_bits) + parity + stop;
}

Usart::Usart(const UsartInstance& instance, Scheduler& scheduler, Diagnostics& diagnostics,
             const ClockTree& clocks)
    : PeripheralModel(instance.name, kRegisters, diagnostics, &clocks, gate_number(instance.gate)),
      scheduler_(scheduler),
      clocks_(clocks),
      gate_(instance.gate) {
  reset();
}

void Usart::reset() {
  cancel_frame();
  cr1_ = cr2_ = cr3_ = brr_ = gtpr_ = rtor_ = tdr_value_ = 0;
  tc_ = true;
  tdr_.reset();
  checked_settings_.reset();
  warned_no_clock_ = warned_unmodelled_ = false;
  // The terminal keeps sending through a reset; only the receiver's state is cleared.
  rdr_ = 0;
  rxne_ = ore_ = false;
}

void Usart::cancel_frame() {
  if (frame_event_) scheduler_.cancel(*frame_event_);
  frame_event_.reset();
  shifting_.reset();
}

Usart::FrameFormat Usart::frame_format() const {
  FrameFormat format;
  const unsigned word = (cr1_ & kM1) != 0 ? 7 : (cr1_ & kM0) != 0 ? 9 : 8;
  const bool parity = (cr1_ & kPce) != 0;
  format.data_bits = word - (parity ? 1 : 0);
  format.parity = parity ? ((cr1_ & kPs) != 0 ? 'O' : 'E') : 'N';
  switch ((cr2_ >> kStopShift) & 0x3u) {
    case 1:
      format.stop_half_bits = 1;
      break;
    case 2:
      format.stop_half_bits = 4;
      break;
    case 3:
      format.stop_half_bits = 3;
      break;
    default:
      format.stop_half_bits = 2;
      break;
  }
  return format;
}

namespace {

// USARTDIV from BRR: with 8-times oversampling BRR[2:0] holds USARTDIV[3:0] shifted right by one.
std::uint32_t usartdiv(std::uint32_t brr, bool over8) {
  return over8 ? (brr & 0xFFF0u) | ((brr & 0x7u) << 1) : brr & 0xFFFFu;
}

}  // namespace

double Usart::effective_baud() const {
  const bool over8 = (cr1_ & kOver8) != 0;
  const std::uint32_t div = usartdiv(brr_, over8);
  const std::uint32_t fck = clocks_.usart_kernel_hz(gate_);
  if (div == 0 || fck == 0) return 0.0;
  return (over8 ? 2.0 : 1.0) * static_cast<double>(fck) / static_cast<double>(div);
}

SimTime Usart::frame_time() const {
  const bool over8 = (cr1_ & kOver8) != 0;
  const std::uint32_t div = usartdiv(brr_, over8);
  const std::uint64_t fck = clocks_.usart_kernel_hz(gate_);
  if (div == 0 || fck == 0) return 0;
  // One bit lasts USARTDIV kernel periods (half of that with OVER8); the frame is counted in half bits.
  const unsigned __int128 numerator =
      static_cast<unsigned __int128>(frame_format().frame_half_bits()) * div * kSecond;
  return static_cast<SimTime>(numerator / (static_cast<std::uint64_t>(fck) * (over8 ? 4u : 2u)));
}

bool Usart::transmitter_on() const { return (cr1_ & (kUe | kTe)) == (kUe | kTe); }

std::uint32_t Usart::isr() const {
  std::uint32_t isr = 0;
  if (!tdr_) isr |= kTxe;
  if (tc_) isr |= kTc;
  if ((cr1_ & (kUe | kTe)) == (kUe | kTe)) isr |= kTeack;
  if ((cr1_ & (kUe | kRe)) == (kUe | kRe)) isr |= kReack;
  if (rxne_) isr |= kRxne;
  if (ore_) isr |= kOre;
  if (rx_event_) isr |= kBusy;
  return isr;
}

std::uint32_t Usart::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kCr1:
      return cr1_;
    case kCr2:
      return cr2_;
    case kCr3:
      return cr3_;
    case kBrr:
      return brr_;
    case kGtpr:
      return gtpr_;
    case kRtor:
      return rtor_;
    case kIsr: {
      const std::uint32_t value = isr();
      // TXE rises when the running frame ends and the shifter takes TDR; TC when the last one ends.
      if (frame_event_ && (tdr_ || !tc_)) scheduler_.note_ready_at(frame_end_);
      return value;
    }
    case kRdr:
      rxne_ = false;
      return rdr_;
    case kTdr:
      return tdr_value_;
    default:
      return 0;  // RQR and ICR are write-only
  }
}

void Usart::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kCr1:
      write_cr1(merge(cr1_, value, lanes) & kCr1Writable);
      break;
    case kCr2:
      write_locked(reg, cr2_, merge(cr2_, value, lanes) & kCr2Writable, kCr2Writable);
      break;
    case kCr3:
      write_locked(reg, cr3_, merge(cr3_, value, lanes) & kCr3Writable, kCr3Writable & ~kCr3Free);
      break;
    case kBrr: {
      const std::uint32_t next = merge(brr_, value, lanes) & 0xFFFFu;
      if ((cr1_ & kOver8) == 0 && next < 16 && next != brr_ && (cr1_ & kUe) == 0)
        warn(reg,
             "BRR " + std::to_string(next) + " is below 16, the smallest divisor with 16-times oversampling");
      write_locked(reg, brr_, next, 0xFFFFu);
      break;
    }
    case kGtpr:
      gtpr_ = merge(gtpr_, value, lanes) & 0xFFFFu;
      break;
    case kRtor:
      rtor_ = merge(rtor_, value, lanes);
      break;
    case kRqr:
      if ((value & kSbkrq) != 0) not_modelled(reg, "break frames are not modelled; request ignored");
      if ((value & kRxfrq) != 0) rxne_ = false;
      break;
    case kIcr:
      if ((value & kTccf) != 0) tc_ = false;
      if ((value & kOrecf) != 0) ore_ = false;
      break;
    case kTdr:
      write_tdr(merge(tdr_value_, value, lanes) & 0x1FFu);
      break;
    default:
      warn_read_only(reg);
      break;
  }
}

void Usart::write_locked(std::uint32_t reg, std::uint32_t& field, std::uint32_t next, std::uint32_t locked) {
  if ((cr1_ & kUe) != 0 && ((next ^ field) & locked) != 0) {
    warn(reg, "settings written while UE is set; the port takes them only while disabled, kept");
    next = (next & ~locked) | (field & locked);
  }
  field = next;
}

void Usart::write_cr1(std::uint32_t value) {
  const std::uint32_t old = cr1_;
  if ((old & kUe) != 0 && ((value ^ old) & kCr1Locked) != 0) {
    warn(kCr1, "word length, parity or oversampling changed while UE is set; those bits kept");
    value = (value & ~kCr1Locked) | (old & kCr1Locked);
  }
  if ((value & kM0) != 0 && (value & kM1) != 0) warn(kCr1, "M1 and M0 both set: reserved word length");
  if ((value & kInterruptEnables) != 0 && !warned_unmodelled_) {
    warned_unmodelled_ = true;
    not_modelled(kCr1, "USART interrupts are not modelled; the enables have no effect");
  }
  cr1_ = value;
  if ((old & kUe) != 0 && (value & kUe) == 0) {
    // Disabling the port stops it at once and discards what it was doing.
    if (frame_event_ && shifting_) warn(kCr1, "UE cleared while a frame was being sent; the byte is lost");
    if (tdr_) warn(kCr1, "UE cleared with a byte waiting in TDR; the byte is lost");
    cancel_frame();
    tdr_.reset();
    tc_ = true;
    return;
  }
  const bool was_on = (old & (kUe | kTe)) == (kUe | kTe);
  if (transmitter_on() && !was_on && !frame_event_) {
    // Enabling the transmitter sends one idle frame (all ones) before any data.
    start_frame(std::nullopt);
  }
}

void Usart::write_tdr(std::uint32_t value) {
  tdr_value_ = value;
  const unsigned data_bits = frame_format().data_bits;
  const auto byte = static_cast<std::uint8_t>(value & ((1u << std::min(data_bits, 8u)) - 1u));
  if (!transmitter_on()) {
    warn(kTdr, [&] {
      return "written while " + std::string((cr1_ & kUe) == 0 ? "UE" : "TE") + " is clear; " + hex(byte, 2) +
             " is not sent";
    });
    return;
  }
  if (tdr_)
    warn(kTdr, [&] {
      return "written while TXE is clear; the waiting byte " + hex(*tdr_, 2) + " is overwritten and lost";
    });
  tdr_ = byte;
  tc_ = false;
  check_line_settings();
  if (!frame_event_) start_frame(*tdr_);
}

void Usart::check_line_settings() {
  const std::uint32_t fck = clocks_.usart_kernel_hz(gate_);
  const std::uint64_t settings = (std::uint64_t{fck} << 32) ^ (std::uint64_t{brr_} << 8) ^
                                 ((cr1_ & (kM0 | kM1 | kPce | kPs | kOver8)) >> 9) ^
                                 ((cr2_ >> kStopShift) & 3u);
  if (checked_settings_ == settings) return;
  checked_settings_ = settings;
  if (!terminal_) {
    check_unmodelled();
    return;
  }
  const double baud = effective_baud();
  const auto expected = static_cast<double>(terminal_->baud);
  const double error = (baud - expected) / expected;
  if (std::fabs(error) > kBaudTolerance) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "line speed %.0f bit/s (kernel clock %s, BRR %u%s) is %+.1f %% off %u bit/s; a terminal at %u "
        "bit/s shows garbage",
        baud, mhz(fck).c_str(), static_cast<unsigned>(brr_), (cr1_ & kOver8) != 0 ? ", OVER8" : "",
        100.0 * error, static_cast<unsigned>(terminal_->baud), static_cast<unsigned>(terminal_->baud));
    warn(kBrr, text);
  }
  const FrameFormat format = frame_format();
  if (format.to_string() != terminal_->format)
    warn(kCr1,
         "frame format " + format.to_string() + "; the console expects " + std::string(terminal_->format));
  check_unmodelled();
}

void Usart::check_unmodelled() {
  if ((cr2_ & kCr2Unmodelled) != 0)
    not_modelled(
        kCr2,
        "LIN, clock output, pin swap, inversion or MSB-first settings are not modelled; the console gets "
        "the bytes as written");
}

void Usart::start_frame(std::optional<std::uint8_t> byte) {
  const SimTime duration = frame_time();
  if (duration == 0) {
    if (!warned_no_clock_) {
      warned_no_clock_ = true;
      warn(kBrr, "no kernel clock or BRR 0: the transmitter never shifts a bit");
    }
    return;  // a data byte stays in TDR and TXE stays clear, as on the chip
  }
  if (byte) tdr_.reset();
  shifting_ = byte;
  frame_start_ = scheduler_.now();
  frame_end_ = frame_start_ + duration;
  frame_event_ = scheduler_.at(frame_end_, [this] { finish_frame(); });
}

void Usart::finish_frame() {
  frame_event_.reset();
  if (shifting_) {
    const std::uint8_t byte = *shifting_;
    shifting_.reset();
    if (console_) console_(byte);
    for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i](frame_start_, frame_end_, byte);
  }
  if (tdr_ && transmitter_on()) {
    start_frame(*tdr_);
  } else if (!tdr_) {
    tc_ = true;
  }
}

}  // namespace corvane::sim

namespace corvane::sim {

std::uint32_t Usart::peek_register(std::uint32_t reg) {
  switch (reg) {
    case kIsr:
      return isr();
    case kRdr:
      return rdr_;  // RXNE stays as it is
    default:
      return read_register(reg, 4);
  }
}

std::optional<AwaitedFlag> Usart::awaited_status(std::uint32_t reg, std::uint32_t value) const {
  // Only a frame being sent sets TXE and TC; the receiver's flags wait for the terminal, which is
  // outside the board, so no answer for them.
  if (reg != kIsr || frame_event_) return std::nullopt;
  const char* flag = (value & kTxe) == 0 ? "TXE" : (value & kTc) == 0 ? "TC" : nullptr;
  if (flag == nullptr) return std::nullopt;
  std::string why = (cr1_ & kUe) == 0   ? "UE is clear, so the port sends nothing"
                    : (cr1_ & kTe) == 0 ? "TE is clear, so the transmitter sends nothing"
                                        : "no kernel clock or BRR 0, so the transmitter never shifts a bit";
  return AwaitedFlag{flag, std::move(why)};
}

SimTime Usart::rx_frame_time() const { return kRxFrameBits * kSecond / terminal_->baud; }

bool Usart::receive(std::uint8_t byte) {
  if (!terminal_ || rx_backlog_.size() >= kRxBacklog) return false;
  rx_backlog_.push_back(byte);
  if (!rx_event_) start_rx_frame();
  return true;
}

void Usart::start_rx_frame() {
  rx_wire_ = rx_backlog_.front();
  rx_backlog_.pop_front();
  const SimTime start = scheduler_.now();
  rx_event_ = scheduler_.at(start + rx_frame_time(), [this] { finish_rx_frame(); });
  for (std::size_t i = 0; i < rx_observers_.size(); ++i)
    rx_observers_[i](start, start + rx_frame_time(), *rx_wire_);
}

void Usart::finish_rx_frame() {
  rx_event_.reset();
  const std::uint8_t byte = *rx_wire_;
  rx_wire_.reset();
  // A disabled receiver or one without a clock does not see the frame at all.
  if ((cr1_ & (kUe | kRe)) == (kUe | kRe) && clocked()) {
    if (rxne_) {
      ore_ = true;  // RDR still holds the unread byte; this one is lost
    } else {
      rdr_ = byte;
      rxne_ = true;
    }
  }
  if (!rx_backlog_.empty()) start_rx_frame();
}

}  // namespace corvane::sim
