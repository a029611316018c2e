// Shared helpers of the firmware host tests: a fixture that resets the platform double, and a check
// that compares the SPI frames the firmware sent with the expected ones and names the first difference.
#ifndef CORVANE_FIRMWARE_TEST_H
#define CORVANE_FIRMWARE_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recorder.h"

namespace corvane_test {

using corvane_double::Bytes;
using corvane_double::recorder;

// A transaction's bytes: the command byte followed by the data bytes.
inline Bytes Frame(uint8_t command, const Bytes& data) {
  Bytes frame;
  frame.reserve(data.size() + 1);
  frame.push_back(command);
  for (uint8_t b : data) frame.push_back(b);
  return frame;
}

inline testing::AssertionResult FramesAre(const std::vector<std::string>& expected) {
  const std::vector<std::string> actual = recorder().mosi_frames();
  const size_t common = std::min(actual.size(), expected.size());
  for (size_t i = 0; i < common; i++) {
    if (actual[i] != expected[i]) {
      return testing::AssertionFailure()
             << "SPI transaction " << i << " sent [" << actual[i] << "], expected [" << expected[i] << "]";
    }
  }
  if (actual.size() != expected.size()) {
    auto failure = testing::AssertionFailure();
    failure << "the firmware sent " << actual.size() << " SPI transactions, expected " << expected.size();
    if (actual.size() > common) failure << "; first extra one [" << actual[common] << "]";
    if (expected.size() > common) failure << "; first missing one [" << expected[common] << "]";
    return failure;
  }
  return testing::AssertionSuccess();
}

// Resets the double; CSN is idle high as between transactions, unless a test starts from reset.
class FirmwareTest : public testing::Test {
 protected:
  void SetUp() override {
    recorder().reset();
    recorder().csn_high = true;
  }
  void TearDown() override {
    EXPECT_TRUE(recorder().faults.empty())
        << "platform misuse: " << testing::PrintToString(recorder().faults);
  }
};

}  // namespace corvane_test

#endif  // CORVANE_FIRMWARE_TEST_H
