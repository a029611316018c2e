// The GDB server's packets answered in-process, on a board running the real image: the register
// table behind target.xml, `g` and `p`; memory reads as large as the advertised packet size; the
// packet table's longest-prefix rule; monitor commands as OpenOCD's behave; breakpoints, the
// client's halt, and a watchpoint that stops before the store it reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/sim/bench/gdb_session.hpp"
#include "corvane/sim/board/board.hpp"
#include "corvane/sim/board/corvane_board.hpp"

namespace corvane::sim {
namespace {

std::string hex_word(std::uint32_t value) {  // target (little-endian) byte order
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF,
                (value >> 16) & 0xFF, value >> 24);
  return text;
}

std::string hex_number(std::uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

class GdbPackets : public ::testing::Test {
 protected:
  GdbPackets() {
    board_.machine().load(CORVANE_IMAGE);
    board_.fit_radio();
  }
  Machine& machine() { return board_.machine(); }
  std::string reply(const std::string& packet) { return session_.handle(packet).text; }
  // An address by its symbol (C++ names as the image spells them).
  std::uint32_t symbol(const char* name) {
    const auto address = machine().image().symbol_address(name);
    EXPECT_TRUE(address) << name;
    return address.value_or(0) & ~1u;
  }
  std::uint32_t pc() { return static_cast<std::uint32_t>(machine().core_register(CoreRegister::pc)) & ~1u; }
  // Continues (or steps) until the board stops on its own.
  std::string run(bool step = false) {
    return session_.run(step, [] { return GdbSession::Between::go_on; }).reply;
  }

  Board board_{kCorvaneBoard};
  GdbSession session_{board_.machine()};
};

TEST_F(GdbPackets, TargetXmlGAndPComeFromOneRegisterTable) {
  std::string xml;
  for (std::string part; !part.starts_with("l");) {
    part = reply("qXfer:features:read:target.xml:" + hex_number(xml.size()) + ",200");
    ASSERT_TRUE(part.starts_with("m") || part.starts_with("l")) << part;
    xml += part.substr(1);
  }
  const std::string all = reply("g");
  std::size_t at = 0;
  for (std::size_t number = 0; number < core_registers().size(); ++number) {
    const CoreRegisterInfo& r = core_registers()[number];
    SCOPED_TRACE(std::string(r.name));
    EXPECT_NE(xml.find("<reg name=\"" + std::string(r.name) + "\" bitsize=\"" + std::to_string(r.bits) +
                       "\" regnum=\"" + std::to_string(number) + "\""),
              std::string::npos)
        << xml;
    const std::string one = reply("p" + hex_number(number));
    EXPECT_EQ(one.size(), r.bits / 4);
    EXPECT_EQ(all.substr(at, one.size()), one) << "`g` holds register " << number << " at its place";
    at += one.size();
  }
  EXPECT_EQ(at, all.size());
  // What G writes, g and the core read back.
  std::string changed = all;
  changed.replace(8, 8, hex_word(0x11223344));  // r1
  EXPECT_EQ(reply("G" + changed), "OK");
  EXPECT_EQ(machine().core_register(CoreRegister::r1), 0x11223344u);
  EXPECT_EQ(reply("g"), changed);
}

TEST_F(GdbPackets, MemoryReadsUpToTheAdvertisedPacketSizeAreAnswered) {
  const std::string supported = reply("qSupported:multiprocess+;xmlRegisters=arm");
  const std::size_t size_at = supported.find("PacketSize=");
  ASSERT_NE(size_at, std::string::npos) << supported;
  const std::size_t packet_size = std::stoul(supported.substr(size_at + 11), nullptr, 16);
  const std::uint32_t ram = machine().memory().sram1_base;
  const std::uint32_t ram_end = ram + machine().memory().sram1_size;
  struct Case {
    const char* name;
    std::uint32_t address;
    std::size_t length;
    std::size_t answered;  // bytes in the reply; 0: an error
  };
  const Case cases[] = {
      {"as much as a reply packet holds (GDB's own limit)", ram, packet_size / 2, packet_size / 2},
      {"one byte more is no request GDB makes", ram, packet_size / 2 + 1, 0},
      {"running past the end of RAM: the readable start", ram_end - 4, 8, 4},
      {"nothing readable", 0x3000'0000, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = reply("m" + hex_number(c.address) + "," + hex_number(c.length));
    if (c.answered == 0) {
      EXPECT_TRUE(text.starts_with("E")) << text;
      continue;
    }
    ASSERT_EQ(text.size(), 2 * c.answered) << text.substr(0, 40);
    std::vector<std::uint8_t> expected(c.answered);
    ASSERT_TRUE(machine().debug_read(c.address, expected.data(), static_cast<std::uint32_t>(c.answered)));
    std::string expected_text;
    for (const std::uint8_t byte : expected) expected_text += hex_word(byte).substr(0, 2);
    EXPECT_EQ(text, expected_text);
  }
}

TEST_F(GdbPackets, APacketGoesToTheRowWithTheLongestMatchingPrefix) {
  struct Case {
    std::string packet;
    std::string reply;
  };
  const Case cases[] = {
      {"qC", "QC1"},           // an exact row
      {"qCRC:8000000,4", ""},  // not the qC row: not supported
      {"qAttached", "1"},
      {"qXfer:features:read:other.xml:0,100", "E14"},  // an annex there is none of
      {"vCont?", "vCont;c;C;s;S"},
      {"vContinue", ""},
      {"Z9,8000000,2", ""},  // a kind of point there is none of
      {"Z0", "E01"},
  };
  for (const Case& c : cases) EXPECT_EQ(reply(c.packet), c.reply) << c.packet;
}

TEST_F(GdbPackets, MonitorCommandsDoWhatOpenOcdsDo) {
  const std::uint32_t listen = symbol("_Z20Continuous_RX_Listeni");
  ASSERT_EQ(reply("Z0," + hex_number(listen) + ",2"), "OK");
  ASSERT_EQ(run(), "S05");
  ASSERT_EQ(pc(), listen);
  ASSERT_EQ(reply("z0," + hex_number(listen) + ",2"), "OK");
  const std::uint32_t reset_vector = machine().read_word(machine().memory().flash_base + 4) & ~1u;
  const auto monitor = [&](const std::string& command) {
    std::string hex;
    for (const char c : command) hex += hex_word(static_cast<unsigned char>(c)).substr(0, 2);
    return session_.handle("qRcmd," + hex);
  };
  struct Case {
    const char* command;
    const char* says;
    bool running_after;
  };
  const Case cases[] = {
      {"reset halt", "target halted", false},
      {"reset init", "target halted", false},
      {"reset run", "", true},
      {"halt", "target halted", false},
      {"reset", "", true},
      {"halt", "target halted", false},
      {"frobnicate", "unknown monitor command: frobnicate", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const SimTime before = machine().now();
    const GdbSession::Reply answer = monitor(c.command);
    EXPECT_EQ(answer.text, "OK");
    EXPECT_NE(answer.console.find(c.says), std::string::npos) << answer.console;
    EXPECT_EQ(session_.free_running(), c.running_after);
    if (std::string(c.command).starts_with("reset")) {
      EXPECT_EQ(pc(), reset_vector) << "reset at the vector";
    }
    // A running board goes on between packets; a halted one does not move.
    session_.run_free_slice();
    EXPECT_EQ(machine().now() > before, c.running_after);
  }
  EXPECT_EQ(reply("?"), "S02") << "halted on request";
  EXPECT_NE(monitor("help").console.find("monitor reset run"), std::string::npos);
}

TEST_F(GdbPackets, TheClientsInterruptHaltsARunningBoard) {
  int slices = 0;
  const GdbSession::Stop stop = session_.run(
      false, [&] { return ++slices < 3 ? GdbSession::Between::go_on : GdbSession::Between::halt; });
  EXPECT_EQ(stop.reply, "S02");
  EXPECT_EQ(reply("?"), "S02");
  EXPECT_GT(machine().now(), 0u);
}

TEST_F(GdbPackets, AWatchpointStopsBeforeTheStoreSoGdbsStepShowsTheNewValue) {
  // The start-up zeroes .bss with a post-indexed store (`str r3, [r2], #4`): the stop must leave
  // it unexecuted, its base register as before, or stepping over it would skip a word.
  const std::uint32_t bss = symbol("_sbss"), bss_end = symbol("_ebss");
  const std::uint32_t store = symbol("zero_bss_word");
  ASSERT_EQ(reply("Z2," + hex_number(bss) + ",4"), "OK");
  EXPECT_EQ(run(), "T05watch:" + hex_number(bss) + ";");
  EXPECT_EQ(pc(), store) << "stopped at the store itself";
  EXPECT_EQ(machine().core_register(CoreRegister::r2), bss) << "its base register not yet moved on";
  // GDB takes the watchpoint out, steps over the store, and shows the new value.
  ASSERT_EQ(reply("z2," + hex_number(bss) + ",4"), "OK");
  EXPECT_EQ(run(true), "S05");
  EXPECT_EQ(pc(), store + 4);
  EXPECT_EQ(machine().read_word(bss), 0u);
  EXPECT_EQ(machine().core_register(CoreRegister::r2), bss + 4);
  // On to main: every word of .bss zeroed once, none skipped.
  const std::uint32_t main_at = symbol("main");
  ASSERT_EQ(reply("Z0," + hex_number(main_at) + ",2"), "OK");
  EXPECT_EQ(run(), "S05");
  EXPECT_EQ(pc(), main_at);
  for (std::uint32_t word = bss; word < bss_end; word += 4) EXPECT_EQ(machine().read_word(word), 0u) << word;
}

}  // namespace
}  // namespace corvane::sim
