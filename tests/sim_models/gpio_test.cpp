// GPIO ports: reset state, output data writes, and the pin levels other models and the board see.
#include <gtest/gtest.h>

#include <utility>

#include "board_fixture.hpp"

namespace corvane::sim::testing {
namespace {

class GpioTest : public BoardFixture {
 protected:
  GpioTest() { enable_clocks(Rcc::kAhb2enrGpioa | Rcc::kAhb2enrGpiob | Rcc::kAhb2enrGpioc, 0, 0); }

  // Mode, output type and pull of one pin of port A.
  void configure_pa(unsigned pin, unsigned mode, unsigned open_drain, unsigned pull) {
    modify(kGpioa + GpioPort::kModer, 3u << (2 * pin), mode << (2 * pin));
    modify(kGpioa + GpioPort::kOtyper, 1u << pin, open_drain << pin);
    modify(kGpioa + GpioPort::kPupdr, 3u << (2 * pin), pull << (2 * pin));
  }
};

constexpr auto kInput = static_cast<unsigned>(GpioPort::Mode::input);
constexpr auto kOutput = static_cast<unsigned>(GpioPort::Mode::output);
constexpr auto kAlternate = static_cast<unsigned>(GpioPort::Mode::alternate);
constexpr auto kAnalog = static_cast<unsigned>(GpioPort::Mode::analog);
constexpr unsigned kNoPull = GpioPort::kNoPull, kPullUp = GpioPort::kPullUp, kPullDown = GpioPort::kPullDown;

TEST_F(GpioTest, RegistersStartAtTheirResetValues) {
  struct Case {
    char port;
    std::uint32_t base;
    std::uint32_t moder, ospeedr, pupdr, idr;
  };
  // The debug pins PA13-15 and PB3-4 start in alternate function with their pulls; the rest analog.
  const Case cases[] = {
      {'A', kGpioa, 0xABFF'FFFF, 0x0C00'0000, 0x6400'0000, 0xA000},  // PA13, PA15 pulled up
      {'B', kGpiob, 0xFFFF'FEBF, 0x0000'0000, 0x0000'0100, 0x0010},  // PB4 pulled up
      {'C', kGpioc, 0xFFFF'FFFF, 0x0000'0000, 0x0000'0000, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("GPIO") + c.port);
    EXPECT_EQ(read(c.base + GpioPort::kModer), c.moder);
    EXPECT_EQ(read(c.base + GpioPort::kOtyper), 0u);
    EXPECT_EQ(read(c.base + GpioPort::kOspeedr), c.ospeedr);
    EXPECT_EQ(read(c.base + GpioPort::kPupdr), c.pupdr);
    EXPECT_EQ(read(c.base + GpioPort::kIdr), c.idr);
    EXPECT_EQ(read(c.base + GpioPort::kOdr), 0u);
    EXPECT_EQ(read(c.base + GpioPort::kAfrl), 0u);
    EXPECT_EQ(read(c.base + GpioPort::kAfrh), 0u);
    EXPECT_EQ(read(c.base + GpioPort::kLckr), 0u);
  }
}

TEST_F(GpioTest, OutputDataWrites) {
  struct Case {
    const char* name;
    std::uint32_t odr_before;
    std::uint32_t offset;
    std::uint32_t value;
    unsigned size;
    std::uint32_t odr_after;
  };
  const Case cases[] = {
      {"BSRR sets", 0x0000, GpioPort::kBsrr, 0x0000'0110, 4, 0x0110},
      {"BSRR resets", 0xFFFF, GpioPort::kBsrr, 0x0110'0000, 4, 0xFEEF},
      {"BSRR set wins over reset of the same pin", 0x0000, GpioPort::kBsrr, 0x0010'0010, 4, 0x0010},
      {"BSRR set and reset of different pins", 0x0001, GpioPort::kBsrr, 0x0001'0002, 4, 0x0002},
      {"BSRR upper halfword resets", 0x00FF, GpioPort::kBsrr + 2, 0x000F, 2, 0x00F0},
      {"BSRR lower halfword sets", 0x0000, GpioPort::kBsrr, 0x8000, 2, 0x8000},
      {"BRR resets", 0x0110, GpioPort::kBrr, 0x0010, 4, 0x0100},
      {"BRR ignores the upper half", 0x0110, GpioPort::kBrr, 0xFFFF'0000, 4, 0x0110},
      {"ODR byte write keeps the other byte", 0x1234, GpioPort::kOdr + 1, 0xAB, 1, 0xAB34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(kGpioa + GpioPort::kOdr, c.odr_before);
    write(kGpioa + c.offset, c.value, c.size);
    EXPECT_EQ(read(kGpioa + GpioPort::kOdr), c.odr_after);
  }
  EXPECT_EQ(warnings(), 0u) << log_text();
  EXPECT_EQ(not_modelled(), 0u) << log_text();
}

TEST_F(GpioTest, PinLevelFollowsModeOutputPullAndExternalDrive) {
  struct Case {
    const char* name;
    unsigned mode, open_drain, pull;
    bool odr;
    int external;  // -1: nothing on the board drives the pin
    bool level;
    bool idr;
  };
  const Case cases[] = {
      {"push-pull output high", kOutput, 0, kNoPull, true, -1, true, true},
      {"push-pull output low beats an external high", kOutput, 0, kNoPull, false, 1, false, false},
      {"open-drain output low", kOutput, 1, kPullUp, false, -1, false, false},
      {"open-drain released, pulled up", kOutput, 1, kPullUp, true, -1, true, true},
      {"open-drain released, driven low outside", kOutput, 1, kPullUp, true, 0, false, false},
      {"input with pull-up", kInput, 0, kPullUp, false, -1, true, true},
      {"input with pull-down", kInput, 0, kPullDown, true, -1, false, false},
      {"floating input reads low", kInput, 0, kNoPull, true, -1, false, false},
      {"external high beats the pull-down", kInput, 0, kPullDown, false, 1, true, true},
      {"external low beats the pull-up", kInput, 0, kPullUp, false, 0, false, false},
      {"alternate function is released", kAlternate, 0, kPullUp, false, -1, true, true},
      {"analog: pulls off", kAnalog, 0, kPullUp, false, -1, false, false},
      {"analog: the wire is high, the input buffer reads 0", kAnalog, 0, kNoPull, false, 1, true, false},
  };
  constexpr unsigned kPin = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpioPort& port = mcu.gpio('A');
    if (c.external < 0) {
      port.release_input(kPin);
    } else {
      port.set_input_level(kPin, c.external == 1);
    }
    write(kGpioa + GpioPort::kBsrr, c.odr ? 1u << kPin : 1u << (kPin + 16));
    configure_pa(kPin, c.mode, c.open_drain, c.pull);
    EXPECT_EQ(port.pin_level(kPin), c.level);
    EXPECT_EQ((read(kGpioa + GpioPort::kIdr) >> kPin) & 1u, c.idr ? 1u : 0u);
  }
}

TEST_F(GpioTest, ListenersHearEveryChangeAndOnlyChanges) {
  std::vector<std::pair<unsigned, bool>> heard;
  mcu.gpio('A').add_listener([&](unsigned pin, bool level) { heard.emplace_back(pin, level); });
  struct Step {
    const char* action;
    std::uint32_t offset, value;
    std::vector<std::pair<unsigned, bool>> expected;
  };
  const std::vector<Step> steps = {
      {"ODR low before the pin is an output: no change", GpioPort::kBrr, 1u << 4, {}},
      {"PA4 becomes an output at low: the floating analog line was low already",
       GpioPort::kModer,
       0xABFF'FDFF,
       {}},
      {"PA4 set", GpioPort::kBsrr, 1u << 4, {{4, true}}},
      {"PA4 set again", GpioPort::kBsrr, 1u << 4, {}},
      {"PA4 reset through ODR", GpioPort::kOdr, 0, {{4, false}}},
      {"PA4 reset again through BRR", GpioPort::kBrr, 1u << 4, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    heard.clear();
    write(kGpioa + s.offset, s.value);
    EXPECT_EQ(heard, s.expected);
  }

  // A drive from the board is heard on an input, not on an output that holds the line.
  heard.clear();
  mcu.gpio('A').set_input_level(4, true);
  EXPECT_TRUE(heard.empty());
  modify(kGpioa + GpioPort::kModer, 3u << 8, 0);  // PA4 input
  EXPECT_EQ(heard, (std::vector<std::pair<unsigned, bool>>{{4, true}}));
  heard.clear();
  mcu.gpio('A').set_input_level(4, true);
  EXPECT_TRUE(heard.empty()) << "the same level again is no change";
  mcu.gpio('A').release_input(4);
  EXPECT_EQ(heard, (std::vector<std::pair<unsigned, bool>>{{4, false}}));
}

TEST_F(GpioTest, LockedPinKeepsItsConfigurationUntilReset) {
  constexpr std::uint32_t kPa4 = 1u << 4;
  for (std::uint32_t value : {GpioPort::kLckrKey | kPa4, kPa4, GpioPort::kLckrKey | kPa4})
    write(kGpioa + GpioPort::kLckr, value);
  EXPECT_EQ(read(kGpioa + GpioPort::kLckr), GpioPort::kLckrKey | kPa4) << "LCKK set after the key sequence";
  const std::uint32_t moder = read(kGpioa + GpioPort::kModer);
  write(kGpioa + GpioPort::kModer, 0);
  EXPECT_EQ(read(kGpioa + GpioPort::kModer), moder & (3u << 8)) << "only PA4 keeps its mode";
  EXPECT_NE(log_text().find("GPIOA.MODER: write to the configuration of a locked pin"), std::string::npos)
      << log_text();
  mcu.reset();
  enable_clocks(Rcc::kAhb2enrGpioa, 0, 0);
  EXPECT_EQ(read(kGpioa + GpioPort::kLckr), 0u);
  write(kGpioa + GpioPort::kModer, 0);
  EXPECT_EQ(read(kGpioa + GpioPort::kModer), 0u) << "unlocked after reset";
}

}  // namespace
}  // namespace corvane::sim::testing
