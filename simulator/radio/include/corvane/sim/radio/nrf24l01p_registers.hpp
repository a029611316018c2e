// The nRF24L01+ register map and command set as the datasheet gives them, written once: the chip
// model reads its reset values, writable bits and register kinds from kRegisterMap, and the tests
// hold the firmware driver's own copy (nrf24.h) against it.
//
// Multi-byte registers (RX_ADDR_P0, RX_ADDR_P1, TX_ADDR) hold up to five bytes, lowest byte
// first; every byte resets to the row's reset value. Reserved bits are not writable and read 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::sim::radio {

// Register addresses (the low five bits of R_REGISTER and W_REGISTER).
namespace reg {
inline constexpr std::uint8_t CONFIG = 0x00;
inline constexpr std::uint8_t EN_AA = 0x01;
inline constexpr std::uint8_t EN_RXADDR = 0x02;
inline constexpr std::uint8_t SETUP_AW = 0x03;
inline constexpr std::uint8_t SETUP_RETR = 0x04;
inline constexpr std::uint8_t RF_CH = 0x05;
inline constexpr std::uint8_t RF_SETUP = 0x06;
inline constexpr std::uint8_t STATUS = 0x07;
inline constexpr std::uint8_t OBSERVE_TX = 0x08;
inline constexpr std::uint8_t RPD = 0x09;
inline constexpr std::uint8_t RX_ADDR_P0 = 0x0A;
inline constexpr std::uint8_t RX_ADDR_P1 = 0x0B;
inline constexpr std::uint8_t RX_ADDR_P2 = 0x0C;
inline constexpr std::uint8_t RX_ADDR_P3 = 0x0D;
inline constexpr std::uint8_t RX_ADDR_P4 = 0x0E;
inline constexpr std::uint8_t RX_ADDR_P5 = 0x0F;
inline constexpr std::uint8_t TX_ADDR = 0x10;
inline constexpr std::uint8_t RX_PW_P0 = 0x11;
inline constexpr std::uint8_t RX_PW_P1 = 0x12;
inline constexpr std::uint8_t RX_PW_P2 = 0x13;
inline constexpr std::uint8_t RX_PW_P3 = 0x14;
inline constexpr std::uint8_t RX_PW_P4 = 0x15;
inline constexpr std::uint8_t RX_PW_P5 = 0x16;
inline constexpr std::uint8_t FIFO_STATUS = 0x17;
inline constexpr std::uint8_t DYNPD = 0x1C;
inline constexpr std::uint8_t FEATURE = 0x1D;
// R_REGISTER and W_REGISTER carry the address in these bits.
inline constexpr std::uint8_t ADDRESS_BITS = 0x1F;
}  // namespace reg

// SPI command bytes.
namespace cmd {
inline constexpr std::uint8_t R_REGISTER = 0x00;  // OR-ed with the register address
inline constexpr std::uint8_t W_REGISTER = 0x20;  // OR-ed with the register address
inline constexpr std::uint8_t ACTIVATE = 0x50;
inline constexpr std::uint8_t R_RX_PL_WID = 0x60;
inline constexpr std::uint8_t R_RX_PAYLOAD = 0x61;
inline constexpr std::uint8_t W_TX_PAYLOAD = 0xA0;
inline constexpr std::uint8_t W_ACK_PAYLOAD = 0xA8;  // OR-ed with the pipe number 0 to 5
inline constexpr std::uint8_t W_TX_PAYLOAD_NOACK = 0xB0;
inline constexpr std::uint8_t FLUSH_TX = 0xE1;
inline constexpr std::uint8_t FLUSH_RX = 0xE2;
inline constexpr std::uint8_t REUSE_TX_PL = 0xE3;
inline constexpr std::uint8_t NOP = 0xFF;
}  // namespace cmd

// Register fields.
namespace bits {
inline constexpr std::uint8_t CONFIG_PRIM_RX = 0x01;
inline constexpr std::uint8_t CONFIG_PWR_UP = 0x02;
inline constexpr std::uint8_t CONFIG_CRCO = 0x04;
inline constexpr std::uint8_t CONFIG_EN_CRC = 0x08;
inline constexpr std::uint8_t CONFIG_MASK_MAX_RT = 0x10;
inline constexpr std::uint8_t CONFIG_MASK_TX_DS = 0x20;
inline constexpr std::uint8_t CONFIG_MASK_RX_DR = 0x40;
inline constexpr std::uint8_t PIPES = 0x3F;  // EN_AA, EN_RXADDR, DYNPD: one bit per pipe
inline constexpr std::uint8_t SETUP_AW_AW = 0x03;
inline constexpr std::uint8_t SETUP_RETR_ARC = 0x0F;
inline constexpr std::uint8_t SETUP_RETR_ARD = 0xF0;
inline constexpr std::uint8_t RF_SETUP_RF_PWR = 0x06;
inline constexpr std::uint8_t RF_SETUP_RF_DR_HIGH = 0x08;
inline constexpr std::uint8_t RF_SETUP_RF_DR_LOW = 0x20;
inline constexpr std::uint8_t STATUS_TX_FULL = 0x01;
inline constexpr std::uint8_t STATUS_RX_P_NO = 0x0E;
inline constexpr std::uint8_t STATUS_MAX_RT = 0x10;
inline constexpr std::uint8_t STATUS_TX_DS = 0x20;
inline constexpr std::uint8_t STATUS_RX_DR = 0x40;
inline constexpr std::uint8_t STATUS_IRQ_FLAGS = 0x70;  // also the CONFIG MASK_* bits, same places
inline constexpr std::uint8_t OBSERVE_TX_ARC_CNT = 0x0F;
inline constexpr std::uint8_t OBSERVE_TX_PLOS_CNT = 0xF0;
inline constexpr std::uint8_t RX_PW_WIDTH = 0x3F;
inline constexpr std::uint8_t FIFO_STATUS_RX_EMPTY = 0x01;
inline constexpr std::uint8_t FIFO_STATUS_RX_FULL = 0x02;
inline constexpr std::uint8_t FIFO_STATUS_TX_EMPTY = 0x10;
inline constexpr std::uint8_t FIFO_STATUS_TX_FULL = 0x20;
inline constexpr std::uint8_t FIFO_STATUS_TX_REUSE = 0x40;
inline constexpr std::uint8_t FEATURE_EN_DYN_ACK = 0x01;
inline constexpr std::uint8_t FEATURE_EN_ACK_PAY = 0x02;
inline constexpr std::uint8_t FEATURE_EN_DPL = 0x04;
}  // namespace bits

enum class RegisterKind : std::uint8_t {
  plain,      // one byte, stored as written through the writable mask
  address,    // up to five bytes, the width SETUP_AW gives
  status,     // STATUS: the IRQ flags clear on a written one; the rest is the chip's state
  read_only,  // the chip's state; a write is reported and ignored
  reserved,   // no register: reads 0, a write is reported and ignored
};

struct RadioRegister {
  std::uint8_t address;
  std::string_view name;
  std::uint8_t reset;
  std::uint8_t writable;  // bits a W_REGISTER changes
  RegisterKind kind;
};

// Registers 0x00 to 0x1F, indexed by address.
inline constexpr std::size_t kRegisterCount = 32;
inline constexpr std::array<RadioRegister, kRegisterCount> kRegisterMap = {{
    {reg::CONFIG, "CONFIG", 0x08, 0x7F, RegisterKind::plain},
    {reg::EN_AA, "EN_AA", 0x3F, bits::PIPES, RegisterKind::plain},
    {reg::EN_RXADDR, "EN_RXADDR", 0x03, bits::PIPES, RegisterKind::plain},
    {reg::SETUP_AW, "SETUP_AW", 0x03, bits::SETUP_AW_AW, RegisterKind::plain},
    {reg::SETUP_RETR, "SETUP_RETR", 0x03, 0xFF, RegisterKind::plain},
    {reg::RF_CH, "RF_CH", 0x02, 0x7F, RegisterKind::plain},
    {reg::RF_SETUP, "RF_SETUP", 0x0E, 0xBE, RegisterKind::plain},  // bit 6 reserved, bit 0 obsolete
    {reg::STATUS, "STATUS", 0x0E, bits::STATUS_IRQ_FLAGS, RegisterKind::status},
    {reg::OBSERVE_TX, "OBSERVE_TX", 0x00, 0x00, RegisterKind::read_only},
    {reg::RPD, "RPD", 0x00, 0x00, RegisterKind::read_only},
    {reg::RX_ADDR_P0, "RX_ADDR_P0", 0xE7, 0xFF, RegisterKind::address},
    {reg::RX_ADDR_P1, "RX_ADDR_P1", 0xC2, 0xFF, RegisterKind::address},
    {reg::RX_ADDR_P2, "RX_ADDR_P2", 0xC3, 0xFF, RegisterKind::plain},
    {reg::RX_ADDR_P3, "RX_ADDR_P3", 0xC4, 0xFF, RegisterKind::plain},
    {reg::RX_ADDR_P4, "RX_ADDR_P4", 0xC5, 0xFF, RegisterKind::plain},
    {reg::RX_ADDR_P5, "RX_ADDR_P5", 0xC6, 0xFF, RegisterKind::plain},
    {reg::TX_ADDR, "TX_ADDR", 0xE7, 0xFF, RegisterKind::address},
    {reg::RX_PW_P0, "RX_PW_P0", 0x00, bits::RX_PW_WIDTH, RegisterKind::plain},
    {reg::RX_PW_P1, "RX_PW_P1", 0x00, bits::RX_PW_WIDTH, RegisterKind::plain},
    {reg::RX_PW_P2, "RX_PW_P2", 0x00, bits::RX_PW_WIDTH, RegisterKind::plain},
    {reg::RX_PW_P3, "RX_PW_P3", 0x00, bits::RX_PW_WIDTH, RegisterKind::plain},
    {reg::RX_PW_P4, "RX_PW_P4", 0x00, bits::RX_PW_WIDTH, RegisterKind::plain},
    {reg::RX_PW_P5, "RX_PW_P5", 0x00, bits::RX_PW_WIDTH, RegisterKind::plain},
    {reg::FIFO_STATUS, "FIFO_STATUS", 0x11, 0x00, RegisterKind::read_only},
    {0x18, "reserved 0x18", 0x00, 0x00, RegisterKind::reserved},
    {0x19, "reserved 0x19", 0x00, 0x00, RegisterKind::reserved},
    {0x1A, "reserved 0x1A", 0x00, 0x00, RegisterKind::reserved},
    {0x1B, "reserved 0x1B", 0x00, 0x00, RegisterKind::reserved},
    {reg::DYNPD, "DYNPD", 0x00, bits::PIPES, RegisterKind::plain},
    {reg::FEATURE, "FEATURE", 0x00, 0x07, RegisterKind::plain},
    {0x1E, "reserved 0x1E", 0x00, 0x00, RegisterKind::reserved},
    {0x1F, "reserved 0x1F", 0x00, 0x00, RegisterKind::reserved},
}};

constexpr bool rows_in_address_order() {
  for (std::size_t index = 0; index < kRegisterMap.size(); ++index) {
    if (kRegisterMap[index].address != index) return false;
  }
  return true;
}
static_assert(rows_in_address_order(), "kRegisterMap is indexed by register address");

struct RadioCommand {
  std::string_view name;
  std::uint8_t byte;
  std::uint8_t operand_bits;  // low bits of the byte that carry a register address or a pipe
};

inline constexpr std::array<RadioCommand, 12> kCommands = {{
    {"R_REGISTER", cmd::R_REGISTER, reg::ADDRESS_BITS},
    {"W_REGISTER", cmd::W_REGISTER, reg::ADDRESS_BITS},
    {"ACTIVATE", cmd::ACTIVATE, 0},
    {"R_RX_PL_WID", cmd::R_RX_PL_WID, 0},
    {"R_RX_PAYLOAD", cmd::R_RX_PAYLOAD, 0},
    {"W_TX_PAYLOAD", cmd::W_TX_PAYLOAD, 0},
    {"W_ACK_PAYLOAD", cmd::W_ACK_PAYLOAD, 0x07},  // pipes 0 to 5 only
    {"W_TX_PAYLOAD_NOACK", cmd::W_TX_PAYLOAD_NOACK, 0},
    {"FLUSH_TX", cmd::FLUSH_TX, 0},
    {"FLUSH_RX", cmd::FLUSH_RX, 0},
    {"REUSE_TX_PL", cmd::REUSE_TX_PL, 0},
    {"NOP", cmd::NOP, 0},
}};

}  // namespace corvane::sim::radio
