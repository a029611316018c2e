// The firmware's driver keeps its own register addresses (nRF24_REG_* in nrf24.h), written apart
// from the chip model's register map; held against each other here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "corvane/sim/radio/nrf24l01p.hpp"

namespace corvane::sim::radio {
namespace {

TEST(RegisterMap, FirmwareAddressesNameTheModelsRegisters) {
  std::ifstream file(CORVANE_SOURCE_DIR "/Core/Inc/nrf24.h");
  std::ostringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  ASSERT_FALSE(header.empty()) << "cannot read nrf24.h";
  const std::regex define(R"(#define\s+nRF24_REG_(\w+)\s+\(\(uint8_t\)0x([0-9A-Fa-f]+)\))");
  std::set<std::string> firmware;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1];
    const auto number = static_cast<std::uint8_t>(std::stoul((*it)[2], nullptr, 16));
    firmware.insert(name);
    EXPECT_EQ(Nrf24l01p::register_name(number), name) << "nRF24_REG_" << name << " is " << (*it)[2];
  }
  for (std::uint8_t number = 0; number < 0x20; ++number) {
    const std::string name(Nrf24l01p::register_name(number));
    if (name.starts_with("reserved")) continue;
    EXPECT_TRUE(firmware.contains(name)) << "nrf24.h has no nRF24_REG_" << name;
  }
}

}  // namespace
}  // namespace corvane::sim::radio
