// A board description is checked when the board is built: each signal on a pin of its own, on a
// port the MCU has.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "second_board.hpp"

namespace corvane::sim {
namespace {

TEST(BoardPins, EverySignalNeedsAPinOfItsOwnOnAPortTheMcuHas) {
  struct Case {
    const char* name;
    std::function<void(BoardDescription&)> change;
    const char* error;  // nullptr: the board is built
  };
  const Case cases[] = {
      {"the Corvane board as described", [](BoardDescription&) {}, nullptr},
      {"CSN on SCK's pin", [](BoardDescription& d) { d.spi_csn = d.spi_sck; },
       "corvane: SPI SCK and CSN share PA5"},
      {"CE on the console's RX",
       [](BoardDescription& d) {
         d.radio_ce = {'A', 3};
       },
       "corvane: console RX and CE share PA3"},
      {"IRQ on a port not modelled",
       [](BoardDescription& d) {
         d.radio_irq = {'D', 2};
       },
       "corvane: IRQ on PD2, a port the MCU model does not have"},
      {"a pin past 15",
       [](BoardDescription& d) {
         d.spi_mosi = {'B', 16};
       },
       "corvane: SPI MOSI on PB16, which does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoardDescription description = kCorvaneBoard;
    c.change(description);
    try {
      Board board{description};
      EXPECT_EQ(c.error, nullptr) << "built";
    } catch (const std::invalid_argument& error) {
      ASSERT_NE(c.error, nullptr) << error.what();
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
  EXPECT_NO_THROW(Board{testing::kSecondBoard});
}

}  // namespace
}  // namespace corvane::sim
