// Transceiver bring-up: the traffic of Init_Transceiver and which console line it prints.
#include "app_test.h"

namespace corvane_test {
namespace {

using BringUp = AppTest;

TEST_F(BringUp, InitialisesClearsFlagsPowersDownWaitsOneMillisecondThenChecks) {
  recorder().csn_high = false;  // as GPIO_init leaves it
  Init_Transceiver();
  const std::vector<std::string>& log = recorder().log;
  ASSERT_EQ(log.size(), 28u);
  EXPECT_EQ(log.front(), "spi 20 08") << "nRF24_Init comes first";
  const std::vector<std::string> after_init(log.begin() + 20, log.end());
  EXPECT_EQ(after_init, (std::vector<std::string>{"spi 07 FF", "spi 27 7E", "spi 00 FF", "spi 20 08",
                                                  "LL_mDelay 1", "spi 30 6E 52 46 32 34",
                                                  "spi 10 FF FF FF FF FF", "console: " + kOnLine}))
      << "after nRF24_Init: flags cleared again, powered down, 1 ms, echo test, report";
  EXPECT_EQ(recorder().transactions.size(), 26u);
  EXPECT_EQ(recorder().delays, (std::vector<uint32_t>{1}));
}

TEST_F(BringUp, PrintsOnLineOnlyWhenTheChipEchoesTheTestPattern) {
  struct Case {
    const char* name;
    bool stores_writes;
    std::optional<uint8_t> line_level;
    std::string expected;
  };
  const Case cases[] = {
      {"chip that echoes", true, std::nullopt, kOnLine},
      {"chip that ignores writes", false, std::nullopt, kNotResponding},
      {"no chip, MISO high", true, uint8_t{0xFF}, kNotResponding},
      {"no chip, MISO low", true, uint8_t{0x00}, kNotResponding},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().reset();
    recorder().usart.enabled = true;
    recorder().chip.stores_writes = c.stores_writes;
    recorder().chip.line_level = c.line_level;
    Init_Transceiver();
    EXPECT_EQ(recorder().console, c.expected);
  }
  EXPECT_EQ(kOnLine.size(), 38u);
  EXPECT_EQ(kNotResponding.size(), 45u);
}

}  // namespace
}  // namespace corvane_test
