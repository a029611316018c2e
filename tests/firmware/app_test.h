// Helpers of the receiver-application tests: a fixture that puts the firmware's globals back to their
// reset values (the tests share one process) and the expected console texts.
#ifndef CORVANE_APP_TEST_H
#define CORVANE_APP_TEST_H

#include <cstring>
#include <string>

#include "RadioFunctions.h"
#include "firmware_test.h"

namespace corvane_test {

inline const std::string kOnLine = "The transceiver nRF24L01 is on-line.\r\n";
inline const std::string kNotResponding = "The transceiver nRF24L01 is not responding.\r\n";
inline const std::string kIdle = "Wait for message \n";

// The report line the listen loop prints for one read.
inline std::string ReportLine(int pipe, int length, const std::string& hex_digits) {
  return "Message re\xC3\xA7u sur le data pipe #" + std::to_string(pipe) + " de " + std::to_string(length) +
         " octets:>" + hex_digits + "<\r\n";
}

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
