// Reports: kinds counted apart, the first report of a source printed in full with PC and
// function, repeats only counted, and one closing line per kind for what was not printed.
#include "corvane/sim/diagnostics.hpp"

#include "corvane/sim/peripheral_model.hpp"
#include "corvane/sim/printable.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace corvane::sim {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class DiagnosticsTest : public ::testing::Test {
 protected:
  DiagnosticsTest() {
    diagnostics.set_pc_source([] { return 0x0800'046Au; });
    diagnostics.set_function_namer([](std::uint32_t) { return std::string("UART_SendChar"); });
  }
  std::ostringstream log;
  Diagnostics diagnostics{&log};
};

TEST_F(DiagnosticsTest, TheFirstReportOfASourceIsPrintedWithPcAndFunction) {
  diagnostics.misuse("USART2.TDR", "written while TXE is clear");
  EXPECT_NE(
      log.str().find("warning: USART2.TDR: written while TXE is clear (pc 0x0800046a, in UART_SendChar)"),
      std::string::npos)
      << log.str();
}

TEST_F(DiagnosticsTest, KindsAreCountedApartAndTaggedApart) {
  diagnostics.misuse("SPI1.DR", "read with the RX FIFO empty");
  diagnostics.not_modelled("SPI1.CR2", "SPI interrupts and DMA requests are not modelled");
  diagnostics.not_modelled("SPI1.CR1", "CRC calculation is not modelled");
  diagnostics.info("image", "no _end symbol");
  EXPECT_EQ(diagnostics.count(ReportKind::misuse), 1u);
  EXPECT_EQ(diagnostics.count(ReportKind::not_modelled), 2u);
  EXPECT_EQ(diagnostics.count(ReportKind::info), 1u);
  EXPECT_EQ(diagnostics.warning_count(), 1u) << "misuse only";
  EXPECT_EQ(diagnostics.not_modelled_count(), 2u);
  EXPECT_NE(log.str().find("warning: SPI1.DR"), std::string::npos);
  EXPECT_NE(log.str().find("not modelled: SPI1.CR1"), std::string::npos);
  EXPECT_NE(log.str().find("info: image"), std::string::npos);
}

TEST_F(DiagnosticsTest, RepeatsOfASourceAreCountedNotPrinted) {
  for (int i = 0; i < 100'000; ++i)
    diagnostics.misuse("USART2.TDR", "byte 0x" + std::to_string(i % 256) + " lost");
  EXPECT_EQ(occurrences(log.str(), "USART2.TDR"), 1u) << "the values differ, the source is the same";
  EXPECT_EQ(diagnostics.count(ReportKind::misuse), 100'000u);
  EXPECT_EQ(diagnostics.unprinted(ReportKind::misuse), 99'999u);
  diagnostics.summarize();
  EXPECT_NE(log.str().find("warning: 99999 more reports not shown (100000 in all from 1 sources)"),
            std::string::npos)
      << log.str();
}

TEST_F(DiagnosticsTest, TheSameTextFromAnotherSubjectIsAnotherSource) {
  for (const char* subject : {"GPIOA.LCKR", "GPIOB.LCKR", "GPIOA.LCKR"})
    diagnostics.misuse(subject, "locked");
  EXPECT_EQ(occurrences(log.str(), "LCKR: locked"), 2u) << log.str();
}

TEST_F(DiagnosticsTest, NewSourcesStopPrintingAfterTheCap) {
  // A loop that reads every offset of a peripheral gives a new subject each time.
  const unsigned total = Diagnostics::kPrintedSourcesPerKind + 10;
  for (unsigned i = 0; i < total; ++i) diagnostics.misuse("TIM2.+" + std::to_string(i), "no register");
  EXPECT_EQ(occurrences(log.str(), "no register"), Diagnostics::kPrintedSourcesPerKind);
  EXPECT_EQ(diagnostics.unprinted(ReportKind::misuse), 10u);
}

TEST_F(DiagnosticsTest, SummaryIsSilentWhenEverythingWasPrinted) {
  diagnostics.misuse("RCC.CR", "HSEON set");
  const std::string before = log.str();
  diagnostics.summarize();
  EXPECT_EQ(log.str(), before);
}

TEST_F(DiagnosticsTest, ForgettingSourcesPrintsThemAgainAndKeepsTheCounts) {
  diagnostics.misuse("RCC.CR", "HSEON set");
  diagnostics.forget_sources();
  diagnostics.misuse("RCC.CR", "HSEON set");
  EXPECT_EQ(occurrences(log.str(), "HSEON set"), 2u);
  EXPECT_EQ(diagnostics.count(ReportKind::misuse), 2u);
}

// A model whose one register complains on every write, with a message it counts the making of.
class NoisyModel final : public PeripheralModel {
 public:
  static constexpr RegisterInfo kRows[] = {{0x0, "DR", 0, 0xFFFF'FFFF, 0, 0, kOnWrite}};
  explicit NoisyModel(Diagnostics& diagnostics) : PeripheralModel("NOISY", kRows, diagnostics) {}
  unsigned messages_made = 0;

 protected:
  void write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t, unsigned) override {
    warn(reg, [&] {
      ++messages_made;
      return "written while busy: " + std::to_string(value) + " lost";
    });
  }
};

TEST_F(DiagnosticsTest, RepeatsOfAKnownSourceCostACounterNotAMessage) {
  // A guest loop hammering one register: the first report is made and printed, every repeat is
  // only counted (no subject, no message, no text made).
  NoisyModel model(diagnostics);
  constexpr unsigned kWrites = 10'000;
  for (unsigned i = 0; i < kWrites; ++i) model.write(0x0, i, 4);
  EXPECT_EQ(model.messages_made, 1u);
  EXPECT_EQ(diagnostics.count(ReportKind::misuse), kWrites);
  EXPECT_EQ(diagnostics.unprinted(ReportKind::misuse), kWrites - 1);
  EXPECT_EQ(occurrences(log.str(), "NOISY.DR: written while busy: 0 lost"), 1u) << log.str();
  // Forgotten sources speak again in full.
  diagnostics.forget_sources();
  model.write(0x0, 7, 4);
  EXPECT_EQ(model.messages_made, 2u);
  EXPECT_EQ(occurrences(log.str(), "NOISY.DR: written while busy: 7 lost"), 1u) << log.str();
}

TEST(PrintableName, ControlCharactersAreEscapedAndLongNamesCut) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a plain C++ name stays", "(anonymous namespace)::spi_exchange(unsigned char)",
       "(anonymous namespace)::spi_exchange(unsigned char)"},
      {"UTF-8 text stays",
       "r\xC3\xA9"
       "ception \xE2\x86\x92 ok",
       "r\xC3\xA9"
       "ception \xE2\x86\x92 ok"},
      {"clear screen and home", "main\x1b[2J\x1b[H", "main\\x1B[2J\\x1B[H"},
      {"window title", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
      {"a forged result line", "main\nexpect: 7 of 7 held", "main\\x0Aexpect: 7 of 7 held"},
      {"C1 control sequence introducer",
       "f\xC2\x9B"
       "2J",
       "f\\xC2\\x9B"
       "2J"},
      {"a lone C1 byte",
       "f\x9B"
       "2J",
       "f\\x9B"
       "2J"},
      {"a backslash cannot fake an escape", "a\\x1B", "a\\x5Cx1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printable_name(c.input), c.expected);
  }
  const std::string huge(1'000'000, 'f');
  const std::string shown = printable_name(huge);
  EXPECT_EQ(shown, std::string(kPrintableNameLimit, 'f') + "... (1000000 bytes)");
}
}  // namespace
}  // namespace corvane::sim
