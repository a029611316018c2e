// USART2 console: port set-up on PA2/PA3 and the polled text, decimal and hexadecimal output primitives.
// Bytes go out unchanged: no line-end translation, UTF-8 text leaves as its bytes.
#include "usart.h"

#include "stm32l4xx_ll_bus.h"
#include "stm32l4xx_ll_gpio.h"
#include "stm32l4xx_ll_usart.h"

// Console line rate in bit/s
static const uint32_t USART2_BAUDRATE = 115200U;

void USART2_Init(void) {
  LL_USART_InitTypeDef USART_InitStruct = {};
  LL_GPIO_InitTypeDef GPIO_InitStruct = {};

  LL_APB1_GRP1_EnableClock(LL_APB1_GRP1_PERIPH_USART2);
  LL_AHB2_GRP1_EnableClock(LL_AHB2_GRP1_PERIPH_GPIOA);

  // Alternate function 7 connects PA2 to USART2_TX and PA3 to USART2_RX.
  GPIO_InitStruct.Pin = LL_GPIO_PIN_2 | LL_GPIO_PIN_3;
  GPIO_InitStruct.Mode = LL_GPIO_MODE_ALTERNATE;
  GPIO_InitStruct.Speed = LL_GPIO_SPEED_FREQ_VERY_HIGH;
  GPIO_InitStruct.OutputType = LL_GPIO_OUTPUT_PUSHPULL;
  GPIO_InitStruct.Pull = LL_GPIO_PULL_NO;
  GPIO_InitStruct.Alternate = LL_GPIO_AF_7;
  (void)LL_GPIO_Init(GPIOA, &GPIO_InitStruct);

  // The baud-rate divisor is computed from the kernel clock in force now, so this runs after the switch
  // to 80 MHz. The port is still disabled from reset, which LL_USART_Init requires.
  USART_InitStruct.BaudRate = USART2_BAUDRATE;
  USART_InitStruct.DataWidth = LL_USART_DATAWIDTH_8B;
  USART_InitStruct.StopBits = LL_USART_STOPBITS_1;
  USART_InitStruct.Parity = LL_USART_PARITY_NONE;
  USART_InitStruct.TransferDirection = LL_USART_DIRECTION_TX_RX;
  USART_InitStruct.HardwareFlowControl = LL_USART_HWCONTROL_NONE;
  USART_InitStruct.OverSampling = LL_USART_OVERSAMPLING_16;
  (void)LL_USART_Init(USART2, &USART_InitStruct);

  LL_USART_ConfigAsyncMode(USART2);
  LL_USART_Enable(USART2);
}

void UART_SendChar(char b) {
  // Wait until the transmit data register can take the next byte; the previous frame may still be
  // shifting out.
  while (LL_USART_IsActiveFlag_TXE(USART2) == 0U) {
  }
  LL_USART_TransmitData8(USART2, static_cast<uint8_t>(b));
}

void UART_SendStr(const char* string) {
  while (*string != '\0') {
    UART_SendChar(*string);
    string++;
  }
}

void UART_SendBufHex(const uint8_t* buf, uint16_t bufsize) {
  for (uint16_t i = 0U; i < bufsize; i++) {
    const uint8_t ch = buf[i];
    UART_SendChar(HEX_CHARS[ch >> 4]);
    UART_SendChar(HEX_CHARS[ch & 0x0FU]);
  }
}

void UART_SendInt(uint32_t num) {
  // Ten digits hold the largest 32-bit value; they are produced least significant first.
  char str[10];
  int i = 0;
  do {
    str[i] = static_cast<char>('0' + (num % 10U));
    i++;
    num /= 10U;
  } while (num != 0U);

  for (i = i - 1; i >= 0; i--) {
    UART_SendChar(str[i]);
  }
}
