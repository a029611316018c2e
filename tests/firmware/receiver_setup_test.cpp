// Receiver set-up routines: what each hands to the chip, as SPI frames and resulting register values.
#include "app_test.h"

namespace corvane_test {
namespace {

using ReceiverSetUp = AppTest;

// The five transactions of nRF24_SetRXPipe for `pipe` with AA on and a 32-byte width.
std::vector<std::string> PipeSetUp(int pipe, const std::string& en_rxaddr, const std::string& en_aa) {
  // The width register command is built as text: pipe 3 gives "34", which is 0x20 plus register
  // 0x14. The two arguments are the register values after the write, not the pipe's own bit.
  return {"02 FF", "22 " + en_rxaddr, "3" + std::to_string(1 + pipe) + " 20", "01 FF", "21 " + en_aa};
}

// The data rate write leaves the power bits 0x06 alone and sends 0x26; the power write then turns
// them into 0x02, which ends at 0x22. Swapping the two calls would change the frames but not the
// final value.
TEST_F(ReceiverSetUp, RFChannelWritesChannelThenDataRateThenPower) {
  Config_RF_channel(60, nRF24_DR_250kbps, nRF24_TXPWR_12dBm);
  EXPECT_TRUE(FramesAre({"25 3C", "06 FF", "26 26", "06 FF", "26 22"}));
  EXPECT_EQ(recorder().chip.register_value(0x06), 0x22);
}

// Only the exact value 1 switches the CRC on, so 2 counts as off. Any non-zero size, such as 7,
// selects two bytes: 0x03 plus 0x0C is 0x0F.
TEST_F(ReceiverSetUp, CrcIsOnOnlyForOneAndOneByteOnlyForSizeZero) {
  struct Case {
    uint8_t crc_on;
    uint8_t size;
    std::string expected_config_write;
  };
  // CONFIG starts at 0x03 so that the CRC bits written stand out.
  const Case cases[] = {{1, 0, "20 0B"}, {1, 1, "20 0F"}, {1, 7, "20 0F"},
                        {0, 0, "20 03"}, {0, 1, "20 03"}, {2, 0, "20 03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Config_CRC(" + std::to_string(c.crc_on) + ", " + std::to_string(c.size) + ")");
    recorder().transactions.clear();
    recorder().chip.set_register(0x00, {0x03});
    Config_CRC(c.crc_on, c.size);
    EXPECT_TRUE(FramesAre({"00 FF", c.expected_config_write}));
  }
}

TEST_F(ReceiverSetUp, AddressWidthOutsideThreeToFiveBecomesFive) {
  struct Case {
    uint8_t width;
    std::string expected;
  };
  // Width 2 shows the fallback: it gives code 3 (five bytes), where nRF24_SetAddrWidth alone would
  // write 0.
  const Case cases[] = {{0, "23 03"}, {2, "23 03"}, {3, "23 01"},  {4, "23 02"},
                        {5, "23 03"}, {6, "23 03"}, {255, "23 03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    recorder().transactions.clear();
    Config_PRX_adress(c.width, nRF24_AA_ON, Default_pipe_address);
    // One width write plus six pipes of five transactions each; default addresses add none. As an
    // ASSERT it also guards front() below against an empty list.
    ASSERT_EQ(recorder().transactions.size(), 31u);
    EXPECT_EQ(recorder().mosi_frames().front(), c.expected);
  }
}

TEST_F(ReceiverSetUp, PipesAreSetUpInOrderAndAddressesWrittenOnlyForCustomAddresses) {
  // EN_RXADDR starts at 0x03 and gains one bit per pipe, so the expected values hold only in this
  // order. EN_AA starts at 0x3F and does not change.
  const std::vector<std::string> pipes = Join({{"23 03"},
                                               PipeSetUp(0, "03", "3F"),
                                               PipeSetUp(1, "03", "3F"),
                                               PipeSetUp(2, "07", "3F"),
                                               PipeSetUp(3, "0F", "3F"),
                                               PipeSetUp(4, "1F", "3F"),
                                               PipeSetUp(5, "3F", "3F")});
  // Pipes 0 and 1 each read SETUP_AW before sending five bytes in reverse, so "PIPE0" starts with
  // 0x30. The other four pipes send their single byte with no width read.
  const std::vector<std::string> addresses = {
      "03 FF", "2A 30 45 50 49 50", "03 FF", "2B 31 45 50 49 50", "2C 32", "2D 33", "2E 34", "2F 35"};
  struct Case {
    uint8_t addr_default;
    std::vector<std::string> expected;
  };
  // Only Custom_pipe_address brings the address writes; the unlisted value 2 behaves like the
  // default.
  const Case cases[] = {
      {Default_pipe_address, pipes}, {Custom_pipe_address, Join({pipes, addresses})}, {2, pipes}};
  for (const Case& c : cases) {
    SCOPED_TRACE("Addr_Default " + std::to_string(c.addr_default));
    // A full reset, not just a cleared list: the previous case left EN_RXADDR at 0x3F, and pipe 0
    // would then write back 3F instead of 03. CSN is set high again so that the first transaction
    // opens with a falling edge.
    recorder().reset();
    recorder().csn_high = true;
    Config_PRX_adress(5, nRF24_AA_ON, c.addr_default);
    EXPECT_TRUE(FramesAre(c.expected));
    for (uint8_t reg = 0x11; reg <= 0x16; reg++) EXPECT_EQ(recorder().chip.register_value(reg), 0x20);
    EXPECT_EQ(recorder().chip.register_value(0x02), 0x3F);
  }
}

TEST_F(ReceiverSetUp, EsbProtocolEnablesAutoAckOnEveryPipeThenSetsTheRetransmits) {
  // From zero each added bit shows (01, 03, 07 up to 3F). From 0x3F all six writes would look the
  // same and a skipped or repeated pipe would not stand out.
  recorder().chip.set_register(0x01, {0x00});
  Config_ESB_Protocol(nRF24_ARD_500us, 10);
  EXPECT_TRUE(FramesAre({"01 FF", "21 01", "01 FF", "21 03", "01 FF", "21 07", "01 FF", "21 0F", "01 FF",
                         "21 1F", "01 FF", "21 3F", "24 1A"}));
}

TEST_F(ReceiverSetUp, StartListenRaisesCeAndSendsNothing) {
  // CE has to be low beforehand, otherwise the check after the call would prove nothing.
  ASSERT_FALSE(recorder().ce_high);
  StartListen();
  EXPECT_TRUE(recorder().ce_high);
  EXPECT_TRUE(recorder().transactions.empty());
  EXPECT_EQ(recorder().log, (std::vector<std::string>{"CE high"}));
}

TEST_F(ReceiverSetUp, TheAddressTableHoldsTheLiteralsZeroFilled) {
  // Rows are six bytes wide: five characters and a closing zero for pipes 0 and 1, one character
  // and five zeros for the rest. memcmp covers all 36 bytes, so the row width is checked along
  // with the text.
  const uint8_t expected[6][6] = {{0x50, 0x49, 0x50, 0x45, 0x30, 0x00},
                                  {0x50, 0x49, 0x50, 0x45, 0x31, 0x00},
                                  {0x32, 0, 0, 0, 0, 0},
                                  {0x33, 0, 0, 0, 0, 0},
                                  {0x34, 0, 0, 0, 0, 0},
                                  {0x35, 0, 0, 0, 0, 0}};
  EXPECT_EQ(std::memcmp(addresses_RX, expected, sizeof expected), 0);
}

}  // namespace
}  // namespace corvane_test
