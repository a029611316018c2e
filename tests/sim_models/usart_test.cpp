// USART2 as the console: line speed and format, the TXE/TC timing the firmware polls, and the
// bytes the console receives.
#include <gtest/gtest.h>

#include <string>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

constexpr std::uint32_t kUe = Usart::kUe, kRe = Usart::kRe, kTe = Usart::kTe;
constexpr std::uint32_t kPs = Usart::kPs, kPce = Usart::kPce, kM0 = Usart::kM0, kOver8 = Usart::kOver8;
constexpr std::uint32_t kTc = Usart::kTc, kIsrTxe = Usart::kTxe;
constexpr std::uint32_t kFirmwareBrr = 694;  // (80 000 000 + 57 600) / 115 200
// 1 start + 8 data + 1 stop bits of 694 kernel periods at 80 MHz.
constexpr SimTime kFrame = 86'750 * kNanosecond;

class UsartTest : public BoardFixture {
 protected:
  UsartTest() {
    configure_80mhz();
    enable_clocks(Rcc::kAhb2enrGpioa, Rcc::kApb1enr1Usart2, 0);
    mcu.usart2().set_console([this](std::uint8_t byte) { console.push_back(static_cast<char>(byte)); });
  }

  // The console port set-up: settings while disabled, then UE.
  void init(std::uint32_t brr = kFirmwareBrr, std::uint32_t cr1 = kTe | kRe, std::uint32_t cr2 = 0) {
    write(kUsart2 + Usart::kCr1, cr1);
    write(kUsart2 + Usart::kCr2, cr2);
    write(kUsart2 + Usart::kCr3, 0);
    write(kUsart2 + Usart::kBrr, brr);
    set_bits(kUsart2 + Usart::kCr1, kUe);
  }

  // The firmware's UART_SendChar: wait for TXE, write TDR.
  void send(std::string_view text) {
    for (char c : text) {
      run_until([&] { return (read(kUsart2 + Usart::kIsr) & kIsrTxe) != 0; });
      write(kUsart2 + Usart::kTdr, static_cast<std::uint8_t>(c));
    }
  }

  std::string console;
};

TEST_F(UsartTest, FirmwareDivisorGivesTheExpectedLine) {
  EXPECT_EQ(read(kUsart2 + Usart::kIsr), 0x0000'00C0u) << "TXE and TC set at reset";
  init();
  EXPECT_NEAR(mcu.usart2().effective_baud(), 115'273.78, 0.01);
  EXPECT_EQ(mcu.usart2().frame_format().to_string(), "8N1");
  EXPECT_EQ(mcu.usart2().frame_time(), kFrame);
  send("x");
  EXPECT_EQ(warnings(), 0u) << log_text();
  EXPECT_EQ(not_modelled(), 0u) << log_text();
}

TEST_F(UsartTest, TxeAndTcFollowTheFrames) {
  init();  // the transmitter starts with one idle frame
  const SimTime enabled = scheduler.now();
  struct Step {
    const char* when;
    SimTime at;           // after UE
    int write;            // byte written at that time, or -1
    std::uint32_t flags;  // TXE and TC expected after it
    const char* console;
  };
  const Step steps[] = {
      {"idle frame running, TDR empty", 0, -1, kIsrTxe | kTc, ""},
      {"'A' waits in TDR behind the idle frame", 10 * kNanosecond, 'A', 0, ""},
      {"idle frame over: 'A' moved to the shifter", kFrame, -1, kIsrTxe, ""},
      {"'B' waits in TDR", kFrame + kNanosecond, 'B', 0, ""},
      {"'A' done, 'B' shifting", 2 * kFrame, -1, kIsrTxe, "A"},
      {"just before 'B' ends", 3 * kFrame - 1, -1, kIsrTxe, "A"},
      {"'B' done: transmission complete", 3 * kFrame, -1, kIsrTxe | kTc, "AB"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.when);
    scheduler.advance_to(enabled + s.at);
    if (s.write >= 0) write(kUsart2 + Usart::kTdr, static_cast<std::uint32_t>(s.write));
    EXPECT_EQ(read(kUsart2 + Usart::kIsr) & (kIsrTxe | kTc), s.flags);
    EXPECT_EQ(console, s.console);
  }
}

TEST_F(UsartTest, PollingTxeGivesTheBusyWaitHint) {
  init();
  const SimTime enabled = scheduler.now();
  write(kUsart2 + Usart::kTdr, 'A');  // waits behind the idle frame
  scheduler.clear_ready_hint();
  ASSERT_EQ(read(kUsart2 + Usart::kIsr) & kIsrTxe, 0u);
  ASSERT_TRUE(scheduler.ready_hint().has_value());
  EXPECT_EQ(*scheduler.ready_hint(), enabled + kFrame) << "TXE rises when the idle frame ends";
}

TEST_F(UsartTest, ConsoleReceivesTheBytesInOrderBackToBack) {
  std::vector<std::pair<SimTime, SimTime>> frames;
  mcu.usart2().on_tx_frame(
      [&](SimTime start, SimTime end, std::uint8_t) { frames.emplace_back(start, end); });
  init();
  send("Wait for message \n");
  run_until([&] { return (read(kUsart2 + Usart::kIsr) & kTc) != 0; });
  EXPECT_EQ(console, "Wait for message \n");
  ASSERT_EQ(frames.size(), 18u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].second - frames[i].first, kFrame);
    if (i > 0) {
      EXPECT_EQ(frames[i].first, frames[i - 1].second) << "the next byte was waiting in TDR";
    }
  }
}

TEST_F(UsartTest, AWrongDivisorOrFormatIsReportedOnceWhenTransmissionStarts) {
  struct Case {
    const char* name;
    std::uint32_t brr, cr1, cr2;
    std::uint32_t ppre1;   // APB1 prescaler code: the kernel clock is PCLK1
    const char* expected;  // nullptr: no warning
  };
  const Case cases[] = {
      {"firmware settings", kFirmwareBrr, kTe, 0, 0, nullptr},
      {"BRR 700: 0.9 % slow, within tolerance", 700, kTe, 0, 0, nullptr},
      {"BRR 347: twice the speed", 347, kTe, 0, 0, "line speed 230548 bit/s (kernel clock 80 MHz, BRR 347)"},
      {"BRR from the 4 MHz reset clock", 35, kTe, 0, 0, "line speed 2285714 bit/s"},
      {"PCLK1 divided by 2 under the firmware's BRR", kFirmwareBrr, kTe, 0, 4, "line speed 57637 bit/s"},
      {"OVER8 with its own BRR encoding", 0x566, kTe | kOver8, 0, 0, nullptr},
      {"OVER8 with the 16x divisor", kFirmwareBrr, kTe | kOver8, 0, 0,
       "line speed 228571 bit/s (kernel clock 80 MHz, BRR 694, OVER8) is +98.4 % off 115200"},
      {"even parity", kFirmwareBrr, kTe | kPce, 0, 0, "frame format 7E1; the console expects 8N1"},
      {"9-bit word, odd parity", kFirmwareBrr, kTe | kM0 | kPce | kPs, 0, 0, "frame format 8O1"},
      {"two stop bits", kFirmwareBrr, kTe, 2u << 12, 0, "frame format 8N2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcu.usart2().reset();
    modify(kRcc + Rcc::kCfgr, 0x7u << 8, c.ppre1 << 8);
    clear_log();
    const unsigned before = warnings();
    const unsigned not_modelled_before = not_modelled();
    init(c.brr, c.cr1, c.cr2);
    EXPECT_EQ(warnings(), before) << "nothing reported before transmission starts";
    EXPECT_EQ(not_modelled(), not_modelled_before);
    send("ab");
    if (c.expected == nullptr) {
      EXPECT_EQ(warnings(), before) << log_text();
    } else {
      EXPECT_EQ(warnings(), before + 1) << "reported once\n" << log_text();
      EXPECT_NE(log_text().find(c.expected), std::string::npos) << log_text();
    }
  }
}

TEST_F(UsartTest, NothingIsSentWhileThePortIsDisabled) {
  init(kFirmwareBrr, kTe | kRe);
  modify(kUsart2 + Usart::kCr1, kUe, 0);
  write(kUsart2 + Usart::kTdr, 'x');
  scheduler.advance_to(scheduler.now() + kMillisecond);
  EXPECT_EQ(console, "");
  EXPECT_NE(log_text().find("USART2.TDR: written while UE is clear; 0x78 is not sent"), std::string::npos)
      << log_text();
}

TEST_F(UsartTest, LineSettingsAreFrozenWhileEnabled) {
  init();
  write(kUsart2 + Usart::kBrr, 347);
  EXPECT_EQ(read(kUsart2 + Usart::kBrr), kFirmwareBrr);
  EXPECT_NE(log_text().find("USART2.BRR: settings written while UE is set"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace corvane::sim::testing

namespace corvane::sim::testing {
namespace {

constexpr std::uint32_t kIsrRxne = Usart::kRxne, kOre = Usart::kOre, kOrecf = Usart::kOrecf,
                        kRxfrq = Usart::kRxfrq;
// A terminal at 115200 8N1: ten bit times per byte.
constexpr SimTime kRxFrame = 10 * kSecond / 115'200;

class UsartReceiverTest : public UsartTest {
 protected:
  std::uint32_t isr() { return read(kUsart2 + Usart::kIsr) & (kIsrRxne | kOre); }
  // Reads through the debugger's path, which must leave every flag as it is.
  std::uint32_t peek(std::uint32_t offset) {
    for (const MappedRegion& region : mcu.regions()) {
      if (kUsart2 >= region.base && kUsart2 < region.base + region.size)
        return region.device->peek(kUsart2 - region.base + offset, 4);
    }
    return 0;
  }
};

TEST_F(UsartReceiverTest, BytesArriveInRdrOneFrameAfterTheyAreSent) {
  init();
  const SimTime sent = scheduler.now();
  mcu.usart2().receive('a');
  mcu.usart2().receive('b');
  scheduler.advance_to(sent + kRxFrame - 1);
  EXPECT_EQ(isr(), 0u) << "the first byte is still on the wire";
  scheduler.advance_to(sent + kRxFrame);
  EXPECT_EQ(isr(), kIsrRxne);
  EXPECT_EQ(peek(Usart::kRdr), std::uint32_t{'a'});
  EXPECT_EQ(isr(), kIsrRxne) << "a debugger's read of RDR leaves RXNE set";
  EXPECT_EQ(read(kUsart2 + Usart::kRdr), std::uint32_t{'a'});
  EXPECT_EQ(isr(), 0u) << "the CPU's read clears RXNE";
  scheduler.advance_to(sent + 2 * kRxFrame);
  EXPECT_EQ(read(kUsart2 + Usart::kRdr), std::uint32_t{'b'}) << "the second byte follows back to back";
}

TEST_F(UsartReceiverTest, AByteArrivingWhileRxneIsSetIsLostAndSetsOverrun) {
  init();
  const SimTime sent = scheduler.now();
  for (char c : std::string("xyz")) mcu.usart2().receive(static_cast<std::uint8_t>(c));
  scheduler.advance_to(sent + 3 * kRxFrame);
  EXPECT_EQ(isr(), kIsrRxne | kOre);
  EXPECT_EQ(read(kUsart2 + Usart::kRdr), std::uint32_t{'x'}) << "RDR keeps the byte that was not read";
  write(kUsart2 + Usart::kIcr, kOrecf);
  EXPECT_EQ(isr(), 0u);
  mcu.usart2().receive('q');
  scheduler.advance_to(scheduler.now() + kRxFrame);
  write(kUsart2 + Usart::kRqr, kRxfrq);
  EXPECT_EQ(isr(), 0u) << "RXFRQ discards the received byte";
}

TEST_F(UsartReceiverTest, ADisabledReceiverSeesNothing) {
  init(kFirmwareBrr, kTe);  // RE clear
  mcu.usart2().receive('a');
  scheduler.advance_to(scheduler.now() + kRxFrame);
  EXPECT_EQ(isr(), 0u);
}

}  // namespace
}  // namespace corvane::sim::testing
