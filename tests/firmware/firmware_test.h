// Shared helpers of the firmware host tests: a fixture that resets the platform double, a check that
// compares the SPI frames the firmware sent with the expected ones and names the first difference,
// and the small builders of expected frames and payloads.
#ifndef CORVANE_FIRMWARE_TEST_H
#define CORVANE_FIRMWARE_TEST_H

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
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

// `n` bytes counting up from `first`: a payload whose every byte says where it sits.
inline Bytes Counting(size_t n, uint8_t first = 0) {
  Bytes bytes;
  for (size_t i = 0; i < n; i++) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

// The parts one after the other: a sequence of expected frames or events built from named steps.
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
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
