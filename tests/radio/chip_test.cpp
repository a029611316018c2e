// The nRF24L01+ model driven over SPI, CE and the air, as the firmware and a transmitter see it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radio_fixture.hpp"

namespace corvane::sim::radio::testing {
namespace {

using Chip = RadioFixture;

TEST_F(Chip, RegistersReadTheirResetValuesAfterPowerOn) {
  struct Case {
    std::uint8_t command;
    Bytes expected;  // bytes after the command byte
  };
  const Case cases[] = {
      {reg::CONFIG, {0x08}},
      {reg::EN_AA, {0x3F}},
      {reg::EN_RXADDR, {0x03}},
      {reg::SETUP_AW, {0x03}},
      {reg::SETUP_RETR, {0x03}},
      {reg::RF_CH, {0x02}},
      {reg::RF_SETUP, {0x0E}},
      {reg::STATUS, {0x0E}},
      {reg::OBSERVE_TX, {0x00}},
      {reg::RPD, {0x00}},
      {reg::RX_ADDR_P0, {0xE7, 0xE7, 0xE7, 0xE7, 0xE7}},
      {reg::RX_ADDR_P1, {0xC2, 0xC2, 0xC2, 0xC2, 0xC2}},
      {reg::RX_ADDR_P2, {0xC3}},
      {reg::RX_ADDR_P3, {0xC4}},
      {reg::RX_ADDR_P4, {0xC5}},
      {reg::RX_ADDR_P5, {0xC6}},
      {reg::TX_ADDR, {0xE7, 0xE7, 0xE7, 0xE7, 0xE7}},
      {reg::RX_PW_P0, {0x00}},
      {reg::RX_PW_P1, {0x00}},
      {reg::RX_PW_P2, {0x00}},
      {reg::RX_PW_P3, {0x00}},
      {reg::RX_PW_P4, {0x00}},
      {reg::RX_PW_P5, {0x00}},
      {reg::FIFO_STATUS, {0x11}},
      {reg::DYNPD, {0x00}},
      {reg::FEATURE, {0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Nrf24l01p::register_name(c.command)));
    Bytes mosi(c.expected.size() + 1, 0xFF);
    mosi[0] = c.command;
    const Bytes miso = transact(mosi);
    EXPECT_EQ(Bytes(miso.begin() + 1, miso.end()), c.expected);
  }
  EXPECT_TRUE(chip.irq_level());
  EXPECT_EQ(chip.mode(), Nrf24l01p::Mode::power_down);
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

// Every writable register written with the opposite of its reset value, a packet in the RX FIFO
// and a payload in the TX FIFO, then reset: the chip reads as one never touched.
TEST_F(Chip, ResetBringsBackEveryRegisterAfterEachWasWritten) {
  listen_like_the_firmware();
  send(packet_to(kPipe1));
  transact({cmd::W_TX_PAYLOAD, 1, 2, 3});
  for (const RadioRegister& row : kRegisterMap) {
    if (row.writable == 0) continue;
    const std::size_t bytes = row.kind == RegisterKind::address ? 5 : 1;
    Bytes write(bytes + 1, static_cast<std::uint8_t>(~row.reset));
    write[0] = w_register(row.address);
    transact(write);
  }
  chip.reset();
  const Nrf24l01p fresh{scheduler, diagnostics};
  for (const RadioRegister& row : kRegisterMap)
    EXPECT_EQ(chip.register_value(row.address), fresh.register_value(row.address)) << row.name;
  for (unsigned pipe = 0; pipe < 6; ++pipe)
    EXPECT_EQ(chip.address_of_pipe(pipe), fresh.address_of_pipe(pipe)) << "pipe " << pipe;
  EXPECT_EQ(chip.tx_address(), fresh.tx_address());
  EXPECT_TRUE(chip.rx_fifo().empty());
  EXPECT_EQ(chip.tx_fifo_size(), 0u);
  EXPECT_EQ(chip.mode(), Nrf24l01p::Mode::power_down);
  EXPECT_TRUE(chip.irq_level());
}

TEST_F(Chip, ShiftsOutStatusDuringEveryCommandByte) {
  listen_like_the_firmware();
  send(packet_to(kPipe2));  // RX_DR set, pipe 2 on top: STATUS 0x44
  const std::uint8_t commands[] = {r_register(reg::CONFIG), r_register(reg::FIFO_STATUS),
                                   w_register(reg::RF_CH),  w_register(reg::STATUS),
                                   cmd::R_RX_PL_WID,        cmd::R_RX_PAYLOAD,
                                   cmd::W_TX_PAYLOAD,       cmd::FLUSH_TX,
                                   cmd::REUSE_TX_PL,        cmd::NOP};
  for (const std::uint8_t command : commands) {
    SCOPED_TRACE(command);
    chip.chip_select(true);
    EXPECT_EQ(chip.exchange(command), 0x44);
    chip.chip_select(false);
  }
}

TEST_F(Chip, WritesAndReadsRegistersWithTheirWritableBitsAndLowestByteFirst) {
  struct Case {
    const char* name;
    std::uint8_t aw_code;  // SETUP_AW
    Bytes write;           // the whole transaction
    Bytes read_command;    // the read transaction (command and filler bytes)
    Bytes expected;        // bytes read after the command byte
  };
  const Case cases[] = {
      {"channel 60", 3, {w_register(reg::RF_CH), 0x3C}, {r_register(reg::RF_CH), 0xFF}, {0x3C}},
      {"channel 200 loses the reserved bit 7",
       3,
       {w_register(reg::RF_CH), 0xC8},
       {r_register(reg::RF_CH), 0xFF},
       {0x48}},
      {"CONFIG bit 7 is reserved",
       3,
       {w_register(reg::CONFIG), 0xFF},
       {r_register(reg::CONFIG), 0xFF},
       {0x7F}},
      {"payload width keeps six bits",
       3,
       {w_register(reg::RX_PW_P2), 70},
       {r_register(reg::RX_PW_P2), 0xFF},
       {6}},
      {"RF_SETUP 250 kbit/s at -12 dBm",
       3,
       {w_register(reg::RF_SETUP), 0x22},
       {r_register(reg::RF_SETUP), 0xFF},
       {0x22}},
      {"five-byte pipe 0 address, lowest byte first",
       3,
       {w_register(reg::RX_ADDR_P0), 1, 2, 3, 4, 5},
       {r_register(reg::RX_ADDR_P0), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {1, 2, 3, 4, 5}},
      {"TX_ADDR echo test pattern",
       3,
       {w_register(reg::TX_ADDR), 0x6E, 0x52, 0x46, 0x32, 0x34},
       {r_register(reg::TX_ADDR), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {0x6E, 0x52, 0x46, 0x32, 0x34}},
      {"three-byte width reads three bytes",
       1,
       {w_register(reg::RX_ADDR_P1), 9, 8, 7},
       {r_register(reg::RX_ADDR_P1), 0xFF, 0xFF, 0xFF, 0xFF},
       {9, 8, 7, 0x00}},
      {"four-byte width",
       2,
       {w_register(reg::TX_ADDR), 1, 2, 3, 4},
       {r_register(reg::TX_ADDR), 0xFF, 0xFF, 0xFF, 0xFF},
       {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chip.reset();
    write_register(reg::SETUP_AW, c.aw_code);
    transact(c.write);
    const Bytes miso = transact(c.read_command);
    EXPECT_EQ(Bytes(miso.begin() + 1, miso.end()), c.expected);
  }
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST_F(Chip, PipesTwoToFiveTakeTheirUpperAddressBytesFromPipeOne) {
  transact({w_register(reg::RX_ADDR_P1), 0x11, 0x22, 0x33, 0x44, 0x55});  // 0x5544332211
  write_register(reg::RX_ADDR_P3, 0x99);                                  // low byte
  EXPECT_EQ(chip.address_of_pipe(1), 0x5544332211u);
  EXPECT_EQ(chip.address_of_pipe(2), 0x55443322C3u);
  EXPECT_EQ(chip.address_of_pipe(3), 0x5544332299u);
  EXPECT_EQ(chip.address_of_pipe(0), kPipe0);

  listen_like_the_firmware();
  send(packet_to(0x5544332299));
  ASSERT_EQ(chip.rx_fifo().size(), 1u);
  EXPECT_EQ(chip.rx_fifo().front().pipe, 3u);
}

TEST_F(Chip, HearsTheResetAddressOfEveryPipe) {
  listen_like_the_firmware();
  const std::uint64_t addresses[] = {kPipe0, kPipe1, kPipe2, kPipe3, kPipe4, kPipe5};
  for (unsigned pipe = 0; pipe < 6; ++pipe) {
    SCOPED_TRACE(pipe);
    EXPECT_TRUE(send(packet_to(addresses[pipe])));
    EXPECT_EQ((read_register(reg::STATUS) >> 1) & 7, pipe);
    read_payload(32);
  }
  EXPECT_EQ(read_register(reg::FIFO_STATUS), 0x11);
}

TEST_F(Chip, SharesOneThreeDeepFifoAcrossPipesInArrivalOrder) {
  listen_like_the_firmware();
  Bytes first(32, 0x03), second(32, 0x00), third(32, 0x05);
  send(packet_to(kPipe3, first));
  EXPECT_EQ(read_register(reg::FIFO_STATUS), 0x10);
  send(packet_to(kPipe0, second));
  send(packet_to(kPipe5, third));
  EXPECT_EQ(read_register(reg::FIFO_STATUS), 0x12);

  struct Step {
    unsigned pipe_on_top;
    Bytes payload;
    std::uint8_t fifo_status_after;
  };
  const Step steps[] = {{3, first, 0x10}, {0, second, 0x10}, {5, third, 0x11}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.pipe_on_top);
    EXPECT_EQ((read_register(reg::STATUS) >> 1) & 7, step.pipe_on_top);
    EXPECT_EQ(transact({cmd::R_RX_PL_WID, 0xFF})[1], 32) << "R_RX_PL_WID";
    EXPECT_EQ(read_payload(32), step.payload);
    EXPECT_EQ(read_register(reg::FIFO_STATUS), step.fifo_status_after);
  }
  EXPECT_EQ(read_register(reg::STATUS), 0x4E) << "empty FIFO: RX_P_NO 7, RX_DR still set";
}

TEST_F(Chip, FullFifoDropsThePacketAndSendsNoAcknowledgement) {
  listen_like_the_firmware();
  EXPECT_TRUE(send(packet_to(kPipe1, Bytes(32, 1))));
  EXPECT_TRUE(send(packet_to(kPipe1, Bytes(32, 2))));
  EXPECT_TRUE(send(packet_to(kPipe1, Bytes(32, 3))));
  EXPECT_FALSE(send(packet_to(kPipe2, Bytes(32, 4))));
  ASSERT_EQ(chip.rx_fifo().size(), 3u);
  EXPECT_EQ(chip.rx_fifo().back().payload, Bytes(32, 3));

  transact({cmd::FLUSH_RX});  // frees the FIFO: the next packet is stored again
  EXPECT_TRUE(send(packet_to(kPipe2, Bytes(32, 4))));
  EXPECT_EQ(chip.rx_fifo().size(), 1u);
}

TEST_F(Chip, HearsOnlyMatchingPacketsWhileListening) {
  struct Case {
    const char* name;
    void (*set_up)(RadioFixture&);  // after listen_like_the_firmware
    void (*change_packet)(AirPacket&);
  };
  const auto nothing = [](RadioFixture&) {};
  const auto same = [](AirPacket&) {};
  const Case cases[] = {
      {"powered down", [](RadioFixture& f) { f.write_register(reg::CONFIG, 0x09); }, same},
      {"CE low", [](RadioFixture& f) { f.chip.set_ce(false); }, same},
      {"before the 130 us RX settling",
       [](RadioFixture& f) {
         f.chip.set_ce(false);
         f.chip.set_ce(true);
         f.advance(100 * kMicrosecond);
       },
       same},
      {"before the 1.5 ms power-up",
       [](RadioFixture& f) {
         f.write_register(reg::CONFIG, 0x09);
         f.write_register(reg::CONFIG, 0x0B);
         f.advance(kMillisecond);
       },
       same},
      {"primary transmitter", [](RadioFixture& f) { f.write_register(reg::CONFIG, 0x0A); }, same},
      {"wrong channel", nothing, [](AirPacket& p) { p.channel = 61; }},
      {"wrong data rate", nothing, [](AirPacket& p) { p.rate = DataRate::mbps1; }},
      {"wrong address", nothing, [](AirPacket& p) { p.address = 0xE7E7E7E7E8; }},
      {"wrong address width", nothing,
       [](AirPacket& p) {
         p.address = 0xE7E7E7;
         p.address_bytes = 3;
       }},
      {"wrong CRC length", nothing, [](AirPacket& p) { p.crc_bytes = 2; }},
      {"pipe disabled", [](RadioFixture& f) { f.write_register(reg::EN_RXADDR, 0x3E); }, same},
      {"payload shorter than the pipe's static width", nothing, [](AirPacket& p) { p.payload.resize(16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chip.reset();
    chip.set_ce(false);
    listen_like_the_firmware();
    c.set_up(*this);
    AirPacket packet = packet_to(kPipe0);
    c.change_packet(packet);
    EXPECT_FALSE(send(packet));
    EXPECT_TRUE(chip.rx_fifo().empty());
    EXPECT_TRUE(chip.irq_level());
  }
}

TEST_F(Chip, HearsAPacketThatStartsRightAfterSettling) {
  listen_like_the_firmware();
  chip.set_ce(false);
  chip.set_ce(true);
  advance(kSettlingTime);
  EXPECT_TRUE(send(packet_to(kPipe0)));
}

TEST_F(Chip, HoldsIrqLowWhileAnUnmaskedFlagIsSet) {
  std::vector<bool> edges;
  chip.on_irq_change([&](bool level) { edges.push_back(level); });
  listen_like_the_firmware();

  send(packet_to(kPipe0));
  EXPECT_FALSE(chip.irq_level()) << "RX_DR set and unmasked";
  write_register(reg::STATUS, 0x20);  // clears TX_DS only
  EXPECT_FALSE(chip.irq_level());
  write_register(reg::STATUS, 0x70);  // write 1 to clear RX_DR
  EXPECT_TRUE(chip.irq_level());
  EXPECT_EQ(read_register(reg::STATUS), 0x00) << "RX_DR clear, pipe 0 still on top";

  write_register(reg::CONFIG, 0x4B);  // MASK_RX_DR
  send(packet_to(kPipe1));
  EXPECT_TRUE(chip.irq_level()) << "RX_DR is masked";
  EXPECT_EQ(read_register(reg::STATUS) & 0x40, 0x40);
  write_register(reg::CONFIG, 0x0B);  // unmasking a set flag pulls the line low
  EXPECT_FALSE(chip.irq_level());

  EXPECT_EQ(edges, (std::vector<bool>{false, true, false}));
}

TEST_F(Chip, FlushCommandsEmptyTheirFifo) {
  listen_like_the_firmware();
  send(packet_to(kPipe0));
  send(packet_to(kPipe1));
  transact({cmd::W_TX_PAYLOAD, 1, 2, 3});
  EXPECT_EQ(read_register(reg::FIFO_STATUS), 0x00) << "RX and TX FIFOs neither empty nor full";
  EXPECT_EQ(chip.tx_fifo_size(), 1u);

  transact({cmd::FLUSH_RX});
  EXPECT_EQ(read_register(reg::FIFO_STATUS), 0x01);
  EXPECT_EQ(read_register(reg::STATUS) & 0x0E, 0x0E);
  transact({cmd::FLUSH_TX});
  EXPECT_EQ(read_register(reg::FIFO_STATUS), 0x11);
}

TEST_F(Chip, ReportsDynamicPayloadWidthWithRRxPlWid) {
  write_register(reg::FEATURE, 0x04);  // EN_DPL
  write_register(reg::DYNPD, 0x01);    // pipe 0
  listen_like_the_firmware();
  EXPECT_TRUE(send(packet_to(kPipe0, Bytes{0xAB, 0xCD, 0xEF})));
  EXPECT_EQ(transact({cmd::R_RX_PL_WID, 0xFF})[1], 3);
  EXPECT_EQ(transact({cmd::R_RX_PAYLOAD, 0xFF, 0xFF, 0xFF}), (Bytes{0x40, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST_F(Chip, AcknowledgesOnlyOnPipesWithAutoAcknowledge) {
  write_register(reg::EN_AA, 0x3D);  // pipe 1 without auto-acknowledge
  listen_like_the_firmware();
  EXPECT_FALSE(send(packet_to(kPipe1)));
  EXPECT_EQ(chip.rx_fifo().size(), 1u) << "stored all the same";
  EXPECT_TRUE(send(packet_to(kPipe2)));
  EXPECT_EQ(diagnostics.warning_count(), 0u) << log.str();
}

TEST_F(Chip, AcknowledgesButDoesNotStoreARetransmittedCopy) {
  listen_like_the_firmware();
  AirPacket packet = packet_to(kPipe4);
  packet.packet_id = 2;
  EXPECT_TRUE(send(packet));
  EXPECT_TRUE(send(packet));
  EXPECT_EQ(chip.rx_fifo().size(), 1u);
  packet.packet_id = 3;
  EXPECT_TRUE(send(packet));
  EXPECT_EQ(chip.rx_fifo().size(), 2u);
}

TEST_F(Chip, WarnsAboutFirmwareMisuse) {
  struct Case {
    const char* name;
    void (*act)(RadioFixture&);
    const char* warning;  // empty: no warning expected
  };
  const Case cases[] = {
      {"byte clocked with CSN high", [](RadioFixture& f) { f.chip.exchange(0xFF); }, "CSN is high"},
      {"configuration written while listening",
       [](RadioFixture& f) {
         f.listen_like_the_firmware();
         f.write_register(reg::RF_CH, 10);
       },
       "W_REGISTER RF_CH while listening"},
      {"configuration written during RX settling",
       [](RadioFixture& f) {
         f.listen_like_the_firmware();
         f.chip.set_ce(false);
         f.chip.set_ce(true);
         f.write_register(reg::EN_AA, 0);
       },
       "W_REGISTER EN_AA while listening"},
      {"unknown command",
       [](RadioFixture& f) {
         f.transact({0x70, 0x00});
       },
       "unknown SPI command 0x70"},
      {"address byte beyond the width",
       [](RadioFixture& f) {
         f.write_register(reg::SETUP_AW, 1);
         f.transact({w_register(reg::RX_ADDR_P0), 1, 2, 3, 4});
       },
       "beyond the 3-byte address width"},
      {"write to a read-only register", [](RadioFixture& f) { f.write_register(reg::FIFO_STATUS, 0); },
       "FIFO_STATUS, which is read-only"},
      {"flags cleared while listening is normal",
       [](RadioFixture& f) {
         f.listen_like_the_firmware();
         f.write_register(reg::STATUS, 0x70);
       },
       ""},
      {"configuration written in standby is normal",
       [](RadioFixture& f) {
         f.listen_like_the_firmware();
         f.chip.set_ce(false);
         f.write_register(reg::RF_CH, 10);
       },
       ""},
      {"RX requested before the oscillator has started",
       [](RadioFixture& f) {
         f.write_register(reg::CONFIG, 0x0B);  // PWR_UP and PRIM_RX
         f.advance(500 * kMicrosecond);
         f.chip.set_ce(true);
       },
       "0.500 ms after PWR_UP at"},
      {"CE raised while powered down",
       [](RadioFixture& f) {
         f.write_register(reg::CONFIG, 0x09);  // PRIM_RX without PWR_UP
         f.chip.set_ce(true);
       },
       "while powered down (PWR_UP clear)"},
      {"CE raised 2 ms after PWR_UP is normal", [](RadioFixture& f) { f.listen_like_the_firmware(); }, ""},
      {"ACTIVATE is harmless",
       [](RadioFixture& f) {
         f.transact({cmd::ACTIVATE, 0x73});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.str("");
    diagnostics.forget_sources();
    const unsigned before = diagnostics.warning_count();
    chip.reset();
    chip.set_ce(false);
    c.act(*this);
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(diagnostics.warning_count(), before) << log.str();
    } else {
      EXPECT_EQ(diagnostics.warning_count(), before + 1) << log.str();
      EXPECT_NE(log.str().find(c.warning), std::string::npos) << log.str();
    }
  }
}

TEST_F(Chip, TracesDecodedCommandsOnlyWhenTheRadioCategoryIsOn) {
  write_register(reg::RF_CH, 60);
  EXPECT_EQ(log.str(), "") << "radio tracing is off";

  diagnostics.enable(TraceCategory::radio);
  write_register(reg::CONFIG, 0x0B);
  read_register(reg::FIFO_STATUS);
  transact({cmd::FLUSH_RX});
  transact({w_register(reg::RX_ADDR_P0), 1, 2, 3, 4, 5});
  for (const char* expected :
       {"radio: chip: W_REGISTER CONFIG <- 0B (STATUS 0x0E)",
        "radio: chip: R_REGISTER FIFO_STATUS -> 11 (STATUS 0x0E)", "radio: chip: FLUSH_RX (STATUS 0x0E)",
        "radio: chip: W_REGISTER RX_ADDR_P0 <- 0102030405"}) {
    EXPECT_NE(log.str().find(expected), std::string::npos) << "missing \"" << expected << "\" in\n"
                                                           << log.str();
  }
}

TEST_F(Chip, DumpNamesEveryRegisterAndTheFifoContents) {
  listen_like_the_firmware();
  send(packet_to(kPipe2, Bytes(32, 0xAB)));
  std::ostringstream out;
  chip.dump(out);
  const std::string text = out.str();
  for (const char* expected :
       {"0x00 CONFIG       0x0B", "0x05 RF_CH        0x3C", "0x0A RX_ADDR_P0   0xE7E7E7E7E7",
        "0x0B RX_ADDR_P1   0xC2C2C2C2C2", "0x0C RX_ADDR_P2   0xC3", "0x17 FIFO_STATUS  0x10",
        "0x1D FEATURE      0x00", "RX FIFO: 1 of 3", "pipe 2, 32 bytes: ABABAB", "mode: RX"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << "missing \"" << expected << "\" in\n" << text;
  }
}

}  // namespace
}  // namespace corvane::sim::radio::testing
