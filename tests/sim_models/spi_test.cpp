// SPI1 as the master of the radio link: when frames happen, how long they take, what the flags
// show meanwhile, and what the device on the bus sees.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

// Logs what a device on the bus sees, and answers each byte with its complement.
class RecordingSpiDevice final : public SpiDevice {
 public:
  void chip_select(bool selected) override { seen.push_back(selected ? "CSN low" : "CSN high"); }
  std::uint8_t exchange(std::uint8_t mosi) override {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", mosi);
    seen.emplace_back(text);
    return static_cast<std::uint8_t>(~mosi);
  }
  std::vector<std::string> seen;
};

// CR1 and CR2 fields.
constexpr std::uint32_t kSpe = Spi::kSpe;
constexpr std::uint32_t kFrxth = Spi::kFrxth;
constexpr std::uint32_t kLsbfirst = Spi::kLsbfirst;
constexpr std::uint32_t kRxne = Spi::kRxne, kTxe = Spi::kTxe, kBsy = Spi::kBsy;
// CR1 as the firmware's SPI set-up leaves it: master, SSI, SSM, BR = divide by 16, mode 0, SPE clear.
constexpr std::uint32_t kCr1Setup = Spi::kMstr | (3u << Spi::kBrShift) | Spi::kSsi | Spi::kSsm;

class SpiTest : public BoardFixture {
 protected:
  SpiTest() {
    configure_80mhz();
    enable_clocks(Rcc::kAhb2enrGpioa, 0, Rcc::kApb2enrSpi1);
    // CSN: PA4 push-pull output, low, as the pin set-up leaves it.
    write(kGpioa + GpioPort::kBrr, 1u << 4);
    modify(kGpioa + GpioPort::kModer, 3u << 8, 1u << 8);
    write(kSpi1 + Spi::kCr1, kCr1Setup);
    modify(kSpi1 + Spi::kCr2, 0xFu << 8, 7u << 8);
  }

  // The firmware's one-byte exchange, flag by flag.
  std::uint8_t exchange(std::uint8_t byte) {
    set_bits(kSpi1 + Spi::kCr2, kFrxth);
    set_bits(kSpi1 + Spi::kCr1, kSpe);
    run_until([&] { return (read(kSpi1 + Spi::kSr) & kBsy) == 0; });
    run_until([&] { return (read(kSpi1 + Spi::kSr) & kTxe) != 0; });
    write(kSpi1 + Spi::kDr, byte, 1);
    run_until([&] { return (read(kSpi1 + Spi::kSr) & kRxne) != 0; });
    return static_cast<std::uint8_t>(read(kSpi1 + Spi::kDr, 1));
  }

  void csn(bool high) { write(kGpioa + GpioPort::kBsrr, high ? 1u << 4 : 1u << 20); }

  RecordingSpiDevice device;
};

TEST_F(SpiTest, SetupValuesAndResetValues) {
  EXPECT_EQ(read(kSpi1 + Spi::kCr1), kCr1Setup);
  mcu.spi1().reset();
  EXPECT_EQ(read(kSpi1 + Spi::kCr1), 0u);
  EXPECT_EQ(read(kSpi1 + Spi::kCr2), 0x0700u);
  EXPECT_EQ(read(kSpi1 + Spi::kSr), 0x0002u);
  EXPECT_EQ(read(kSpi1 + Spi::kCrcpr), 7u);
  EXPECT_EQ(read(kSpi1 + Spi::kRxcrcr), 0u);
  EXPECT_EQ(read(kSpi1 + Spi::kTxcrcr), 0u);
}

TEST_F(SpiTest, NoFrameWithoutAnEnabledMaster) {
  struct Case {
    const char* name;
    std::uint32_t cr1;
    const char* warning;
  };
  const Case cases[] = {
      {"SPE clear", kCr1Setup, "SPI1.DR: write of 0x5A while SPE is clear"},
      {"SPE set, MSTR clear", (kCr1Setup & ~Spi::kMstr) | kSpe, "not master (MSTR clear)"},
  };
  attach_spi_device(&device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.seen.clear();
    clear_log();
    write(kSpi1 + Spi::kCr1, c.cr1);
    write(kSpi1 + Spi::kDr, 0x5A, 1);
    scheduler.advance_to(scheduler.now() + kMillisecond);
    EXPECT_TRUE(device.seen.empty()) << "the device got a byte";
    EXPECT_EQ(read(kSpi1 + Spi::kSr) & (kBsy | kRxne), 0u);
    EXPECT_NE(log_text().find(c.warning), std::string::npos) << log_text();
  }
}

TEST_F(SpiTest, RxneNeedsOneByteWithFrxthAndTwoWithout) {
  struct Case {
    const char* name;
    bool frxth;
    unsigned frames;
    bool rxne;
  };
  const Case cases[] = {
      {"FRXTH set, one frame", true, 1, true},
      {"FRXTH clear, one frame", false, 1, false},
      {"FRXTH clear, two frames", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while ((read(kSpi1 + Spi::kSr) & (3u << 9)) != 0) read(kSpi1 + Spi::kDr, 1);  // empty the RX FIFO
    modify(kSpi1 + Spi::kCr2, kFrxth, c.frxth ? kFrxth : 0);
    set_bits(kSpi1 + Spi::kCr1, kSpe);
    for (unsigned i = 0; i < c.frames; ++i) write(kSpi1 + Spi::kDr, 0x10 + i, 1);
    scheduler.advance_to(scheduler.now() + kMillisecond);
    EXPECT_EQ((read(kSpi1 + Spi::kSr) & kRxne) != 0, c.rxne);
    EXPECT_EQ((read(kSpi1 + Spi::kSr) >> 9) & 3u, c.frames) << "FRLVL";
  }
  EXPECT_NE(log_text().find("RXNE waits for 16 bits (CR2 FRXTH clear)"), std::string::npos)
      << "a poll that can never succeed is reported\n"
      << log_text();
}

TEST_F(SpiTest, FrameTimingFollowsThePrescalerAndPclk2) {
  struct Case {
    const char* name;
    std::uint32_t br;
    std::uint32_t ppre2;
    SimTime frame;
  };
  const Case cases[] = {
      {"BR divide by 16 at 80 MHz: 5 MHz", 3, 0, 1'600 * kNanosecond},
      {"BR divide by 2 at 80 MHz: 40 MHz", 0, 0, 200 * kNanosecond},
      {"BR divide by 256 at 80 MHz: 312.5 kHz", 7, 0, 25'600 * kNanosecond},
      {"BR divide by 16 with APB2 divide by 2: 2.5 MHz", 3, 4, 3'200 * kNanosecond},
  };
  std::vector<std::pair<SimTime, SimTime>> frames;
  mcu.spi1().on_frame(
      [&](SimTime start, SimTime end, std::uint8_t, std::uint8_t) { frames.emplace_back(start, end); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modify(kRcc + Rcc::kCfgr, 0x7u << 11, c.ppre2 << 11);
    write(kSpi1 + Spi::kCr1, (kCr1Setup & ~(7u << 3)) | (c.br << 3));
    set_bits(kSpi1 + Spi::kCr2, kFrxth);
    set_bits(kSpi1 + Spi::kCr1, kSpe);
    frames.clear();

    const SimTime start = scheduler.now();
    write(kSpi1 + Spi::kDr, 0xA5, 1);
    scheduler.clear_ready_hint();
    EXPECT_EQ(read(kSpi1 + Spi::kSr) & (kBsy | kTxe | kRxne), kBsy | kTxe) << "during the frame";
    ASSERT_TRUE(scheduler.ready_hint().has_value()) << "a poll during a frame gives the busy-wait hint";
    EXPECT_EQ(*scheduler.ready_hint(), start + c.frame);

    scheduler.advance_to(start + c.frame - 1);
    EXPECT_EQ(read(kSpi1 + Spi::kSr) & (kBsy | kRxne), kBsy) << "one picosecond before the end";
    scheduler.advance_to(start + c.frame);
    EXPECT_EQ(read(kSpi1 + Spi::kSr) & (kBsy | kTxe | kRxne), kTxe | kRxne) << "at the end";
    EXPECT_EQ(read(kSpi1 + Spi::kDr, 1), 0x00u) << "nothing attached: MISO floats low";
    EXPECT_EQ(frames, (std::vector<std::pair<SimTime, SimTime>>{{start, start + c.frame}}));
    write(kSpi1 + Spi::kCr1, kCr1Setup);
  }
  modify(kRcc + Rcc::kCfgr, 0x7u << 11, 0);
  EXPECT_EQ(mcu.spi1().sck_hz(), 5'000'000u) << "the firmware's settings";
}

TEST_F(SpiTest, TheDeviceSeesChipSelectEdgesAndBytes) {
  attach_spi_device(&device);
  EXPECT_EQ(device.seen, std::vector<std::string>{"CSN low"}) << "PA4 is low when the device is attached";

  // A register read as the radio driver makes it, after CSN has gone high once.
  device.seen.clear();
  csn(true);
  csn(false);
  EXPECT_EQ(exchange(0x07), 0xF8);
  EXPECT_EQ(exchange(0xFF), 0x00);
  csn(true);
  csn(true);  // already high: no edge
  EXPECT_EQ(device.seen, (std::vector<std::string>{"CSN high", "CSN low", "07", "FF", "CSN high"}));
  EXPECT_EQ(warnings(), 0u) << log_text();
  EXPECT_EQ(not_modelled(), 0u) << log_text();
}

TEST_F(SpiTest, LsbFirstReachesTheDeviceBitReversed) {
  attach_spi_device(&device);
  device.seen.clear();
  write(kSpi1 + Spi::kCr1, kCr1Setup | kLsbfirst);
  // 0x01 leaves as 0x80 on the wire; the device answers 0x7F, which arrives reversed as 0xFE.
  EXPECT_EQ(exchange(0x01), 0xFE);
  EXPECT_EQ(device.seen, std::vector<std::string>{"80"});
}

TEST_F(SpiTest, BytesQueuedInTheTxFifoGoOutBackToBack) {
  attach_spi_device(&device);
  device.seen.clear();
  set_bits(kSpi1 + Spi::kCr2, kFrxth);
  set_bits(kSpi1 + Spi::kCr1, kSpe);
  const SimTime start = scheduler.now();
  write(kSpi1 + Spi::kDr, 0x0201, 2);  // data packing: two 8-bit frames, low byte first
  write(kSpi1 + Spi::kDr, 0x03, 1);
  EXPECT_EQ(read(kSpi1 + Spi::kSr) & kTxe, kTxe) << "two bytes waiting is half the FIFO";
  scheduler.advance_to(start + 3 * 1'600 * kNanosecond);
  EXPECT_EQ(device.seen, (std::vector<std::string>{"01", "02", "03"}));
  EXPECT_EQ(read(kSpi1 + Spi::kDr, 2), 0xFDFEu) << "a 16-bit read takes two frames";
  EXPECT_EQ(read(kSpi1 + Spi::kDr, 1), 0xFCu);
  EXPECT_EQ(read(kSpi1 + Spi::kSr) & kBsy, 0u);
}

TEST_F(SpiTest, OverrunSetsOvrUntilDrAndThenSrAreRead) {
  constexpr std::uint32_t kOvr = Spi::kOvr;
  attach_spi_device(&device);
  set_bits(kSpi1 + Spi::kCr2, kFrxth);
  set_bits(kSpi1 + Spi::kCr1, kSpe);
  // Six frames into the four-byte RX FIFO, DR never read.
  for (std::uint32_t byte = 0; byte < 6; ++byte) {
    run_until([&] { return (read(kSpi1 + Spi::kSr) & kTxe) != 0; });
    write(kSpi1 + Spi::kDr, 0x10 + byte, 1);
  }
  run_until([&] { return (read(kSpi1 + Spi::kSr) & kBsy) == 0; });
  EXPECT_NE(read(kSpi1 + Spi::kSr) & kOvr, 0u) << "overrun";
  EXPECT_NE(read(kSpi1 + Spi::kSr) & kOvr, 0u) << "an SR read alone does not clear OVR";
  read(kSpi1 + Spi::kDr, 1);
  read(kSpi1 + Spi::kSr);
  EXPECT_EQ(read(kSpi1 + Spi::kSr) & kOvr, 0u) << "a DR read followed by an SR read clears OVR";
}

TEST_F(SpiTest, ModeFaultClearsSpeAndMstr) {
  constexpr std::uint32_t kMstr = Spi::kMstr, kSsi = Spi::kSsi, kModf = Spi::kModf;
  write(kSpi1 + Spi::kCr1, (kCr1Setup & ~kSsi) | kSpe);  // a master that sees its own NSS low
  EXPECT_EQ(read(kSpi1 + Spi::kCr1) & (kSpe | kMstr), 0u);
  EXPECT_NE(read(kSpi1 + Spi::kSr) & kModf, 0u);
}

}  // namespace
}  // namespace corvane::sim::testing
