// Console on USART2 (PA2 transmit, PA3 receive, never read): 115200 bit/s, 8N1, no flow control.
// After USART2_Init the port is enabled and the output primitives below may be used; each busy-waits on
// the transmit data register, one byte at a time, and returns once its last byte is in that register.
#ifndef CORVANE_USART_H
#define CORVANE_USART_H

#include <stdint.h>

// Upper-case hexadecimal digits, indexed by a nibble value
#define HEX_CHARS "0123456789ABCDEF"

void USART2_Init(void);
void UART_SendChar(char b);
void UART_SendStr(const char* string);
void UART_SendBufHex(const uint8_t* buf, uint16_t bufsize);
void UART_SendInt(uint32_t num);

#endif  // CORVANE_USART_H
