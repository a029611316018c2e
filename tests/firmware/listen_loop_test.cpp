// The listen loop, run for a bounded number of polls: the double throws EndOfScript at the FIFO_STATUS
// read after the scripted ones, which ends the endless loop without changing it.
#include <climits>

#include "app_test.h"

namespace corvane_test {
namespace {

using corvane_double::EndOfScript;

class ListenLoop : public AppTest {
 protected:
  // Runs the loop for `polls` passes with the idle wait `wait_ms`.
  void Run(int polls, int wait_ms = 500) {
    recorder().chip.poll_budget = polls;
    EXPECT_THROW(Continuous_RX_Listen(wait_ms), EndOfScript);
    EXPECT_EQ(recorder().chip.polls_served(), polls);
  }
  // Queues one payload on `pipe`: FIFO not empty, STATUS naming the pipe with RX_DR set (read by the
  // payload read and again by the flag clearing), the pipe's width and the bytes.
  void QueuePayload(uint8_t pipe, const Bytes& payload, uint8_t fifo_status = 0x10) {
    const uint8_t status = static_cast<uint8_t>(0x40 | (pipe << 1));
    recorder().chip.queue_reply(0x17, {fifo_status});
    recorder().chip.queue_reply(0x07, {status});
    recorder().chip.queue_reply(0x07, {status});
    recorder().chip.set_register(static_cast<uint8_t>(0x11 + pipe), {static_cast<uint8_t>(payload.size())});
    recorder().chip.queue_reply(0x61, payload);
  }
};

TEST_F(ListenLoop, AnEmptyFifoPrintsTheIdleLineThenWaitsTheGivenTime) {
  struct Case {
    const char* name;
    int wait_ms;
    uint32_t expected_wait;
  };
  const Case cases[] = {{"500 as main passes", 500, 500},
                        {"another value is honoured", 900, 900},
                        {"0", 0, 0},
                        {"negative waits until the next tick", -1, 0},
                        {"most negative", INT_MIN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().reset();
    recorder().csn_high = true;
    recorder().usart.enabled = true;
    Run(3, c.wait_ms);
    EXPECT_EQ(recorder().console, kIdle + kIdle + kIdle);
    EXPECT_EQ(recorder().delays, (std::vector<uint32_t>{c.expected_wait, c.expected_wait, c.expected_wait}));
    const std::string wait = "LL_mDelay " + std::to_string(c.expected_wait);
    EXPECT_EQ(recorder().log, (std::vector<std::string>{"spi 17 FF", "console: " + kIdle, wait, "spi 17 FF",
                                                        "console: " + kIdle, wait, "spi 17 FF",
                                                        "console: " + kIdle, wait, "end of script"}));
  }
  EXPECT_EQ(kIdle.size(), 18u);
  EXPECT_EQ(kIdle.find('\r'), std::string::npos);
}

TEST_F(ListenLoop, APayloadGivesOneReportLineOf115BytesAfterTheFlagsAreCleared) {
  QueuePayload(3, Counting(32));
  Run(2);
  const std::string line =
      report_line(3, 32, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
  EXPECT_EQ(line.size(), 115u);
  EXPECT_EQ(recorder().console, line + kIdle);
  EXPECT_TRUE(FramesAre({"17 FF", "07 FF", "14 FF", corvane_double::hex(Frame(0x61, Bytes(32, 0xFF))),
                         "07 FF", "27 76", "17 FF"}));
  const std::vector<std::string>& log = recorder().log;
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log[5], "spi 27 76") << "flags cleared before the line is printed";
  EXPECT_EQ(log[6], "console: " + line);
  EXPECT_EQ(pipe_message_recu, nRF24_RX_PIPE3);
  EXPECT_EQ(payload_length, 32) << "after a valid read payload_length is the pipe's width";
  EXPECT_EQ(Bytes(nRF24_payload_recu, nRF24_payload_recu + 32), Counting(32));
}

TEST_F(ListenLoop, PayloadBytesArePrintedAsUpperCaseHexPairs) {
  QueuePayload(1, {0x0A, 0xAB});
  Run(1);
  EXPECT_EQ(recorder().console, report_line(1, 2, "0AAB"));
}

TEST_F(ListenLoop, QueuedPayloadsAreReportedBackToBackThenIdleLinesResume) {
  QueuePayload(0, Bytes(32, 0x11));
  QueuePayload(5, Bytes(32, 0x55), 0x12);
  QueuePayload(2, Bytes(32, 0x22));
  Run(5);
  EXPECT_EQ(recorder().console, report_line(0, 32, std::string(64, '1')) +
                                    report_line(5, 32, std::string(64, '5')) +
                                    report_line(2, 32, std::string(64, '2')) + kIdle + kIdle);
  EXPECT_EQ(recorder().delays, (std::vector<uint32_t>{500, 500})) << "no wait between reads";
}

TEST_F(ListenLoop, EveryFifoStateButEmptyTakesTheReadPath) {
  struct Case {
    const char* name;
    uint8_t fifo_status;
    bool reads;
  };
  const Case cases[] = {{"data (0)", 0x10, true},
                        {"full (2)", 0x12, true},
                        {"error (3)", 0x13, true},
                        {"empty (1)", 0x11, false},
                        {"empty (1) with TX FIFO bits", 0x21, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().reset();
    recorder().csn_high = true;
    recorder().usart.enabled = true;
    QueuePayload(4, Bytes(32, 0x44), c.fifo_status);
    Run(1);
    const std::vector<std::string> frames = recorder().mosi_frames();
    ASSERT_GE(frames.size(), 1u);
    EXPECT_EQ(frames.size() > 1 && frames[1] == "07 FF", c.reads);
    EXPECT_EQ(recorder().console, c.reads ? report_line(4, 32, std::string(64, '4')) : kIdle);
  }
}

TEST_F(ListenLoop, APipeFieldOfSixOrSevenGivesThe255LineWithLengthZero) {
  for (uint8_t status : {uint8_t{0x0C}, uint8_t{0x0E}}) {
    SCOPED_TRACE("STATUS " + std::to_string(status));
    recorder().reset();
    recorder().csn_high = true;
    recorder().usart.enabled = true;
    std::memset(nRF24_payload_recu, 0x5A, sizeof nRF24_payload_recu);
    payload_length = 32;
    recorder().chip.queue_reply(0x17, {0x10});
    recorder().chip.queue_reply(0x07, {status});
    Run(1);
    EXPECT_EQ(recorder().console, report_line(255, 0, ""));
    EXPECT_TRUE(FramesAre({"17 FF", "07 FF", "07 FF", "27 7E"})) << "no width or payload read; flags cleared";
    EXPECT_EQ(payload_length, 0);
    EXPECT_EQ(pipe_message_recu, nRF24_RX_EMPTY);
    EXPECT_EQ(Bytes(nRF24_payload_recu, nRF24_payload_recu + 32), Bytes(32, 0x5A)) << "buffer untouched";
  }
}

TEST_F(ListenLoop, AWidthAbove32IsDroppedWithTheRxFifoAndReportedWithLengthZero) {
  for (uint8_t width : {uint8_t{33}, uint8_t{63}, uint8_t{255}}) {
    SCOPED_TRACE("width " + std::to_string(width));
    recorder().reset();
    recorder().csn_high = true;
    recorder().usart.enabled = true;
    recorder().chip.queue_reply(0x17, {0x10});
    recorder().chip.queue_reply(0x07, {0x44});
    recorder().chip.set_register(0x13, {width});
    Run(1);
    EXPECT_EQ(recorder().console, report_line(2, 0, ""));
    EXPECT_TRUE(FramesAre({"17 FF", "07 FF", "13 FF", "E2", "07 FF", "27 7E"}));
    EXPECT_EQ(payload_length, 0);
  }
}

TEST_F(ListenLoop, WithoutAChipEveryPassPrintsALineWithoutPause) {
  struct Case {
    const char* name;
    uint8_t level;
    std::string line;
  };
  // All ones: FIFO state 3 and pipe field 7. All zeros: FIFO state 0, pipe 0 and a width of 0.
  const Case cases[] = {{"MISO high", 0xFF, report_line(255, 0, "")},
                        {"MISO low", 0x00, report_line(0, 0, "")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().reset();
    recorder().csn_high = true;
    recorder().usart.enabled = true;
    recorder().chip.line_level = c.level;
    Run(3);
    EXPECT_EQ(recorder().console, c.line + c.line + c.line);
    EXPECT_TRUE(recorder().delays.empty());
  }
}

}  // namespace
}  // namespace corvane_test
