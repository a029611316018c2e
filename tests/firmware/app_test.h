// Helpers of the receiver-application tests: a fixture that puts the firmware's globals back to their
// reset values (the tests share one process), and the expected console texts (tests/support).
#ifndef CORVANE_APP_TEST_H
#define CORVANE_APP_TEST_H

#include <cstring>
#include <string>

#include "RadioFunctions.h"
#include "console_texts.hpp"
#include "firmware_test.h"

namespace corvane_test {

using corvane::test_support::kIdle;
using corvane::test_support::kNotResponding;
using corvane::test_support::kOnLine;
using corvane::test_support::report_line;

class AppTest : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    payload_length = 32;
    pipe_message_recu = nRF24_RX_PIPE0;
    std::memset(nRF24_payload_recu, 0, sizeof nRF24_payload_recu);
    recorder().usart.enabled = true;  // as after USART2_Init
  }
};

}  // namespace corvane_test

#endif  // CORVANE_APP_TEST_H
