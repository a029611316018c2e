// SPI1 (RM0351 chapter 42) as a master on the link to one attached SpiDevice.
//
// A frame starts when data sits in the TX FIFO while SPE and MSTR are set: it takes DS periods of
// SCK = PCLK2 / 2^(BR+1), BSY is set meanwhile, and at its end the byte the device returned from
// exchange() enters the RX FIFO. TXE is set while the TX FIFO is at most half full; RXNE while the
// RX FIFO holds at least one frame with FRXTH set (8 bits) or two with FRXTH clear (16 bits).
// An 8-bit DR access moves one byte, a 16-bit access two (data packing). A status read that cannot
// change before the running frame ends leaves a busy-wait hint for that time; with no frame on the
// wire, a status the guest keeps polling names the flag it waits for (RXNE, or TXE while unclocked).
// With LSBFIRST set the wire carries each byte bit-reversed, as a most-significant-first device
// sees it. Chip select is not this peripheral's: the device sees CSN through PA4 (the composite).
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "corvane/sim/models/peripheral_row.hpp"
#include "corvane/sim/scheduler.hpp"
#include "corvane/sim/spi_device.hpp"

namespace corvane::sim {

class Spi final : public PeripheralModel {
 public:
  enum : std::uint32_t {
    kCr1 = 0x00,
    kCr2 = 0x04,
    kSr = 0x08,
    kDr = 0x0C,
    kCrcpr = 0x10,
    kRxcrcr = 0x14,
    kTxcrcr = 0x18,
  };
  static constexpr unsigned kFifoBytes = 4;

  // CR1 fields.
  static constexpr std::uint32_t kCpha = 1u << 0;
  static constexpr std::uint32_t kCpol = 1u << 1;
  static constexpr std::uint32_t kMstr = 1u << 2;
  static constexpr unsigned kBrShift = 3;
  static constexpr std::uint32_t kBr = 0x7u << kBrShift;
  static constexpr std::uint32_t kSpe = 1u << 6;
  static constexpr std::uint32_t kLsbfirst = 1u << 7;
  static constexpr std::uint32_t kSsi = 1u << 8;
  static constexpr std::uint32_t kSsm = 1u << 9;
  static constexpr std::uint32_t kRxonly = 1u << 10;
  static constexpr std::uint32_t kCrcl = 1u << 11;
  static constexpr std::uint32_t kCrcnext = 1u << 12;
  static constexpr std::uint32_t kCrcen = 1u << 13;
  static constexpr std::uint32_t kBidioe = 1u << 14;
  static constexpr std::uint32_t kBidimode = 1u << 15;
  static constexpr std::uint32_t kCr1Writable = kCpha | kCpol | kMstr | kBr | kSpe | kLsbfirst | kSsi | kSsm |
                                                kRxonly | kCrcl | kCrcnext | kCrcen | kBidioe | kBidimode;

  // CR2 fields.
  static constexpr std::uint32_t kRxdmaen = 1u << 0;
  static constexpr std::uint32_t kTxdmaen = 1u << 1;
  static constexpr std::uint32_t kSsoe = 1u << 2;
  static constexpr std::uint32_t kNssp = 1u << 3;
  static constexpr std::uint32_t kFrf = 1u << 4;
  static constexpr std::uint32_t kErrie = 1u << 5;
  static constexpr std::uint32_t kRxneie = 1u << 6;
  static constexpr std::uint32_t kTxeie = 1u << 7;
  static constexpr unsigned kDsShift = 8;
  static constexpr std::uint32_t kDs = 0xFu << kDsShift;
  static constexpr std::uint32_t kFrxth = 1u << 12;
  static constexpr std::uint32_t kLdmaRx = 1u << 13;
  static constexpr std::uint32_t kLdmaTx = 1u << 14;
  static constexpr std::uint32_t kCr2Writable = kRxdmaen | kTxdmaen | kSsoe | kNssp | kFrf | kErrie |
                                                kRxneie | kTxeie | kDs | kFrxth | kLdmaRx | kLdmaTx;
  static constexpr std::uint32_t kCr2Reset = 0x7u << kDsShift;  // DS 0111: 8-bit frames

  // SR fields.
  static constexpr std::uint32_t kRxne = 1u << 0;
  static constexpr std::uint32_t kTxe = 1u << 1;
  static constexpr std::uint32_t kCrcerr = 1u << 4;
  static constexpr std::uint32_t kModf = 1u << 5;
  static constexpr std::uint32_t kOvr = 1u << 6;
  static constexpr std::uint32_t kBsy = 1u << 7;
  static constexpr unsigned kFrlvlShift = 9;
  static constexpr unsigned kFtlvlShift = 11;

  static constexpr std::uint32_t kCrcprReset = 0x0007;

  // Frame settings as CR1/CR2 hold them.
  struct Format {
    bool cpol = false;
    bool cpha = false;
    bool lsb_first = false;
    unsigned data_bits = 8;
    unsigned mode() const { return (cpol ? 2u : 0u) | (cpha ? 1u : 0u); }
  };

  // start/end of the frame on the wire; mosi/miso as the wire carries them, first bit = bit 7.
  using FrameObserver = std::function<void(SimTime start, SimTime end, std::uint8_t mosi, std::uint8_t miso)>;

  Spi(const PeripheralRow& row, const ModelWiring& wiring);
  void reset() override;

  // nullptr detaches; MISO then floats low (0x00).
  void attach(SpiDevice* device) { device_ = device; }
  void on_frame(FrameObserver observer) { observers_.push_back(std::move(observer)); }

  Format format() const;
  // SCK from the current PCLK2 and BR.
  std::uint32_t sck_hz() const;
  bool busy() const { return frame_event_.has_value(); }
  // When the frame now on the wire started (its observers hear of it only when it ends).
  std::optional<SimTime> frame_started() const {
    return frame_event_ ? std::optional<SimTime>(frame_start_) : std::nullopt;
  }

 private:
  std::uint32_t read_register(std::uint32_t reg, unsigned size) override;
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned size) override;
  std::uint32_t peek_register(std::uint32_t reg) override;
  std::optional<AwaitedFlag> awaited_status(std::uint32_t reg, std::uint32_t value) const override;

  std::uint32_t status() const;
  bool enabled_master() const;
  unsigned frame_bytes() const;
  void write_cr1(std::uint32_t value);
  void push_tx(std::uint32_t data, unsigned bytes);
  std::uint32_t pop_rx(unsigned bytes);
  void start_frame();
  void finish_frame();
  void trace_format();

  Scheduler& scheduler_;
  const ClockTree& clocks_;
  KernelClock kernel_;  // SCK is divided from it
  SpiDevice* device_ = nullptr;
  std::vector<FrameObserver> observers_;

  std::uint32_t cr1() const { return stored(kCr1); }
  std::uint32_t cr2() const { return stored(kCr2); }

  bool modf_ = false, ovr_ = false, dr_read_after_overrun_ = false;
  // A FIFO of the peripheral: four bytes at most, kept in place (one is pushed or popped per
  // register access).
  class ByteFifo {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    std::uint8_t front() const { return bytes_[head_]; }
    void push_back(std::uint8_t byte) { bytes_[(head_ + count_++) % kFifoBytes] = byte; }
    void pop_front() {
      head_ = (head_ + 1) % kFifoBytes;
      --count_;
    }
    void clear() { head_ = count_ = 0; }

   private:
    std::array<std::uint8_t, kFifoBytes> bytes_{};
    std::size_t head_ = 0, count_ = 0;
  };
  ByteFifo tx_fifo_, rx_fifo_;
  // The frame on the wire: its bytes (one or two), start, end and scheduler event.
  std::array<std::uint8_t, 2> shifting_{};
  std::size_t shifting_bytes_ = 0;
  SimTime frame_start_ = 0, frame_end_ = 0;
  std::optional<Scheduler::EventId> frame_event_;
  std::uint32_t traced_sck_ = 0;
  bool warned_data_size_ = false, warned_crc_ = false, warned_threshold_ = false, warned_unmodelled_ = false;
};

}  // namespace corvane::sim
