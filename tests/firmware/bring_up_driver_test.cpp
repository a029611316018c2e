// Driver register access and chip bring-up as seen on the SPI lines: the byte exchange, nRF24_Init,
// the echo test, interrupt flags, power and primary mode.
#include <array>

#include "firmware_test.h"
#include "nrf24.h"

namespace corvane_test {
namespace {

using DriverBringUp = FirmwareTest;

TEST_F(DriverBringUp, ReadMBRegSendsTheCommandUnchangedAndStoresTheRepliesInOrder) {
  recorder().chip.set_register(0x0A, {0x11, 0x22, 0x33, 0x44, 0x55});
  std::array<uint8_t, 5> buffer{};
  ReadMBReg(0x0A, buffer.data(), 5);
  EXPECT_TRUE(FramesAre({"0A FF FF FF FF FF"}));
  EXPECT_EQ(buffer, (std::array<uint8_t, 5>{0x11, 0x22, 0x33, 0x44, 0x55}));
}

TEST_F(DriverBringUp, ReadMBRegWithCountZeroSendsOnlyTheCommandAndLeavesTheBufferUntouched) {
  std::array<uint8_t, 2> buffer{0xA5, 0xA5};
  ReadMBReg(0x0A, buffer.data(), 0);
  EXPECT_TRUE(FramesAre({"0A"}));
  EXPECT_EQ(buffer, (std::array<uint8_t, 2>{0xA5, 0xA5}));
}

TEST_F(DriverBringUp, TheFirstExchangeEnablesSpi1WithAOneByteRxThreshold) {
  // The double records a fault for a byte sent with SPI1 disabled, at the half threshold, or without the
  // TXE/RXNE waits; TearDown fails the test on any.
  ASSERT_FALSE(recorder().spi.enabled);
  nRF24_FlushRX();
  EXPECT_TRUE(recorder().spi.enabled);
  EXPECT_TRUE(FramesAre({"E2"}));
}

TEST_F(DriverBringUp, InitSendsTwentyTransactionsStartingWithCsnAlreadyLowFromThePinSetUp) {
  recorder().csn_high = false;  // as GPIO_init leaves it
  nRF24_Init();
  EXPECT_TRUE(
      FramesAre({"20 08", "21 3F", "22 03", "23 03", "24 03", "25 02", "26 0E", "27 00", "31 00", "32 00",
                 "33 00", "34 00", "35 00", "36 00", "3C 00", "3D 00", "E2",    "E1",    "07 FF", "27 7E"}));
  ASSERT_EQ(recorder().transactions.size(), 20u);
  EXPECT_FALSE(recorder().transactions[0].opened_by_falling_edge)
      << "CSN must not be raised before the first write";
  for (size_t i = 1; i < recorder().transactions.size(); i++) {
    EXPECT_TRUE(recorder().transactions[i].opened_by_falling_edge) << "transaction " << i;
  }
  EXPECT_TRUE(recorder().csn_high);
  EXPECT_EQ(recorder().csn_raised_while_high, 1) << "the closing CSN high comes once more, on an idle line";
}

TEST_F(DriverBringUp, CheckReturnsOneWhenTheChipEchoesThePattern) {
  EXPECT_EQ(nRF24_Check(), 1);
  EXPECT_TRUE(FramesAre({"30 6E 52 46 32 34", "10 FF FF FF FF FF"}));
  EXPECT_EQ(recorder().chip.register_bytes(0x10), (Bytes{0x6E, 0x52, 0x46, 0x32, 0x34}));
}

TEST_F(DriverBringUp, CheckReturnsZeroWhenAnyOneEchoedByteDiffers) {
  const Bytes pattern{0x6E, 0x52, 0x46, 0x32, 0x34};
  for (size_t wrong = 0; wrong < pattern.size(); wrong++) {
    SCOPED_TRACE("byte " + std::to_string(wrong) + " read back wrong");
    recorder().reset();
    recorder().csn_high = true;
    Bytes echo = pattern;
    echo[wrong] ^= 0x01;
    recorder().chip.queue_reply(0x10, echo);
    EXPECT_EQ(nRF24_Check(), 0);
    // No retry and no restore: TX_ADDR keeps the pattern.
    EXPECT_TRUE(FramesAre({"30 6E 52 46 32 34", "10 FF FF FF FF FF"}));
    EXPECT_EQ(recorder().chip.register_bytes(0x10), pattern);
  }
}

TEST_F(DriverBringUp, CheckReturnsZeroWithoutAChip) {
  for (uint8_t level : {uint8_t{0x00}, uint8_t{0xFF}}) {
    SCOPED_TRACE(level == 0 ? "MISO low" : "MISO high");
    recorder().reset();
    recorder().csn_high = true;
    recorder().chip.line_level = level;
    EXPECT_EQ(nRF24_Check(), 0);
  }
}

TEST_F(DriverBringUp, ClearIRQFlagsWritesStatusBackWithTheThreeFlagBitsSet) {
  recorder().chip.queue_reply(0x07, {0x4E});
  nRF24_ClearIRQFlags();
  EXPECT_TRUE(FramesAre({"07 FF", "27 7E"}));
}

TEST_F(DriverBringUp, FlushesAreSingleByteCommands) {
  nRF24_FlushTX();
  nRF24_FlushRX();
  EXPECT_TRUE(FramesAre({"E1", "E2"}));
}

TEST_F(DriverBringUp, PowerModeSetsPwrUpOnlyForTwoAndKeepsTheOtherConfigBits) {
  struct Case {
    const char* name;
    uint8_t config;
    uint8_t mode;
    std::string write;
  };
  const Case cases[] = {
      {"PWR_UP on 0x08", 0x08, nRF24_PWR_UP, "20 0A"},
      {"PWR_DOWN on 0x0B", 0x0B, nRF24_PWR_DOWN, "20 09"},
      {"1 powers down", 0x0B, 1, "20 09"},
      {"3 powers down", 0x0A, 3, "20 08"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    recorder().chip.set_register(0x00, {c.config});
    nRF24_SetPowerMode(c.mode);
    EXPECT_TRUE(FramesAre({"00 FF", c.write}));
  }
}

TEST_F(DriverBringUp, OperationalModeTakesOnlyBitZeroOfTheMode) {
  struct Case {
    const char* name;
    uint8_t config;
    uint8_t mode;
    std::string write;
  };
  const Case cases[] = {
      {"MODE_RX on 0x0A", 0x0A, nRF24_MODE_RX, "20 0B"},
      {"MODE_TX on 0x0B", 0x0B, nRF24_MODE_TX, "20 0A"},
      {"3 selects receive", 0x0A, 3, "20 0B"},
      {"2 selects transmit", 0x0B, 2, "20 0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    recorder().chip.set_register(0x00, {c.config});
    nRF24_SetOperationalMode(c.mode);
    EXPECT_TRUE(FramesAre({"00 FF", c.write}));
  }
}

}  // namespace
}  // namespace corvane_test
