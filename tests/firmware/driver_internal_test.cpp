// The driver's file-local register access (command rule of single-byte writes, register-number mask of
// reads, multi-byte transfers) and the dynamic-width payload path, reached by compiling the driver
// source into this test.
#include "../../Core/Src/nrf24.cpp"  // NOLINT(bugprone-suspicious-include)

#include <array>

#include "firmware_test.h"

namespace corvane_test {
namespace {

using DriverInternals = FirmwareTest;

TEST_F(DriverInternals, WriteRegTurnsRegisterNumbersIntoWritesAndSendsCommandsWithOrWithoutData) {
  struct Case {
    const char* name;
    uint8_t reg;
    std::string expected;
  };
  const Case cases[] = {
      {"register 0x00 becomes W_REGISTER 0x20", 0x00, "20 5A"},
      {"highest register number 0x1F becomes 0x3F", 0x1F, "3F 5A"},
      {"0x20 is already a command and goes unchanged", 0x20, "20 5A"},
      {"0x25 goes unchanged, the same bytes as register 0x05", 0x25, "25 5A"},
      {"register 0x05", 0x05, "25 5A"},
      {"FLUSH_TX takes no data byte", 0xE1, "E1"},
      {"FLUSH_RX takes no data byte", 0xE2, "E2"},
      {"REUSE_TX_PL takes no data byte", 0xE3, "E3"},
      {"NOP takes no data byte", 0xFF, "FF"},
      {"ACTIVATE is followed by its data byte", 0x50, "50 5A"},
      {"R_RX_PL_WID is followed by the value", 0x60, "60 5A"},
      {"W_TX_PAYLOAD is followed by the value", 0xA0, "A0 5A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    nRF24_WriteReg(c.reg, 0x5A);
    EXPECT_TRUE(FramesAre({c.expected}));
  }
  EXPECT_TRUE(recorder().csn_high) << "CSN must end high after each write";
}

TEST_F(DriverInternals, ReadRegCutsTheRegisterNumberToFiveBitsAndReturnsTheSecondByte) {
  recorder().chip.set_register(0x17, {0x21});
  EXPECT_EQ(nRF24_ReadReg(0x37), 0x21);
  EXPECT_TRUE(FramesAre({"17 FF"}));
}

TEST_F(DriverInternals, MultiByteTransfersWithCountZeroSendTheCommandAloneAndLeaveTheBufferUntouched) {
  std::array<uint8_t, 4> buffer{0xA5, 0xA5, 0xA5, 0xA5};
  nRF24_ReadMBReg(0x0A, buffer.data(), 0);
  nRF24_WriteMBReg(0x2A, buffer.data(), 0);
  EXPECT_TRUE(FramesAre({"0A", "2A"}));
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0xA5, 0xA5, 0xA5, 0xA5}));
}

TEST_F(DriverInternals, WriteMBRegSendsTheCommandUnchangedThenTheBytesInMemoryOrder) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03};
  nRF24_WriteMBReg(0x30, bytes, 3);
  EXPECT_TRUE(FramesAre({"30 01 02 03"}));
}

// The dynamic path: STATUS, then R_RX_PL_WID, then the payload.
TEST_F(DriverInternals, DynamicWidthAbove32FlushesTheRxFifoAndReturnsThePipeWithLengthZero) {
  recorder().chip.queue_reply(0x07, {0x44});  // RX_DR, pipe 2
  recorder().chip.queue_reply(0x60, {33});
  std::array<uint8_t, 32> buffer{};
  buffer.fill(0xA5);
  uint8_t length = 99;
  EXPECT_EQ(nRF24_ReadPayloadGeneric(buffer.data(), &length, 1), nRF24_RX_PIPE2);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(FramesAre({"07 FF", "60 FF", "E2"}));
  for (uint8_t b : buffer) EXPECT_EQ(b, 0xA5) << "the buffer must stay untouched";
}

TEST_F(DriverInternals, DynamicWidth32ReadsThe32Bytes) {
  Bytes payload;
  for (int i = 0; i < 32; i++) payload.push_back(static_cast<uint8_t>(0xC0 + i));
  recorder().chip.queue_reply(0x07, {0x40});  // RX_DR, pipe 0
  recorder().chip.queue_reply(0x60, {32});
  recorder().chip.queue_reply(0x61, payload);
  std::array<uint8_t, 32> buffer{};
  uint8_t length = 0;
  EXPECT_EQ(nRF24_ReadPayloadGeneric(buffer.data(), &length, 1), nRF24_RX_PIPE0);
  EXPECT_EQ(length, 32);
  ASSERT_EQ(recorder().transactions.size(), 3u);
  EXPECT_EQ(recorder().transactions[2].mosi, Frame(0x61, Bytes(32, 0xFF)));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), payload);
}

}  // namespace
}  // namespace corvane_test
