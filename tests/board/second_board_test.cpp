// The same chip models on another board: the description alone moves the radio's chip select and
// the console. The second board's image reads the radio's STATUS through CSN on PB6 and prints it
// on USART1 at the second board's 57600 bit/s.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"
#include "corvane/sim/hex.hpp"
#include "second_board.hpp"
#include "target_images.hpp"

namespace corvane::sim {
namespace {

struct ImageRun {
  std::string console;
  std::string log;
  unsigned misuse = 0;
};

ImageRun run_second_board_image(const BoardDescription& description) {
  std::ostringstream log;
  Board board{description, &log};
  board.fit_radio();
  board.load(testing::target_image("second_board"));
  board.machine().run_for(20 * kMillisecond);
  EXPECT_FALSE(board.machine().fault()) << board.machine().fault_line();
  return {board.console(), log.str(), board.machine().diagnostics().count(ReportKind::misuse)};
}

TEST(SecondBoard, ItsImageReadsTheRadioThroughItsOwnPinsAndPrintsOnItsOwnConsole) {
  ASSERT_TARGET_IMAGE_EXISTS(testing::target_image("second_board"));
  const ImageRun run = run_second_board_image(testing::kSecondBoard);
  // An unselected chip leaves MISO to its pull-up: "STATUS FF".
  EXPECT_EQ(run.console, "STATUS 0E\r\n") << "the STATUS register's reset value, read with CSN on PB6";
  EXPECT_EQ(run.misuse, 0u) << "57600 bit/s is the terminal's speed:\n" << run.log;
}

// What a device on the SPI bus sees of the image on each board: its chip select moves only where
// the board wires it (the Corvane board's PA4 floats low from reset, so its device is selected
// throughout), and the console shows the image's text only where USART1 is the console.
class WireSpy final : public SpiDevice {
 public:
  void chip_select(bool selected) override { seen.push_back(selected ? "select" : "deselect"); }
  std::uint8_t exchange(std::uint8_t mosi) override {
    seen.push_back(hex(mosi, 2));
    return 0x0E;
  }
  std::vector<std::string> seen;
};

TEST(SecondBoard, TheDescriptionAloneDecidesWhereChipSelectAndConsoleGo) {
  ASSERT_TARGET_IMAGE_EXISTS(testing::target_image("second_board"));
  struct Case {
    const BoardDescription& board;
    std::vector<std::string> seen;
    std::string console;
  };
  const Case cases[] = {
      {testing::kSecondBoard, {"select", "deselect", "select", "0x07", "0xFF", "deselect"}, "STATUS 0E\r\n"},
      {kCorvaneBoard, {"select", "0x07", "0xFF"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board.name);
    WireSpy spy;
    Board board{c.board};
    board.fit_spi_device(&spy);
    board.load(testing::target_image("second_board"));
    board.machine().run_for(20 * kMillisecond);
    ASSERT_FALSE(board.machine().fault()) << board.machine().fault_line();
    EXPECT_EQ(spy.seen, c.seen);
    EXPECT_EQ(board.console(), c.console);
  }
}

}  // namespace
}  // namespace corvane::sim
