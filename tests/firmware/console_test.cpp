// The USART2 console: port set-up and the text, decimal and hexadecimal output primitives, as the bytes
// written to the transmit data register.
#include <array>

#include "firmware_test.h"
#include "usart.h"

namespace corvane_test {
namespace {

class Console : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    recorder().usart.enabled = true;  // as after USART2_Init
  }
};

TEST_F(Console, InitClocksThePortAndPinsAndSetsUp115200EightNOne) {
  recorder().usart.enabled = false;
  USART2_Init();
  EXPECT_EQ(
      recorder().log,
      (std::vector<std::string>{
          "LL_APB1_GRP1_EnableClock 0x00020000",
          "LL_AHB2_GRP1_EnableClock 0x00000001",
          "LL_GPIO_Init GPIOA pins 0x000C mode 2 speed 3 output 0 pull 0 af 7",
          "LL_USART_Init USART2 baud 115200 data 0 stop 0 parity 0 direction 0x0C flow 0 oversampling 0",
          "LL_USART_ConfigAsyncMode USART2",
          "LL_USART_Enable USART2",
      }));
}

TEST_F(Console, SendIntPrintsDecimalDigitsMostSignificantFirst) {
  struct Case {
    uint32_t num;
    std::string expected;
  };
  const Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {255, "255"}, {4294967295u, "4294967295"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    recorder().console.clear();
    UART_SendInt(c.num);
    EXPECT_EQ(recorder().console, c.expected);
  }
}

TEST_F(Console, SendBufHexPrintsTwoUpperCaseDigitsPerByte) {
  struct Case {
    const char* name;
    Bytes buf;
    uint16_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"three bytes", {0x00, 0x0A, 0xFF}, 3, "000AFF"},
      {"upper case", {0x5C}, 1, "5C"},
      {"count 0 sends nothing", {0x12}, 0, ""},
      {"only count bytes are printed", {0xAB, 0xCD, 0xEF}, 2, "ABCD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().console.clear();
    UART_SendBufHex(c.buf.data(), c.count);
    EXPECT_EQ(recorder().console, c.expected);
  }
}

TEST_F(Console, SendStrSendsTheBytesUnchangedWithoutTheTerminatingZero) {
  struct Case {
    const char* name;
    const char* text;
    std::string expected;
  };
  const Case cases[] = {
      {"empty text", "", ""},
      {"idle line: 18 bytes, line feed alone", "Wait for message \n", std::string("Wait for message \x0A")},
      {"c cedilla is its two UTF-8 bytes", "reçu", std::string("re\xC3\xA7u")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().console.clear();
    UART_SendStr(c.text);
    EXPECT_EQ(recorder().console, c.expected);
  }
  recorder().console.clear();
  UART_SendStr("Wait for message \n");
  EXPECT_EQ(recorder().console.size(), 18u);
}

TEST_F(Console, SendCharWaitsForTheTransmitRegisterBeforeEachByte) {
  // The double reports a byte written before TXE was seen; TearDown fails on it.
  UART_SendChar('A');
  UART_SendChar('B');
  EXPECT_EQ(recorder().console, "AB");
}

}  // namespace
}  // namespace corvane_test
