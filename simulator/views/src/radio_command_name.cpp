#include "corvane/sim/views/radio_command_name.hpp"

#include <cstdio>

#include "corvane/sim/radio/nrf24l01p.hpp"
#include "corvane/sim/radio/nrf24l01p_registers.hpp"

namespace corvane::sim::views {

std::string radio_command_name(std::uint8_t first_byte) {
  namespace reg = radio::reg;
  for (const radio::RadioCommand& command : radio::kCommands) {
    if ((first_byte & ~command.operand_bits) != command.byte) continue;
    const auto operand = static_cast<std::uint8_t>(first_byte & command.operand_bits);
    if (command.byte == radio::cmd::W_ACK_PAYLOAD) {
      if (operand > 5) break;  // 0xAE and 0xAF name no pipe
      return std::string(command.name) + " pipe " + std::to_string(operand);
    }
    if (command.operand_bits == reg::ADDRESS_BITS)
      return std::string(command.name) + " " + std::string(radio::Nrf24l01p::register_name(operand));
    return std::string(command.name);
  }
  char text[32];
  std::snprintf(text, sizeof text, "unknown command 0x%02X", first_byte);
  return text;
}

}  // namespace corvane::sim::views
