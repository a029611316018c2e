// USART set-up: frame format, direction, flow control and the baud-rate divisor from the live kernel clock.
// The definition of LL_USART_Init is in the header; this unit emits it as the exported function of the
// delivered object file.
#define CORVANE_LL_USART_DEFINE
#include "stm32l4xx_ll_usart.h"
