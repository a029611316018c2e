// Receive operations as seen on the SPI lines: RX FIFO state and the static-width payload read.
#include <array>

#include "firmware_test.h"
#include "nrf24.h"

namespace corvane_test {
namespace {

using Receive = FirmwareTest;

TEST_F(Receive, RxFifoStatusMasksOffTheTxFifoBits) {
  struct Case {
    uint8_t fifo_status;
    uint8_t expected;
  };
  const Case cases[] = {{0x11, nRF24_STATUS_RXFIFO_EMPTY},
                        {0x12, nRF24_STATUS_RXFIFO_FULL},
                        {0x10, nRF24_STATUS_RXFIFO_DATA},
                        {0x23, nRF24_STATUS_RXFIFO_ERROR}};
  for (const Case& c : cases) {
    SCOPED_TRACE("FIFO_STATUS " + std::to_string(c.fifo_status));
    recorder().transactions.clear();
    recorder().chip.set_register(0x17, {c.fifo_status});
    EXPECT_EQ(nRF24_GetStatus_RXFIFO(), c.expected);
    EXPECT_TRUE(FramesAre({"17 FF"}));
  }
}

TEST_F(Receive, ReadPayloadReadsStatusThenThePipeWidthThenThePayload) {
  struct Case {
    const char* name;
    uint8_t status;
    uint8_t width_register;
    uint8_t width;
    uint8_t expected_result;
    uint8_t expected_length;
    std::vector<std::string> expected_frames;
  };
  const std::string read32 = corvane_double::hex(Frame(0x61, Bytes(32, 0xFF)));
  const Case cases[] = {
      {"pipe field 7: no payload", 0x0E, 0x11, 32, nRF24_RX_EMPTY, 0, {"07 FF"}},
      {"pipe field 6: no payload", 0x0C, 0x11, 32, nRF24_RX_EMPTY, 0, {"07 FF"}},
      {"pipe 3 with width 32", 0x46, 0x14, 32, nRF24_RX_PIPE3, 32, {"07 FF", "14 FF", read32}},
      {"pipe 0 with width 0: no payload transaction", 0x40, 0x11, 0, nRF24_RX_PIPE0, 0, {"07 FF", "11 FF"}},
      {"pipe 5 with width 1", 0x4A, 0x16, 1, nRF24_RX_PIPE5, 1, {"07 FF", "16 FF", "61 FF"}},
      // A width above the 32-byte buffer can only come from a chip that does not answer: the payload is
      // dropped with the RX FIFO and reported with length 0.
      {"pipe 2 with width 33", 0x44, 0x13, 33, nRF24_RX_PIPE2, 0, {"07 FF", "13 FF", "E2"}},
      {"pipe 1 with width 63", 0x42, 0x12, 63, nRF24_RX_PIPE1, 0, {"07 FF", "12 FF", "E2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().reset();
    recorder().csn_high = true;
    recorder().chip.queue_reply(0x07, {c.status});
    recorder().chip.set_register(c.width_register, {c.width});
    recorder().chip.queue_reply(0x61, Counting(c.width));
    std::array<uint8_t, 32 + 8> buffer{};  // 8 guard bytes behind the 32-byte payload buffer
    buffer.fill(0xA5);
    uint8_t length = 99;
    EXPECT_EQ(nRF24_ReadPayload(buffer.data(), &length), c.expected_result);
    EXPECT_EQ(length, c.expected_length);
    EXPECT_TRUE(FramesAre(c.expected_frames));
    for (size_t i = 0; i < buffer.size(); i++) {
      const uint8_t expected = i < c.expected_length ? static_cast<uint8_t>(i) : 0xA5;
      ASSERT_EQ(buffer[i], expected) << "buffer byte " << i;
    }
  }
}

}  // namespace
}  // namespace corvane_test
