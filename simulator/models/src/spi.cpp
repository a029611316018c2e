#include "corvane/sim/models/spi.hpp"

#include <algorithm>

namespace corvane::sim {

namespace {

// RM0351 42.6. SR is computed from the FIFOs and the shifter (TXE alone after reset); DR moves
// FIFO data; RXCRCR and TXCRCR read 0, as CRC is not computed.
constexpr RegisterInfo kRegisters[] = {
    {.offset = Spi::kCr1, .name = "CR1", .writable = Spi::kCr1Writable, .hooks = kOnWrite},
    {.offset = Spi::kCr2,
     .name = "CR2",
     .reset = Spi::kCr2Reset,
     .writable = Spi::kCr2Writable,
     .hooks = kOnWrite},
    {.offset = Spi::kSr, .name = "SR", .reset = Spi::kTxe, .hooks = kOnAccess},
    {.offset = Spi::kDr, .name = "DR", .writable = 0xFFFF, .hooks = kOnAccess},
    {.offset = Spi::kCrcpr,
     .name = "CRCPR",
     .reset = Spi::kCrcprReset,
     .writable = 0xFFFF,
     .hooks = kOnWrite},
    {.offset = Spi::kRxcrcr, .name = "RXCRCR"},
    {.offset = Spi::kTxcrcr, .name = "TXCRCR"},
};

// Settings that must not change while a frame is on the wire.
constexpr std::uint32_t kFrameSettings = Spi::kCpha | Spi::kCpol | Spi::kMstr | Spi::kBr | Spi::kLsbfirst |
                                         Spi::kRxonly | Spi::kCrcen | Spi::kBidimode;

std::uint8_t reverse_bits(std::uint8_t byte) {
  std::uint8_t reversed = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((byte >> bit) & 1u) reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
  }
  return reversed;
}

// FIFO level as FRLVL/FTLVL code it: empty, a quarter, half, full or more.
std::uint32_t level_code(std::size_t bytes) { return bytes >= 3 ? 3u : static_cast<std::uint32_t>(bytes); }

}  // namespace

Spi::Spi(const PeripheralRow& row, const ModelWiring& wiring)
    : PeripheralModel(row.name, kRegisters, wiring.diagnostics, wiring.clocks, row.gate),
      scheduler_(wiring.scheduler),
      clocks_(*wiring.clocks),
      kernel_(row.kernel) {
  reset();
}

void Spi::reset() {
  if (frame_event_) scheduler_.cancel(*frame_event_);
  frame_event_.reset();
  PeripheralModel::reset();
  modf_ = ovr_ = dr_read_after_overrun_ = false;
  tx_fifo_.clear();
  rx_fifo_.clear();
  shifting_bytes_ = 0;
  frame_start_ = frame_end_ = 0;
  traced_sck_ = 0;
  warned_data_size_ = warned_crc_ = warned_threshold_ = warned_unmodelled_ = false;
}

Spi::Format Spi::format() const {
  Format format;
  format.cpol = (cr1() & kCpol) != 0;
  format.cpha = (cr1() & kCpha) != 0;
  format.lsb_first = (cr1() & kLsbfirst) != 0;
  format.data_bits = ((cr2() & kDs) >> kDsShift) + 1;
  return format;
}

std::uint32_t Spi::sck_hz() const { return clocks_.kernel_hz(kernel_) >> (((cr1() & kBr) >> kBrShift) + 1); }

bool Spi::enabled_master() const { return (cr1() & (kSpe | kMstr)) == (kSpe | kMstr); }

unsigned Spi::frame_bytes() const { return ((cr2() & kDs) >> kDsShift) + 1 > 8 ? 2 : 1; }

std::uint32_t Spi::status() const {
  // RXNE needs one byte with FRXTH set (8-bit threshold), two with it clear (16-bit threshold).
  const std::size_t threshold = (cr2() & kFrxth) != 0 && frame_bytes() == 1 ? 1 : 2;
  std::uint32_t sr = 0;
  if (rx_fifo_.size() >= threshold) sr |= kRxne;
  if (tx_fifo_.size() <= kFifoBytes / 2) sr |= kTxe;
  if (modf_) sr |= kModf;
  if (ovr_) sr |= kOvr;
  if (busy()) sr |= kBsy;
  sr |= level_code(rx_fifo_.size()) << kFrlvlShift;
  sr |= level_code(tx_fifo_.size()) << kFtlvlShift;
  return sr;
}

std::uint32_t Spi::read_register(std::uint32_t reg, unsigned size) {
  switch (reg) {
    case kSr: {
      const std::uint32_t sr = status();
      if (busy()) {
        // BSY, TXE and RXNE can only change when the frame on the wire ends.
        scheduler_.note_ready_at(frame_end_);
      } else if ((sr & kRxne) == 0 && !rx_fifo_.empty() && tx_fifo_.empty() && !warned_threshold_) {
        warned_threshold_ = true;
        warn(reg,
             "RXNE waits for 16 bits (CR2 FRXTH clear) but one 8-bit frame is in the RX FIFO and "
             "nothing more is being sent; set FRXTH for 8-bit frames");
      }
      if (ovr_ && dr_read_after_overrun_) {
        ovr_ = false;  // cleared by a DR read followed by an SR read
        dr_read_after_overrun_ = false;
      }
      return sr;
    }
    case kDr: {
      const unsigned bytes = size >= 2 ? 2 : 1;
      if (rx_fifo_.empty()) warn(reg, "read with the RX FIFO empty; reads 0");
      if (ovr_) dr_read_after_overrun_ = true;
      return pop_rx(bytes);
    }
    default:
      return stored(reg);
  }
}

std::uint32_t Spi::peek_register(std::uint32_t reg) {
  switch (reg) {
    case kSr:
      return status();
    case kDr:
      return rx_fifo_.empty() ? 0u : rx_fifo_.front();  // the next byte, left in the FIFO
    default:
      return read_register(reg, 4);
  }
}

std::optional<AwaitedFlag> Spi::awaited_status(std::uint32_t reg, std::uint32_t value) const {
  // Only a frame on the wire changes SR by itself; without one, only the guest can.
  if (reg != kSr || busy()) return std::nullopt;
  if ((value & kTxe) == 0) return AwaitedFlag{"TXE", "the TX FIFO does not drain"};
  if ((value & kRxne) != 0) return std::nullopt;
  const bool eight_bit_threshold = (cr2() & kFrxth) != 0 || frame_bytes() == 2;
  if (!eight_bit_threshold && rx_fifo_.size() == 1) {
    return AwaitedFlag{"RXNE",
                       "CR2 FRXTH is clear, so RXNE waits for 16 bits, and the one 8-bit frame received is "
                       "all there is"};
  }
  if ((cr1() & kSpe) == 0) return AwaitedFlag{"RXNE", "SPE is clear, so no frame is sent"};
  if ((cr1() & kMstr) == 0) return AwaitedFlag{"RXNE", "MSTR is clear, so no clock is generated"};
  return AwaitedFlag{"RXNE", "no frame is on the wire and the TX FIFO is empty"};
}

std::uint32_t Spi::pop_rx(unsigned bytes) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes && !rx_fifo_.empty(); ++i) {
    value |= static_cast<std::uint32_t>(rx_fifo_.front()) << (8 * i);
    rx_fifo_.pop_front();
  }
  return value;
}

void Spi::push_tx(std::uint32_t data, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) {
    if (tx_fifo_.size() >= kFifoBytes) {
      warn(kDr, "written with the TX FIFO full; " + hex((data >> (8 * i)) & 0xFFu, 2) + " is lost");
      continue;
    }
    tx_fifo_.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
  }
}

void Spi::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) {
  switch (reg) {
    case kCr1:
      write_cr1(written(reg, value, lanes));
      break;
    case kCr2: {
      std::uint32_t next = written(reg, value, lanes);
      const unsigned ds = (next & kDs) >> kDsShift;
      if (ds < 3) {
        warn(reg, "DS " + std::to_string(ds) + " is not a frame size (4 to 16 bits); the SPI takes 8 bits");
        next = (next & ~kDs) | (7u << kDsShift);
      }
      if (busy() && ((next ^ cr2()) & (kDs | kFrf)) != 0)
        warn(reg, "frame size or format changed during a frame");
      if ((next & (kRxdmaen | kTxdmaen | kErrie | kRxneie | kTxeie)) != 0 && !warned_unmodelled_) {
        warned_unmodelled_ = true;
        not_modelled(reg, "SPI interrupts and DMA requests are not modelled; the enables have no effect");
      }
      if ((next & kFrf) != 0)
        not_modelled(reg, "TI frame format is not modelled; frames are sent as Motorola");
      store(reg, next);
      break;
    }
    case kSr:
      // Only CRCERR can be written (cleared); CRC is not computed, so it is never set.
      if ((value & lanes & ~kCrcerr) != 0) warn_read_only(reg);
      break;
    case kDr: {
      if (!enabled_master()) {
        warn(reg, std::string("write of ") + hex(value & 0xFFFFu, size >= 2 ? 4 : 2) + " while " +
                      ((cr1() & kSpe) == 0 ? "SPE is clear" : "not master (MSTR clear)") +
                      ": no clock is generated and the data reaches no device");
        break;
      }
      const unsigned bytes = size >= 2 ? 2 : 1;
      push_tx(value & 0xFFFFu, bytes);
      if (bytes == 1 && frame_bytes() == 2) {
        if (!warned_data_size_) {
          warned_data_size_ = true;
          warn(reg, "8-bit write with frames longer than 8 bits; the upper byte is sent as 0");
        }
        push_tx(0, 1);
      }
      start_frame();
      break;
    }
    case kCrcpr:
      if ((cr1() & kSpe) != 0) warn(reg, "CRC polynomial written while SPE is set");
      store(reg, written(reg, value, lanes));
      break;
    default:
      break;
  }
}

void Spi::write_cr1(std::uint32_t value) {
  const std::uint32_t old = cr1();
  modf_ = false;  // cleared by the CR1 write that follows the SR read
  if (busy() && ((value ^ old) & kFrameSettings) != 0)
    warn(kCr1, "clock or frame settings changed during a frame");
  if ((value & kCrcen) != 0 && !warned_crc_) {
    warned_crc_ = true;
    not_modelled(kCr1, "CRC calculation is not modelled; no CRC is sent or checked");
  }
  if ((value & (kBidimode | kRxonly)) != 0 && (old & (kBidimode | kRxonly)) == 0)
    not_modelled(kCr1, "bidirectional and receive-only modes are not modelled; frames run full duplex");
  std::uint32_t cr1 = value;
  // A master with software slave management and SSI low sees its own NSS asserted: mode fault.
  if ((cr1 & (kSpe | kMstr)) == (kSpe | kMstr) && (cr1 & kSsm) != 0 && (cr1 & kSsi) == 0) {
    warn(kCr1, "master with SSM set and SSI clear: mode fault (MODF); SPE and MSTR cleared");
    modf_ = true;
    cr1 &= ~(kSpe | kMstr);
  }
  store(kCr1, cr1);
  if ((old & kSpe) != 0 && (cr1 & kSpe) == 0 && busy()) {
    warn(kCr1, "SPE cleared during a frame (BSY set); the frame is cut short and its data lost");
    scheduler_.cancel(*frame_event_);
    frame_event_.reset();
    shifting_bytes_ = 0;
  }
  if ((cr1 & kSpe) != 0 && (old & kSpe) == 0) {
    if ((cr1 & kMstr) != 0 && (cr1 & kSsm) == 0 && (cr2() & kSsoe) == 0)
      warn(kCr1,
           "master with hardware NSS input (SSM and SSOE clear): on the chip a low NSS pin gives a mode "
           "fault");
    trace_format();
  }
  start_frame();
}

void Spi::trace_format() {
  if (!tracing(TraceCategory::spi)) return;
  const Format f = format();
  const std::uint32_t sck = sck_hz();
  if (sck == traced_sck_) return;
  traced_sck_ = sck;
  trace(TraceCategory::spi, std::string((cr1() & kMstr) != 0 ? "master" : "slave") + ", mode " +
                                std::to_string(f.mode()) + ", " + (f.lsb_first ? "LSB" : "MSB") + " first, " +
                                std::to_string(f.data_bits) + "-bit frames, SCK " + mhz(sck));
}

void Spi::start_frame() {
  if (busy() || !enabled_master() || tx_fifo_.size() < frame_bytes()) return;
  const Format f = format();
  if (f.data_bits != 8 && f.data_bits != 16 && !warned_data_size_) {
    warned_data_size_ = true;
    warn(kCr2, std::to_string(f.data_bits) +
                   "-bit frames: the device exchanges whole bytes, so the frame is "
                   "passed as its low byte(s)");
  }
  shifting_bytes_ = frame_bytes();
  for (std::size_t i = 0; i < shifting_bytes_; ++i) {
    shifting_[i] = tx_fifo_.front();
    tx_fifo_.pop_front();
  }
  const std::uint32_t divider = 1u << (((cr1() & kBr) >> kBrShift) + 1);
  frame_start_ = scheduler_.now();
  frame_end_ =
      frame_start_ + cycles_to_time(std::uint64_t{f.data_bits} * divider, clocks_.kernel_hz(kernel_));
  trace_format();
  frame_event_ = scheduler_.at(frame_end_, [this] { finish_frame(); });
}

void Spi::finish_frame() {
  frame_event_.reset();
  const Format f = format();
  // The wire carries the most significant bit first unless LSBFIRST: a 16-bit frame is then its
  // high byte first, and each byte of an LSB-first frame reaches the device bit-reversed.
  const std::size_t bytes = shifting_bytes_;
  std::array<std::uint8_t, 2> wire{};
  for (std::size_t i = 0; i < bytes; ++i)
    wire[i] = f.lsb_first ? reverse_bits(shifting_[i]) : shifting_[bytes - 1 - i];
  const SimTime per_byte = (frame_end_ - frame_start_) / bytes;
  std::array<std::uint8_t, 2> received{};
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint8_t miso = device_ != nullptr ? device_->exchange(wire[i]) : 0x00;
    received[i] = miso;
    const SimTime start = frame_start_ + i * per_byte;
    if (tracing(TraceCategory::spi))
      trace(TraceCategory::spi, "MOSI " + hex(wire[i], 2) + "  MISO " + hex(miso, 2));
    for (std::size_t k = 0; k < observers_.size(); ++k) observers_[k](start, start + per_byte, wire[i], miso);
  }
  if (rx_fifo_.size() + bytes > kFifoBytes) {
    ovr_ = true;
    warn(kDr, "RX FIFO overrun (OVR): the received frame is lost; DR was not read in time");
  } else {
    // Back in the order the FIFO holds them: the low byte first.
    for (std::size_t i = 0; i < bytes; ++i)
      rx_fifo_.push_back(f.lsb_first ? reverse_bits(received[i]) : received[bytes - 1 - i]);
  }
  shifting_bytes_ = 0;
  start_frame();
}

}  // namespace corvane::sim
