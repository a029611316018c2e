#include "corvane/sim/models/usart.hpp"

#include <cmath>
#include <cstdio>

namespace corvane::sim {

namespace {

// RM0351 40.8. ISR and RDR are computed from the transmitter and receiver; RQR and ICR are
// write-only requests and read 0.
constexpr RegisterInfo kRegisters[] = {
    {.offset = Usart::kCr1, .name = "CR1", .writable = Usart::kCr1Writable, .hooks = kOnWrite},
    {.offset = Usart::kCr2, .name = "CR2", .writable = Usart::kCr2Writable, .hooks = kOnWrite},
    {.offset = Usart::kCr3, .name = "CR3", .writable = Usart::kCr3Writable, .hooks = kOnWrite},
    {.offset = Usart::kBrr, .name = "BRR", .writable = Usart::kBrrWritable, .hooks = kOnWrite},
    {.offset = Usart::kGtpr, .name = "GTPR", .writable = Usart::kGtprWritable},
    {.offset = Usart::kRtor, .name = "RTOR", .writable = Usart::kRtorWritable},
    {.offset = Usart::kRqr, .name = "RQR", .hooks = kOnWrite},
    {.offset = Usart::kIsr, .name = "ISR", .reset = Usart::kTxe | Usart::kTc, .hooks = kOnRead},
    {.offset = Usart::kIcr, .name = "ICR", .hooks = kOnWrite},
    {.offset = Usart::kRdr, .name = "RDR", .hooks = kOnRead},
    {.offset = Usart::kTdr, .name = "TDR", .writable = Usart::kTdrWritable, .hooks = kOnWrite},
};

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

Usart::Usart(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate),
      scheduler_(wiring.scheduler),
      clocks_(*wiring.clocks),
      kernel_(row.kernel) {
  reset();
}

void Usart::reset() {
  cancel_frame();
  PeripheralModel::reset();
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
  const unsigned word = (cr1() & kM1) != 0 ? 7 : (cr1() & kM0) != 0 ? 9 : 8;
  const bool parity = (cr1() & kPce) != 0;
  format.data_bits = word - (parity ? 1 : 0);
  format.parity = parity ? ((cr1() & kPs) != 0 ? 'O' : 'E') : 'N';
  switch ((stored(kCr2) >> kStopShift) & 0x3u) {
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
  const bool over8 = (cr1() & kOver8) != 0;
  const std::uint32_t div = usartdiv(stored(kBrr), over8);
  const std::uint32_t fck = clocks_.kernel_hz(kernel_);
  if (div == 0 || fck == 0) return 0.0;
  return (over8 ? 2.0 : 1.0) * static_cast<double>(fck) / static_cast<double>(div);
}

Usart::LineSettings Usart::line_settings() const {
  return {clocks_.kernel_hz(kernel_), stored(kBrr), cr1() & (kM0 | kM1 | kPce | kOver8),
          (stored(kCr2) >> kStopShift) & 0x3u};
}

SimTime Usart::frame_time() const {
  const LineSettings settings = line_settings();
  if (frame_time_ && frame_time_->first == settings) return frame_time_->second;
  const bool over8 = (settings.cr1 & kOver8) != 0;
  const std::uint32_t div = usartdiv(settings.brr, over8);
  const std::uint64_t fck = settings.kernel_hz;
  SimTime duration = 0;
  if (div != 0 && fck != 0) {
    // One bit lasts USARTDIV kernel periods (half of that with OVER8); the frame is counted in half bits.
    const unsigned __int128 numerator =
        static_cast<unsigned __int128>(frame_format().frame_half_bits()) * div * kSecond;
    duration = static_cast<SimTime>(numerator / (fck * (over8 ? 4u : 2u)));
  }
  frame_time_ = std::pair{settings, duration};
  return duration;
}

bool Usart::transmitter_on() const { return (cr1() & (kUe | kTe)) == (kUe | kTe); }

std::uint32_t Usart::isr() const {
  std::uint32_t isr = 0;
  if (!tdr_) isr |= kTxe;
  if (tc_) isr |= kTc;
  if ((cr1() & (kUe | kTe)) == (kUe | kTe)) isr |= kTeack;
  if ((cr1() & (kUe | kRe)) == (kUe | kRe)) isr |= kReack;
  if (rxne_) isr |= kRxne;
  if (ore_) isr |= kOre;
  if (rx_event_) isr |= kBusy;
  return isr;
}

std::uint32_t Usart::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kIsr: {
      const std::uint32_t value = isr();
      // TXE rises when the running frame ends and the shifter takes TDR; TC when the last one ends.
      if (frame_event_ && (tdr_ || !tc_)) scheduler_.note_ready_at(frame_end_);
      return value;
    }
    case kRdr:
      rxne_ = false;
      return rdr_;
    default:
      return stored(reg);
  }
}

void Usart::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kCr1:
      write_cr1(written(reg, value, lanes));
      break;
    case kCr2:
      write_locked(reg, written(reg, value, lanes), kCr2Writable);
      break;
    case kCr3:
      write_locked(reg, written(reg, value, lanes), kCr3Writable & ~kCr3Free);
      break;
    case kBrr: {
      const std::uint32_t next = written(reg, value, lanes);
      if ((cr1() & kOver8) == 0 && next < 16 && next != stored(kBrr) && (cr1() & kUe) == 0)
        warn(reg,
             "BRR " + std::to_string(next) + " is below 16, the smallest divisor with 16-times oversampling");
      write_locked(reg, next, kBrrWritable);
      break;
    }
    case kRqr:
      if ((value & kSbkrq) != 0) not_modelled(reg, "break frames are not modelled; request ignored");
      if ((value & kRxfrq) != 0) rxne_ = false;
      break;
    case kIcr:
      if ((value & kTccf) != 0) tc_ = false;
      if ((value & kOrecf) != 0) ore_ = false;
      break;
    case kTdr:
      write_tdr(written(reg, value, lanes));
      break;
    default:
      break;
  }
}

void Usart::write_locked(std::uint32_t reg, std::uint32_t next, std::uint32_t locked) {
  const std::uint32_t old = stored(reg);
  if ((cr1() & kUe) != 0 && ((next ^ old) & locked) != 0) {
    warn(reg, "settings written while UE is set; the port takes them only while disabled, kept");
    next = (next & ~locked) | (old & locked);
  }
  store(reg, next);
}

void Usart::write_cr1(std::uint32_t value) {
  const std::uint32_t old = cr1();
  if ((old & kUe) != 0 && ((value ^ old) & kCr1Locked) != 0) {
    warn(kCr1, "word length, parity or oversampling changed while UE is set; those bits kept");
    value = (value & ~kCr1Locked) | (old & kCr1Locked);
  }
  if ((value & kM0) != 0 && (value & kM1) != 0) warn(kCr1, "M1 and M0 both set: reserved word length");
  if ((value & kInterruptEnables) != 0 && !warned_unmodelled_) {
    warned_unmodelled_ = true;
    not_modelled(kCr1, "USART interrupts are not modelled; the enables have no effect");
  }
  store(kCr1, value);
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
  store(kTdr, value);
  const unsigned data_bits = frame_format().data_bits;
  const auto byte = static_cast<std::uint8_t>(value & ((1u << std::min(data_bits, 8u)) - 1u));
  if (!transmitter_on()) {
    warn(kTdr, [&] {
      return "written while " + std::string((cr1() & kUe) == 0 ? "UE" : "TE") + " is clear; " + hex(byte, 2) +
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
  const std::uint32_t fck = clocks_.kernel_hz(kernel_);
  const std::uint64_t settings = (std::uint64_t{fck} << 32) ^ (std::uint64_t{stored(kBrr)} << 8) ^
                                 ((cr1() & (kM0 | kM1 | kPce | kPs | kOver8)) >> 9) ^
                                 ((stored(kCr2) >> kStopShift) & 3u);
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
        baud, mhz(fck).c_str(), static_cast<unsigned>(stored(kBrr)), (cr1() & kOver8) != 0 ? ", OVER8" : "",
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
  if ((stored(kCr2) & kCr2Unmodelled) != 0)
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
  std::string why = (cr1() & kUe) == 0   ? "UE is clear, so the port sends nothing"
                    : (cr1() & kTe) == 0 ? "TE is clear, so the transmitter sends nothing"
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
  if ((cr1() & (kUe | kRe)) == (kUe | kRe) && clocked()) {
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
