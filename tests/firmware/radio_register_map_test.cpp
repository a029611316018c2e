// The driver keeps its own copy of the nRF24L01+ register addresses, command bytes and register
// fields (nrf24.h), written apart from the simulator's register map so that a misreading of the
// datasheet on either side shows. Here the two are held against each other, with the driver's
// values as the compiler reads them, and every definition of those kinds in nrf24.h must be here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "nrf24.h"
#include "corvane/sim/radio/nrf24l01p_registers.hpp"

namespace corvane_test {
namespace {

namespace radio = corvane::sim::radio;

// One definition of nrf24.h: its name, the value the firmware uses and the simulator's value.
struct Definition {
  // Has to match the macro's spelling in nrf24.h exactly, since the header scan at the end looks
  // rows up by this text.
  std::string_view firmware_name;
  // Filled from the expanded macro, so it is the value the driver is built with and not a number
  // typed again here.
  std::uint8_t firmware;
  std::string_view simulator_name;  // the datasheet name in the simulator's table
};

// The driver names registers and commands as the datasheet does, after its prefix.
#define SAME_NAME(prefix, name) \
  Definition { #prefix #name, prefix##name, #name }

// SAME_NAME(nRF24_REG_, RF_CH) yields the text "nRF24_REG_RF_CH", the value of that macro and the
// lookup key "RF_CH". A name missing from nrf24.h therefore stops the build instead of failing a
// test.
constexpr Definition kFirmwareRegisters[] = {
    SAME_NAME(nRF24_REG_, CONFIG),     SAME_NAME(nRF24_REG_, EN_AA),      SAME_NAME(nRF24_REG_, EN_RXADDR),
    SAME_NAME(nRF24_REG_, SETUP_AW),   SAME_NAME(nRF24_REG_, SETUP_RETR), SAME_NAME(nRF24_REG_, RF_CH),
    SAME_NAME(nRF24_REG_, RF_SETUP),   SAME_NAME(nRF24_REG_, STATUS),     SAME_NAME(nRF24_REG_, OBSERVE_TX),
    SAME_NAME(nRF24_REG_, RPD),        SAME_NAME(nRF24_REG_, RX_ADDR_P0), SAME_NAME(nRF24_REG_, RX_ADDR_P1),
    SAME_NAME(nRF24_REG_, RX_ADDR_P2), SAME_NAME(nRF24_REG_, RX_ADDR_P3), SAME_NAME(nRF24_REG_, RX_ADDR_P4),
    SAME_NAME(nRF24_REG_, RX_ADDR_P5), SAME_NAME(nRF24_REG_, TX_ADDR),    SAME_NAME(nRF24_REG_, RX_PW_P0),
    SAME_NAME(nRF24_REG_, RX_PW_P1),   SAME_NAME(nRF24_REG_, RX_PW_P2),   SAME_NAME(nRF24_REG_, RX_PW_P3),
    SAME_NAME(nRF24_REG_, RX_PW_P4),   SAME_NAME(nRF24_REG_, RX_PW_P5),   SAME_NAME(nRF24_REG_, FIFO_STATUS),
    SAME_NAME(nRF24_REG_, DYNPD),      SAME_NAME(nRF24_REG_, FEATURE),
};

// LOCK_UNLOCK is written out by hand because SAME_NAME would look for a simulator command called
// LOCK_UNLOCK. Both of its rows point at ACTIVATE, so thirteen rows cover twelve command names.
constexpr Definition kFirmwareCommands[] = {
    SAME_NAME(nRF24_CMD_, R_REGISTER),
    SAME_NAME(nRF24_CMD_, W_REGISTER),
    SAME_NAME(nRF24_CMD_, ACTIVATE),
    {"nRF24_CMD_LOCK_UNLOCK", nRF24_CMD_LOCK_UNLOCK, "ACTIVATE"},  // the driver's second name for it
    SAME_NAME(nRF24_CMD_, R_RX_PL_WID),
    SAME_NAME(nRF24_CMD_, R_RX_PAYLOAD),
    SAME_NAME(nRF24_CMD_, W_TX_PAYLOAD),
    SAME_NAME(nRF24_CMD_, W_ACK_PAYLOAD),
    SAME_NAME(nRF24_CMD_, W_TX_PAYLOAD_NOACK),
    SAME_NAME(nRF24_CMD_, FLUSH_TX),
    SAME_NAME(nRF24_CMD_, FLUSH_RX),
    SAME_NAME(nRF24_CMD_, REUSE_TX_PL),
    SAME_NAME(nRF24_CMD_, NOP),
};

// Register fields: the driver's name, its value and the simulator's field.
struct Field {
  std::string_view firmware_name;
  std::uint8_t firmware;
  // Given as a value and not as a name, so the field test compares directly, with no lookup in a
  // simulator table.
  std::uint8_t simulator;
};

// The # operator keeps the argument unexpanded, so the row stores the macro's name, while the
// plain use next to it expands to the value.
#define FIELD(name, simulator) \
  Field { #name, name, simulator }

namespace bits = radio::bits;
// Where the driver has one mask for several simulator bits, the row joins them with OR, as for
// nRF24_MASK_CRC. Only CONFIG, FEATURE, FLAG and MASK names belong here; the header scan does not
// match value macros such as nRF24_ARD_500us, and an extra row would upset its count.
constexpr Field kFirmwareFields[] = {
    FIELD(nRF24_CONFIG_PRIM_RX, bits::CONFIG_PRIM_RX),
    FIELD(nRF24_CONFIG_PWR_UP, bits::CONFIG_PWR_UP),
    FIELD(nRF24_FEATURE_EN_DYN_ACK, bits::FEATURE_EN_DYN_ACK),
    FIELD(nRF24_FEATURE_EN_ACK_PAY, bits::FEATURE_EN_ACK_PAY),
    FIELD(nRF24_FEATURE_EN_DPL, bits::FEATURE_EN_DPL),
    FIELD(nRF24_FLAG_RX_DR, bits::STATUS_RX_DR),
    FIELD(nRF24_FLAG_TX_DS, bits::STATUS_TX_DS),
    FIELD(nRF24_FLAG_MAX_RT, bits::STATUS_MAX_RT),
    FIELD(nRF24_MASK_REG_MAP, radio::reg::ADDRESS_BITS),
    FIELD(nRF24_MASK_CRC, bits::CONFIG_EN_CRC | bits::CONFIG_CRCO),
    FIELD(nRF24_MASK_STATUS_IRQ, bits::STATUS_IRQ_FLAGS),
    FIELD(nRF24_MASK_RF_PWR, bits::RF_SETUP_RF_PWR),
    FIELD(nRF24_MASK_RX_P_NO, bits::STATUS_RX_P_NO),
    FIELD(nRF24_MASK_DATARATE, bits::RF_SETUP_RF_DR_LOW | bits::RF_SETUP_RF_DR_HIGH),
    FIELD(nRF24_MASK_EN_RX, bits::PIPES),
    FIELD(nRF24_MASK_RX_PW, bits::RX_PW_WIDTH),
    FIELD(nRF24_MASK_RETR_ARD, bits::SETUP_RETR_ARD),
    FIELD(nRF24_MASK_RETR_ARC, bits::SETUP_RETR_ARC),
    FIELD(nRF24_MASK_RXFIFO, bits::FIFO_STATUS_RX_EMPTY | bits::FIFO_STATUS_RX_FULL),
    FIELD(nRF24_MASK_TXFIFO, bits::FIFO_STATUS_TX_EMPTY | bits::FIFO_STATUS_TX_FULL),
    FIELD(nRF24_MASK_PLOS_CNT, bits::OBSERVE_TX_PLOS_CNT),
    FIELD(nRF24_MASK_ARC_CNT, bits::OBSERVE_TX_ARC_CNT),
};

// Takes unsigned so that a uint8_t is widened first; streamed as it is, it would print as a
// character. There is no zero padding: 10 gives 0xA.
std::string hex(unsigned value) {
  std::ostringstream text;
  text << "0x" << std::hex << std::uppercase << value;
  return text.str();
}

// Works for Definition and Field rows alike, as both have firmware_name. The array is passed by
// reference to keep its size, which std::begin and std::end need.
template <typename Rows>
bool lists(const Rows& rows, std::string_view name) {
  return std::any_of(std::begin(rows), std::end(rows),
                     [&](const auto& row) { return row.firmware_name == name; });
}

TEST(RadioRegisterMap, EveryFirmwareRegisterAddressIsTheSimulatorsRegisterOfThatName) {
  for (const Definition& d : kFirmwareRegisters) {
    const auto row = std::find_if(radio::kRegisterMap.begin(), radio::kRegisterMap.end(),
                                  [&](const radio::RadioRegister& r) { return r.name == d.simulator_name; });
    // Has to be an ASSERT, since the next statement dereferences row. It ends the whole test, so
    // the rows after an unknown name are not compared in that run.
    ASSERT_NE(row, radio::kRegisterMap.end()) << "the simulator has no register " << d.simulator_name;
    EXPECT_EQ(d.firmware, row->address) << "nrf24.h has " << d.firmware_name << " = " << hex(d.firmware)
                                        << ", the simulator has " << row->name << " at " << hex(row->address);
  }
  // The reverse direction: a register the simulator has and the table above lacks would go
  // unnoticed in the first loop.
  for (const radio::RadioRegister& row : radio::kRegisterMap) {
    // Reserved addresses need no counterpart in the driver.
    if (row.kind == radio::RegisterKind::reserved) continue;
    const bool found = std::any_of(std::begin(kFirmwareRegisters), std::end(kFirmwareRegisters),
                                   [&](const Definition& d) { return d.simulator_name == row.name; });
    EXPECT_TRUE(found) << "no firmware address is held against the simulator's " << row.name;
  }
}

TEST(RadioRegisterMap, EveryFirmwareCommandByteIsTheSimulatorsCommandOfThatName) {
  for (const Definition& d : kFirmwareCommands) {
    const auto command =
        std::find_if(radio::kCommands.begin(), radio::kCommands.end(),
                     [&](const radio::RadioCommand& c) { return c.name == d.simulator_name; });
    ASSERT_NE(command, radio::kCommands.end()) << "the simulator has no command " << d.simulator_name;
    EXPECT_EQ(d.firmware, command->byte)
        << "nrf24.h has " << d.firmware_name << " = " << hex(d.firmware) << ", the simulator's "
        << command->name << " is " << hex(command->byte);
  }
  // Commands have no reserved kind to skip, so each one in the simulator needs at least one driver
  // row. ACTIVATE has two, which any_of accepts.
  for (const radio::RadioCommand& command : radio::kCommands) {
    const bool found = std::any_of(std::begin(kFirmwareCommands), std::end(kFirmwareCommands),
                                   [&](const Definition& d) { return d.simulator_name == command.name; });
    EXPECT_TRUE(found) << "no firmware command byte is held against the simulator's " << command.name;
  }
}

TEST(RadioRegisterMap, EveryFirmwareRegisterFieldIsTheSimulatorsField) {
  // EXPECT lets the loop go on after a mismatch, so one run reports each field that differs.
  for (const Field& f : kFirmwareFields) {
    EXPECT_EQ(f.firmware, f.simulator) << "nrf24.h has " << f.firmware_name << " = " << hex(f.firmware)
                                       << ", the simulator's field is " << hex(f.simulator);
  }
}

// A definition added to nrf24.h later must be added to the tables above.
TEST(RadioRegisterMap, EveryAddressCommandAndFieldOfNrf24hIsHeldAgainstTheSimulator) {
  // The header is read as text because a program cannot list its own macros. CORVANE_SOURCE_DIR
  // must be a string literal, as it is joined to the path at compile time.
  std::ifstream file(CORVANE_SOURCE_DIR "/Core/Inc/nrf24.h");
  std::ostringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  // A file that did not open also leaves the text empty; stopping here names the cause instead of
  // a puzzling count of 0.
  ASSERT_FALSE(header.empty()) << "cannot read nrf24.h";
  // Group 1 is the full name and group 2 the kind, so nRF24_MASK_CRC gives MASK. The match is
  // purely textual: a #define in a comment or an inactive #if branch counts too.
  const std::regex define(R"(#define\s+(nRF24_(REG|CMD|CONFIG|FEATURE|FLAG|MASK)_\w+))");
  unsigned definitions = 0;
  // The iterator refers to header and define without copying them, so both must be named objects
  // that outlive the loop.
  for (auto it = std::sregex_iterator(header.begin(), header.end(), define); it != std::sregex_iterator();
       ++it) {
    const std::string name = (*it)[1];
    const std::string kind = (*it)[2];
    ++definitions;
    // The four kinds other than REG and CMD share the field table.
    const bool held = kind == "REG"   ? lists(kFirmwareRegisters, name)
                      : kind == "CMD" ? lists(kFirmwareCommands, name)
                                      : lists(kFirmwareFields, name);
    EXPECT_TRUE(held) << name << " in nrf24.h is not held against the simulator's table";
  }
  // The loop shows that each definition has a row; the equal count then also catches a row entered
  // twice or one whose macro is not defined in nrf24.h. At present that is 26 + 13 + 22 = 61.
  EXPECT_EQ(definitions,
            std::size(kFirmwareRegisters) + std::size(kFirmwareCommands) + std::size(kFirmwareFields));
}

}  // namespace
}  // namespace corvane_test
