// Scenario files written by tests: one [[transmitter]] table whose keys each sit on their own line in
// a fixed order, so a test knows the line a key is on: name 2, start 3, channel 4, data_rate 5,
// address 6, then payload (or pattern and length), then the further lines as given.
// The defaults are one transmitter the firmware's receiver hears: channel 60, 250 kbit/s, pipe 3's
// reset address, 32-byte counter payloads.
#pragma once

#include <string>
#include <vector>

namespace corvane::test_support {

struct TransmitterTable {
  std::string name = "one";  // written between double quotes as given: TOML escapes pass through
  std::string start = "100ms";
  std::string channel = "60";
  std::string data_rate = "250kbps";
  std::string address = "C2C2C2C2C4";
  std::string payload{};            // hexadecimal bytes; empty: pattern = "counter", length = 32
  std::vector<std::string> more{};  // further `key = value` lines, as written
};

inline std::string scenario_text(const TransmitterTable& t) {
  std::string text = "[[transmitter]]\n";
  text += "name = \"" + t.name + "\"\n";
  text += "start = \"" + t.start + "\"\n";
  text += "channel = " + t.channel + "\n";
  text += "data_rate = \"" + t.data_rate + "\"\n";
  text += "address = \"" + t.address + "\"\n";
  text += t.payload.empty() ? "pattern = \"counter\"\nlength = 32\n" : "payload = \"" + t.payload + "\"\n";
  for (const std::string& line : t.more) text += line + "\n";
  return text;
}

}  // namespace corvane::test_support
