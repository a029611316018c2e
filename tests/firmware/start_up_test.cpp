// The start-up as a whole: the firmware's main (renamed firmware_main for the host) run against the
// double with a chip that echoes, until its first or a few listen-loop polls.
#include "app_test.h"
#include "main.h"

int firmware_main(void);

namespace corvane_test {
namespace {

using corvane_double::EndOfScript;

class StartUp : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // From reset: CSN and CE low (pin set-up), the console not yet set up.
    recorder().csn_high = false;
    recorder().usart.enabled = false;
  }
  void RunUntilPoll(int polls) {
    recorder().chip.poll_budget = polls;
    EXPECT_THROW(firmware_main(), EndOfScript);
  }
};

std::vector<std::string> Spi(std::initializer_list<const char*> frames) {
  std::vector<std::string> entries;
  for (const char* frame : frames) entries.push_back(std::string("spi ") + frame);
  return entries;
}

TEST_F(StartUp, RunsTheSeventeenStagesInOrder) {
  RunUntilPoll(0);
  const std::vector<std::string> expected = Join({
      // 1-3: SYSCFG and PWR clocks, 4 bits of pre-emption priority
      {"LL_APB2_GRP1_EnableClock 0x00000001", "LL_APB1_GRP1_EnableClock 0x10000000",
       "NVIC_SetPriorityGrouping 3"},
      // 4-6: pins, clock tree, SPI link
      {"GPIO_init", "SystemClock_Config_80M", "SPI1_Init"},
      // 7: console
      {"LL_APB1_GRP1_EnableClock 0x00020000", "LL_AHB2_GRP1_EnableClock 0x00000001",
       "LL_GPIO_Init GPIOA pins 0x000C mode 2 speed 3 output 0 pull 0 af 7",
       "LL_USART_Init USART2 baud 115200 data 0 stop 0 parity 0 direction 0x0C flow 0 oversampling 0",
       "LL_USART_ConfigAsyncMode USART2", "LL_USART_Enable USART2"},
      // 8: bring-up
      Spi({"20 08", "21 3F", "22 03", "23 03", "24 03", "25 02", "26 0E", "27 00",
           "31 00", "32 00", "33 00", "34 00", "35 00", "36 00", "3C 00", "3D 00",
           "E2",    "E1",    "07 FF", "27 7E", "07 FF", "27 7E", "00 FF", "20 08"}),
      {"LL_mDelay 1"},
      Spi({"30 6E 52 46 32 34", "10 FF FF FF FF FF"}),
      {"console: " + kOnLine},
      // 9: channel 60, 250 kbit/s, -12 dBm
      Spi({"25 3C", "06 FF", "26 26", "06 FF", "26 22"}),
      // 10: one-byte CRC
      Spi({"00 FF", "20 08"}),
      // 11: five-byte addresses, six pipes of 32 bytes with auto-acknowledge
      Spi({"23 03", "02 FF", "22 03", "31 20", "01 FF", "21 3F", "02 FF", "22 03", "32 20", "01 FF", "21 3F",
           "02 FF", "22 07", "33 20", "01 FF", "21 3F", "02 FF", "22 0F", "34 20", "01 FF", "21 3F", "02 FF",
           "22 1F", "35 20", "01 FF", "21 3F", "02 FF", "22 3F", "36 20", "01 FF", "21 3F"}),
      // 12: auto-acknowledge on every pipe again, 500 us / 10 retransmits
      Spi({"01 FF", "21 3F", "01 FF", "21 3F", "01 FF", "21 3F", "01 FF", "21 3F", "01 FF", "21 3F", "01 FF",
           "21 3F", "24 1A"}),
      // 13-16: power up, 2 ms, receive mode, CE
      Spi({"00 FF", "20 0A"}),
      {"LL_mDelay 2"},
      Spi({"00 FF", "20 0B"}),
      {"CE high"},
      // 17: the listen loop's first poll
      {"end of script"},
  });
  const std::vector<std::string>& log = recorder().log;
  for (size_t i = 0; i < std::min(log.size(), expected.size()); i++) {
    ASSERT_EQ(log[i], expected[i]) << "start-up step " << i << " differs";
  }
  EXPECT_EQ(log.size(), expected.size());
  EXPECT_FALSE(recorder().transactions.front().opened_by_falling_edge);
}

TEST_F(StartUp, LeavesTheChipAPoweredUpReceiverOnChannel60WithSixPipesOf32Bytes) {
  RunUntilPoll(0);
  const corvane_double::ScriptedChip& chip = recorder().chip;
  struct Case {
    const char* name;
    uint8_t reg;
    uint8_t expected;
  };
  const Case cases[] = {{"CONFIG", 0x00, 0x0B},   {"EN_AA", 0x01, 0x3F},      {"EN_RXADDR", 0x02, 0x3F},
                        {"SETUP_AW", 0x03, 0x03}, {"SETUP_RETR", 0x04, 0x1A}, {"RF_CH", 0x05, 0x3C},
                        {"RF_SETUP", 0x06, 0x22}, {"RX_PW_P0", 0x11, 0x20},   {"RX_PW_P1", 0x12, 0x20},
                        {"RX_PW_P2", 0x13, 0x20}, {"RX_PW_P3", 0x14, 0x20},   {"RX_PW_P4", 0x15, 0x20},
                        {"RX_PW_P5", 0x16, 0x20}, {"DYNPD", 0x1C, 0x00},      {"FEATURE", 0x1D, 0x00}};
  for (const Case& c : cases) {
    EXPECT_EQ(chip.register_value(c.reg), c.expected) << c.name;
  }
  // Pipe addresses keep the chip's values; TX_ADDR keeps the echo-test pattern.
  EXPECT_EQ(chip.register_bytes(0x0A), Bytes(5, 0xE7));
  EXPECT_EQ(chip.register_bytes(0x0B), Bytes(5, 0xC2));
  EXPECT_EQ(chip.register_bytes(0x10), (Bytes{0x6E, 0x52, 0x46, 0x32, 0x34}));
  EXPECT_TRUE(recorder().ce_high);
}

TEST_F(StartUp, PrintsTheBringUpLineOnceBeforeTheListenLoopWaitsHalfASecond) {
  RunUntilPoll(2);
  EXPECT_EQ(recorder().console, kOnLine + kIdle + kIdle);
  EXPECT_EQ(recorder().delays, (std::vector<uint32_t>{1, 2, 500, 500}));
}

TEST_F(StartUp, WithoutAChipReportsNotRespondingAndStillStartsTheLoop) {
  recorder().chip.line_level = 0xFF;
  RunUntilPoll(2);
  const std::string line = report_line(255, 0, "");
  EXPECT_EQ(recorder().console, kNotResponding + line + line);
  EXPECT_EQ(recorder().delays, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(recorder().ce_high);
}

}  // namespace
}  // namespace corvane_test
