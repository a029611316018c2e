// Radio parameters and pipe set-up as seen on the SPI lines: channel, retransmit, address width and
// addresses, TX power and data rate, CRC scheme, receive pipes and auto-acknowledge.
#include "firmware_test.h"
#include "nrf24.h"

namespace corvane_test {
namespace {

using RadioParameters = FirmwareTest;

// 0x25 is the write command 0x20 with RF_CH (0x05), and 0xC8 is 200 in full. A cut to seven bits
// would send 0x48 (72), so callers have to pass a channel that is in range themselves.
TEST_F(RadioParameters, RFChannelIsWrittenWholeWithoutCuttingToSevenBits) {
  nRF24_SetRFChannel(200);
  EXPECT_TRUE(FramesAre({"25 C8"}));
}

TEST_F(RadioParameters, AutoRetrPutsTheDelayInTheHighNibbleAndMasksTheCount) {
  struct Case {
    const char* name;
    uint8_t ard;
    uint8_t arc;
    std::string expected;
  };
  // In the second case 0x12 shifted left by four is 0x120, of which a byte keeps 0x20. The count
  // 0x1F is masked to 0x0F, so it cannot spill into the delay nibble, and the sum is 0x2F.
  const Case cases[] = {
      {"500 us, 10 retries", nRF24_ARD_500us, 10, "24 1A"},
      {"only the low nibble of the delay survives, the count is masked", 0x12, 0x1F, "24 2F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    nRF24_SetAutoRetr(c.ard, c.arc);
    EXPECT_TRUE(FramesAre({c.expected}));
  }
}

TEST_F(RadioParameters, AddrWidthWritesTheWidthMinusTwo) {
  struct Case {
    uint8_t width;
    std::string expected;
  };
  // The setter does no range check of its own: width 2 goes out as code 0. Config_PRX_adress is
  // the layer that replaces widths outside 3 to 5.
  const Case cases[] = {{5, "23 03"}, {4, "23 02"}, {3, "23 01"}, {2, "23 00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    recorder().transactions.clear();
    nRF24_SetAddrWidth(c.width);
    EXPECT_TRUE(FramesAre({c.expected}));
  }
}

// For pipes 0, 1 and TX the driver first reads SETUP_AW, adds two to get the byte count, caps it
// at five and sends from the last byte back to addr[0]. With code 1 that is three bytes, so A1 B2
// C3 leaves as C3 B2 A1. Pipes 2 to 5 take addr[0] alone.
TEST_F(RadioParameters, SetAddrSendsFullWidthAddressesLowestByteFirstAndSingleBytesForPipesTwoToFive) {
  // A six-byte array with a guard byte: only the bytes the rule names may be read.
  const uint8_t pipe0[] = {'P', 'I', 'P', 'E', '0', 0xEE};
  const uint8_t abc[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xEE};
  struct Case {
    const char* name;
    // Raw SETUP_AW content, not a byte count: 3 stands for five bytes.
    uint8_t aw_code;
    uint8_t pipe;
    const uint8_t* addr;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"pipe 0, five bytes", 3, nRF24_PIPE0, pipe0, {"03 FF", "2A 30 45 50 49 50"}},
      {"pipe 1, three bytes from width code 1", 1, nRF24_PIPE1, abc, {"03 FF", "2B C3 B2 A1"}},
      {"TX address, four bytes", 2, nRF24_PIPETX, abc, {"03 FF", "30 D4 C3 B2 A1"}},
      {"pipe 2 takes the first byte, no width read", 3, nRF24_PIPE2, abc, {"2C A1"}},
      {"pipe 5 takes the first byte, no width read", 3, nRF24_PIPE5, abc, {"2F A1"}},
      {"pipe 7 sends nothing", 3, 7, abc, {}},
      {"pipe 255 sends nothing", 3, 255, abc, {}},
      // A chip that does not answer can return any width code: never more than five bytes.
      {"width code 0xFF from an absent chip is held at five bytes",
       0xFF,
       nRF24_PIPE0,
       abc,
       {"03 FF", "2A E5 D4 C3 B2 A1"}},
      {"width code 4 is held at five bytes", 4, nRF24_PIPE1, abc, {"03 FF", "2B E5 D4 C3 B2 A1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    // Must precede the call, because nRF24_SetAddr takes its length from the chip and not from an
    // argument.
    recorder().chip.set_register(0x03, {c.aw_code});
    nRF24_SetAddr(c.pipe, c.addr);
    EXPECT_TRUE(FramesAre(c.expected));
  }
}

// Both setters read, modify and write RF_SETUP. From 0x0E the power bits 0x06 become 0x02, giving
// 0x0A; then the rate bits 0x28 become 0x20, giving 0x22. The second read has to see the first
// write: starting again from 0x0E would end in 0x26.
TEST_F(RadioParameters, TxPowerAndDataRateChangeOnlyTheirOwnRfSetupBits) {
  recorder().chip.set_register(0x06, {0x0E});
  nRF24_SetTXPower(nRF24_TXPWR_12dBm);
  nRF24_SetDataRate(nRF24_DR_250kbps);
  EXPECT_TRUE(FramesAre({"06 FF", "26 0A", "06 FF", "26 22"}));
}

TEST_F(RadioParameters, CrcSchemeReplacesOnlyTheCrcBitsOfConfig) {
  struct Case {
    const char* name;
    uint8_t scheme;
    std::string expected;
  };
  // The expected byte is (0x0B without 0x0C) plus (scheme masked with 0x0C). The low bits 0x03
  // survive in each case, and 0xF3 has neither CRC bit, so it acts as CRC off.
  const Case cases[] = {
      {"two-byte CRC on 0x0B", 0x0C, "20 0F"},
      {"CRC off on 0x0B", 0x00, "20 03"},
      {"one-byte CRC on 0x0B", 0x08, "20 0B"},
      {"bits outside the CRC field are ignored", 0xF3, "20 03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    // Each case rewrites CONFIG, so it is put back to 0x0B before the next one.
    recorder().chip.set_register(0x00, {0x0B});
    nRF24_SetCRCScheme(c.scheme);
    EXPECT_TRUE(FramesAre({"00 FF", c.expected}));
  }
}

TEST_F(RadioParameters, RxPipeEnablesThePipeSetsItsWidthAndItsAutoAckBit) {
  struct Case {
    const char* name;
    uint8_t pipe;
    uint8_t aa_state;
    uint8_t payload_len;
    uint8_t en_rxaddr;
    uint8_t en_aa;
    std::vector<std::string> expected;
  };
  // Pipe 3 turns EN_RXADDR 0x03 into 0x0B, and its width goes to register 0x11 + 3, hence command
  // 0x34. Width 70 (0x46) masked with 0x3F leaves 6. The two enable registers differ in what they
  // keep: 0xC2 in EN_RXADDR loses its top bits, while 0xC0 in EN_AA keeps them and becomes 0xC1.
  const Case cases[] = {
      {"pipe 3, AA on, 32 bytes",
       nRF24_PIPE3,
       nRF24_AA_ON,
       32,
       0x03,
       0x3F,
       {"02 FF", "22 0B", "34 20", "01 FF", "21 3F"}},
      {"AA off clears the pipe's bit",
       nRF24_PIPE1,
       nRF24_AA_OFF,
       32,
       0x03,
       0x3F,
       {"02 FF", "22 03", "32 20", "01 FF", "21 3D"}},
      {"AA state 2 clears the bit: only 1 sets it",
       nRF24_PIPE1,
       2,
       32,
       0x03,
       0x3F,
       {"02 FF", "22 03", "32 20", "01 FF", "21 3D"}},
      {"width 70 is cut to 6",
       nRF24_PIPE5,
       nRF24_AA_ON,
       70,
       0x03,
       0x00,
       {"02 FF", "22 23", "36 06", "01 FF", "21 20"}},
      {"EN_RXADDR keeps only the six pipe bits",
       nRF24_PIPE0,
       nRF24_AA_ON,
       32,
       0xC2,
       0xC0,
       {"02 FF", "22 03", "31 20", "01 FF", "21 C1"}},
      // No width register exists beyond pipe 5: nothing is sent and nothing changes.
      {"pipe 6 sends nothing", 6, nRF24_AA_ON, 32, 0x03, 0x3F, {}},
      {"pipe 255 sends nothing", 255, nRF24_AA_ON, 32, 0x03, 0x3F, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().transactions.clear();
    recorder().chip.set_register(0x02, {c.en_rxaddr});
    recorder().chip.set_register(0x01, {c.en_aa});
    nRF24_SetRXPipe(c.pipe, c.aa_state, c.payload_len);
    EXPECT_TRUE(FramesAre(c.expected));
  }
}

TEST_F(RadioParameters, EnableAASetsThePipeBitAndWritesBackUnchangedBeyondBitSeven) {
  struct Case {
    uint8_t pipe;
    std::string expected;
  };
  // Unlike nRF24_SetRXPipe, this call has no cut-off at pipe 5: 6 and 7 set bits 0x40 and 0x80.
  // For 8 and 255 the read and the write still take place, but no bit is added.
  const Case cases[] = {{nRF24_PIPE5, "21 20"}, {6, "21 40"}, {7, "21 80"}, {8, "21 00"}, {255, "21 00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("pipe " + std::to_string(c.pipe));
    recorder().transactions.clear();
    recorder().chip.set_register(0x01, {0x00});
    nRF24_EnableAA(c.pipe);
    EXPECT_TRUE(FramesAre({"01 FF", c.expected}));
  }
}

}  // namespace
}  // namespace corvane_test
