// Reports: kinds counted apart, the first report of a source printed in full with PC and
// function, repeats only counted, and one closing line per kind for what was not printed.
#include "corvane/sim/diagnostics.hpp"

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

}  // namespace
}  // namespace corvane::sim
