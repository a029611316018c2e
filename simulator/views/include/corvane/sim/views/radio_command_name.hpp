// The nRF24L01+ command an SPI transaction starts with, named from its first byte as the datasheet
// names it: "R_REGISTER STATUS", "W_REGISTER CONFIG", "R_RX_PAYLOAD", "W_ACK_PAYLOAD pipe 2".
#pragma once

#include <cstdint>
#include <string>

namespace corvane::sim::views {

std::string radio_command_name(std::uint8_t first_byte);

}  // namespace corvane::sim::views
