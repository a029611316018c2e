// STM32L476 device description: interrupt numbers, memory map, the register blocks the firmware uses
// (RM0351) and the Cortex-M4 core blocks SysTick, NVIC and SCB (ARMv7-M), with the few core helpers
// the firmware calls.
//
// Host test seam: built with CORVANE_HOST_REGISTERS defined, every instance macro names a plain object
// `host_<INSTANCE>` instead of the peripheral address, so the computing functions of the platform layer
// can run in host tests on ordinary memory. The test provides those objects.
#ifndef CORVANE_STM32L4XX_H
#define CORVANE_STM32L4XX_H

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Core configuration
// ---------------------------------------------------------------------------------------------------
#define __CM4_REV 0x0001U
#define __MPU_PRESENT 1U
#define __NVIC_PRIO_BITS 4U
#define __Vendor_SysTickConfig 0U
#define __FPU_PRESENT 1U
#if defined(__ARM_FP)
#define __FPU_USED 1U
#else
#define __FPU_USED 0U
#endif

// Exception and interrupt numbers: negative for the core exceptions, 0 to 81 for the device interrupts.
typedef enum {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  WWDG_IRQn = 0,
  PVD_PVM_IRQn = 1,
  TAMP_STAMP_IRQn = 2,
  RTC_WKUP_IRQn = 3,
  FLASH_IRQn = 4,
  RCC_IRQn = 5,
  EXTI0_IRQn = 6,
  EXTI1_IRQn = 7,
  EXTI2_IRQn = 8,
  EXTI3_IRQn = 9,
  EXTI4_IRQn = 10,
  DMA1_Channel1_IRQn = 11,
  DMA1_Channel2_IRQn = 12,
  DMA1_Channel3_IRQn = 13,
  DMA1_Channel4_IRQn = 14,
  DMA1_Channel5_IRQn = 15,
  DMA1_Channel6_IRQn = 16,
  DMA1_Channel7_IRQn = 17,
  ADC1_2_IRQn = 18,
  CAN1_TX_IRQn = 19,
  CAN1_RX0_IRQn = 20,
  CAN1_RX1_IRQn = 21,
  CAN1_SCE_IRQn = 22,
  EXTI9_5_IRQn = 23,
  TIM1_BRK_TIM15_IRQn = 24,
  TIM1_UP_TIM16_IRQn = 25,
  TIM1_TRG_COM_TIM17_IRQn = 26,
  TIM1_CC_IRQn = 27,
  TIM2_IRQn = 28,
  TIM3_IRQn = 29,
  TIM4_IRQn = 30,
  I2C1_EV_IRQn = 31,
  I2C1_ER_IRQn = 32,
  I2C2_EV_IRQn = 33,
  I2C2_ER_IRQn = 34,
  SPI1_IRQn = 35,
  SPI2_IRQn = 36,
  USART1_IRQn = 37,
  USART2_IRQn = 38,
  USART3_IRQn = 39,
  EXTI15_10_IRQn = 40,
  RTC_Alarm_IRQn = 41,
  DFSDM1_FLT3_IRQn = 42,
  TIM8_BRK_IRQn = 43,
  TIM8_UP_IRQn = 44,
  TIM8_TRG_COM_IRQn = 45,
  TIM8_CC_IRQn = 46,
  ADC3_IRQn = 47,
  FMC_IRQn = 48,
  SDMMC1_IRQn = 49,
  TIM5_IRQn = 50,
  SPI3_IRQn = 51,
  UART4_IRQn = 52,
  UART5_IRQn = 53,
  TIM6_DAC_IRQn = 54,
  TIM7_IRQn = 55,
  DMA2_Channel1_IRQn = 56,
  DMA2_Channel2_IRQn = 57,
  DMA2_Channel3_IRQn = 58,
  DMA2_Channel4_IRQn = 59,
  DMA2_Channel5_IRQn = 60,
  DFSDM1_FLT0_IRQn = 61,
  DFSDM1_FLT1_IRQn = 62,
  DFSDM1_FLT2_IRQn = 63,
  COMP_IRQn = 64,
  LPTIM1_IRQn = 65,
  LPTIM2_IRQn = 66,
  OTG_FS_IRQn = 67,
  DMA2_Channel6_IRQn = 68,
  DMA2_Channel7_IRQn = 69,
  LPUART1_IRQn = 70,
  QUADSPI_IRQn = 71,
  I2C3_EV_IRQn = 72,
  I2C3_ER_IRQn = 73,
  SAI1_IRQn = 74,
  SAI2_IRQn = 75,
  SWPMI1_IRQn = 76,
  TSC_IRQn = 77,
  LCD_IRQn = 78,
  // IRQ 79 is not connected on this device.
  RNG_IRQn = 80,
  FPU_IRQn = 81
} IRQn_Type;

// ---------------------------------------------------------------------------------------------------
// Status types shared by the low-layer operations
// ---------------------------------------------------------------------------------------------------
typedef enum : uint8_t { DISABLE = 0U, ENABLE = 1U } FunctionalState;
typedef enum { SUCCESS = 0U, ERROR = 1U } ErrorStatus;

// Read-modify-write spelled out: C++20 deprecates compound assignment to volatile objects.
#define SET_BIT(REG, BIT) ((REG) = (REG) | (BIT))
#define CLEAR_BIT(REG, BIT) ((REG) = (REG) & ~(BIT))
#define READ_BIT(REG, BIT) ((REG) & (BIT))
#define WRITE_REG(REG, VAL) ((REG) = (VAL))
#define READ_REG(REG) ((REG))
#define MODIFY_REG(REG, CLEARMASK, SETMASK) WRITE_REG((REG), (((READ_REG(REG)) & (~(CLEARMASK))) | (SETMASK)))

// ---------------------------------------------------------------------------------------------------
// Memory map
// ---------------------------------------------------------------------------------------------------
#define FLASH_BASE 0x08000000U
#define FLASH_END 0x080FFFFFU
#define SRAM1_BASE 0x20000000U
#define SRAM1_SIZE_MAX 0x00018000U
#define SRAM2_BASE 0x10000000U
#define SRAM2_SIZE 0x00008000U
#define PERIPH_BASE 0x40000000U

#define APB1PERIPH_BASE PERIPH_BASE
#define APB2PERIPH_BASE (PERIPH_BASE + 0x00010000U)
#define AHB1PERIPH_BASE (PERIPH_BASE + 0x00020000U)
#define AHB2PERIPH_BASE (PERIPH_BASE + 0x08000000U)

#define USART2_BASE (APB1PERIPH_BASE + 0x4400U)
#define PWR_BASE (APB1PERIPH_BASE + 0x7000U)
#define SYSCFG_BASE (APB2PERIPH_BASE + 0x0000U)
#define EXTI_BASE (APB2PERIPH_BASE + 0x0400U)
#define SPI1_BASE (APB2PERIPH_BASE + 0x3000U)
#define DMA1_BASE (AHB1PERIPH_BASE + 0x0000U)
#define DMA2_BASE (AHB1PERIPH_BASE + 0x0400U)
#define RCC_BASE (AHB1PERIPH_BASE + 0x1000U)
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x2000U)
#define GPIOA_BASE (AHB2PERIPH_BASE + 0x0000U)
#define GPIOB_BASE (AHB2PERIPH_BASE + 0x0400U)
#define GPIOC_BASE (AHB2PERIPH_BASE + 0x0800U)

#define SCS_BASE 0xE000E000U
#define SysTick_BASE (SCS_BASE + 0x0010U)
#define NVIC_BASE (SCS_BASE + 0x0100U)
#define SCB_BASE (SCS_BASE + 0x0D00U)

// ---------------------------------------------------------------------------------------------------
// Register blocks, members in address order (offset in the comment)
// ---------------------------------------------------------------------------------------------------
typedef struct {
  volatile uint32_t CR;           // 0x00 clock control
  volatile uint32_t ICSCR;        // 0x04 internal clock sources calibration
  volatile uint32_t CFGR;         // 0x08 clock configuration
  volatile uint32_t PLLCFGR;      // 0x0C main PLL configuration
  volatile uint32_t PLLSAI1CFGR;  // 0x10
  volatile uint32_t PLLSAI2CFGR;  // 0x14
  volatile uint32_t CIER;         // 0x18 clock interrupt enable
  volatile uint32_t CIFR;         // 0x1C clock interrupt flags
  volatile uint32_t CICR;         // 0x20 clock interrupt clear
  uint32_t RESERVED0;             // 0x24
  volatile uint32_t AHB1RSTR;     // 0x28
  volatile uint32_t AHB2RSTR;     // 0x2C
  volatile uint32_t AHB3RSTR;     // 0x30
  uint32_t RESERVED1;             // 0x34
  volatile uint32_t APB1RSTR1;    // 0x38
  volatile uint32_t APB1RSTR2;    // 0x3C
  volatile uint32_t APB2RSTR;     // 0x40
  uint32_t RESERVED2;             // 0x44
  volatile uint32_t AHB1ENR;      // 0x48
  volatile uint32_t AHB2ENR;      // 0x4C
  volatile uint32_t AHB3ENR;      // 0x50
  uint32_t RESERVED3;             // 0x54
  volatile uint32_t APB1ENR1;     // 0x58
  volatile uint32_t APB1ENR2;     // 0x5C
  volatile uint32_t APB2ENR;      // 0x60
  uint32_t RESERVED4;             // 0x64
  volatile uint32_t AHB1SMENR;    // 0x68
  volatile uint32_t AHB2SMENR;    // 0x6C
  volatile uint32_t AHB3SMENR;    // 0x70
  uint32_t RESERVED5;             // 0x74
  volatile uint32_t APB1SMENR1;   // 0x78
  volatile uint32_t APB1SMENR2;   // 0x7C
  volatile uint32_t APB2SMENR;    // 0x80
  uint32_t RESERVED6;             // 0x84
  volatile uint32_t CCIPR;        // 0x88 peripherals independent clock configuration
  uint32_t RESERVED7;             // 0x8C
  volatile uint32_t BDCR;         // 0x90 backup domain control
  volatile uint32_t CSR;          // 0x94 control/status
} RCC_TypeDef;

typedef struct {
  volatile uint32_t ACR;       // 0x00 access control
  volatile uint32_t PDKEYR;    // 0x04
  volatile uint32_t KEYR;      // 0x08
  volatile uint32_t OPTKEYR;   // 0x0C
  volatile uint32_t SR;        // 0x10
  volatile uint32_t CR;        // 0x14
  volatile uint32_t ECCR;      // 0x18
  uint32_t RESERVED0;          // 0x1C
  volatile uint32_t OPTR;      // 0x20
  volatile uint32_t PCROP1SR;  // 0x24
  volatile uint32_t PCROP1ER;  // 0x28
  volatile uint32_t WRP1AR;    // 0x2C
  volatile uint32_t WRP1BR;    // 0x30
  uint32_t RESERVED1[4];       // 0x34 - 0x40
  volatile uint32_t PCROP2SR;  // 0x44
  volatile uint32_t PCROP2ER;  // 0x48
  volatile uint32_t WRP2AR;    // 0x4C
  volatile uint32_t WRP2BR;    // 0x50
} FLASH_TypeDef;

typedef struct {
  volatile uint32_t CR1;    // 0x00 control 1
  volatile uint32_t CR2;    // 0x04
  volatile uint32_t CR3;    // 0x08
  volatile uint32_t CR4;    // 0x0C
  volatile uint32_t SR1;    // 0x10 status 1
  volatile uint32_t SR2;    // 0x14 status 2
  volatile uint32_t SCR;    // 0x18 status clear
  uint32_t RESERVED;        // 0x1C
  volatile uint32_t PUCRA;  // 0x20 port pull-up/pull-down control in standby/shutdown, A to H
  volatile uint32_t PDCRA;  // 0x24
  volatile uint32_t PUCRB;  // 0x28
  volatile uint32_t PDCRB;  // 0x2C
  volatile uint32_t PUCRC;  // 0x30
  volatile uint32_t PDCRC;  // 0x34
  volatile uint32_t PUCRD;  // 0x38
  volatile uint32_t PDCRD;  // 0x3C
  volatile uint32_t PUCRE;  // 0x40
  volatile uint32_t PDCRE;  // 0x44
  volatile uint32_t PUCRF;  // 0x48
  volatile uint32_t PDCRF;  // 0x4C
  volatile uint32_t PUCRG;  // 0x50
  volatile uint32_t PDCRG;  // 0x54
  volatile uint32_t PUCRH;  // 0x58
  volatile uint32_t PDCRH;  // 0x5C
} PWR_TypeDef;

typedef struct {
  volatile uint32_t MODER;    // 0x00 mode
  volatile uint32_t OTYPER;   // 0x04 output type
  volatile uint32_t OSPEEDR;  // 0x08 output speed
  volatile uint32_t PUPDR;    // 0x0C pull-up/pull-down
  volatile uint32_t IDR;      // 0x10 input data
  volatile uint32_t ODR;      // 0x14 output data
  volatile uint32_t BSRR;     // 0x18 bit set/reset
  volatile uint32_t LCKR;     // 0x1C lock
  volatile uint32_t AFR[2];   // 0x20 alternate function low (pins 0-7), 0x24 high (pins 8-15)
  volatile uint32_t BRR;      // 0x28 bit reset
  volatile uint32_t ASCR;     // 0x2C analog switch control
} GPIO_TypeDef;

typedef struct {
  volatile uint32_t MEMRMP;     // 0x00 memory remap
  volatile uint32_t CFGR1;      // 0x04
  volatile uint32_t EXTICR[4];  // 0x08 - 0x14 EXTI source selection, 4 lines per register
  volatile uint32_t SCSR;       // 0x18
  volatile uint32_t CFGR2;      // 0x1C
  volatile uint32_t SWPR;       // 0x20
  volatile uint32_t SKR;        // 0x24
} SYSCFG_TypeDef;

typedef struct {
  volatile uint32_t IMR1;    // 0x00 interrupt mask, lines 0-31
  volatile uint32_t EMR1;    // 0x04 event mask
  volatile uint32_t RTSR1;   // 0x08 rising trigger selection
  volatile uint32_t FTSR1;   // 0x0C falling trigger selection
  volatile uint32_t SWIER1;  // 0x10 software interrupt event
  volatile uint32_t PR1;     // 0x14 pending (write 1 to clear)
  uint32_t RESERVED1;        // 0x18
  uint32_t RESERVED2;        // 0x1C
  volatile uint32_t IMR2;    // 0x20 lines 32-40
  volatile uint32_t EMR2;    // 0x24
  volatile uint32_t RTSR2;   // 0x28
  volatile uint32_t FTSR2;   // 0x2C
  volatile uint32_t SWIER2;  // 0x30
  volatile uint32_t PR2;     // 0x34
} EXTI_TypeDef;

typedef struct {
  volatile uint32_t CR1;     // 0x00 control 1
  volatile uint32_t CR2;     // 0x04 control 2
  volatile uint32_t SR;      // 0x08 status
  volatile uint32_t DR;      // 0x0C data (8- or 16-bit access)
  volatile uint32_t CRCPR;   // 0x10 CRC polynomial
  volatile uint32_t RXCRCR;  // 0x14
  volatile uint32_t TXCRCR;  // 0x18
} SPI_TypeDef;

typedef struct {
  volatile uint32_t CR1;   // 0x00 control 1
  volatile uint32_t CR2;   // 0x04
  volatile uint32_t CR3;   // 0x08
  volatile uint32_t BRR;   // 0x0C baud rate
  volatile uint32_t GTPR;  // 0x10 guard time and prescaler
  volatile uint32_t RTOR;  // 0x14 receiver timeout
  volatile uint32_t RQR;   // 0x18 request
  volatile uint32_t ISR;   // 0x1C interrupt and status
  volatile uint32_t ICR;   // 0x20 interrupt flag clear
  volatile uint32_t RDR;   // 0x24 receive data
  volatile uint32_t TDR;   // 0x28 transmit data
} USART_TypeDef;

typedef struct {
  volatile uint32_t CCR;    // channel configuration
  volatile uint32_t CNDTR;  // number of data to transfer
  volatile uint32_t CPAR;   // peripheral address
  volatile uint32_t CMAR;   // memory address
  uint32_t RESERVED;
} DMA_Channel_TypeDef;

typedef struct {
  volatile uint32_t ISR;           // 0x00 interrupt status, 4 flags per channel
  volatile uint32_t IFCR;          // 0x04 interrupt flag clear
  DMA_Channel_TypeDef CHANNEL[7];  // 0x08 + 0x14 * (n - 1): channels 1 to 7
  uint32_t RESERVED[5];            // 0x94 - 0xA4
  volatile uint32_t CSELR;         // 0xA8 request selection, 4 bits per channel
} DMA_TypeDef;

typedef struct {
  volatile uint32_t CTRL;   // 0x00 control and status
  volatile uint32_t LOAD;   // 0x04 reload value
  volatile uint32_t VAL;    // 0x08 current value
  volatile uint32_t CALIB;  // 0x0C calibration
} SysTick_Type;

typedef struct {
  volatile uint32_t ISER[8];  // 0x000 interrupt set-enable
  uint32_t RESERVED0[24];
  volatile uint32_t ICER[8];  // 0x080 interrupt clear-enable
  uint32_t RESERVED1[24];
  volatile uint32_t ISPR[8];  // 0x100 interrupt set-pending
  uint32_t RESERVED2[24];
  volatile uint32_t ICPR[8];  // 0x180 interrupt clear-pending
  uint32_t RESERVED3[24];
  volatile uint32_t IABR[8];  // 0x200 interrupt active bit
  uint32_t RESERVED4[56];
  volatile uint8_t IP[240];  // 0x300 interrupt priority, one byte per interrupt
  uint32_t RESERVED5[644];
  volatile uint32_t STIR;  // 0xE00 software trigger interrupt
} NVIC_Type;

typedef struct {
  volatile uint32_t CPUID;    // 0x00
  volatile uint32_t ICSR;     // 0x04 interrupt control and state
  volatile uint32_t VTOR;     // 0x08 vector table offset
  volatile uint32_t AIRCR;    // 0x0C application interrupt and reset control
  volatile uint32_t SCR;      // 0x10 system control
  volatile uint32_t CCR;      // 0x14 configuration and control
  volatile uint8_t SHP[12];   // 0x18 system handler priorities, exceptions 4 to 15
  volatile uint32_t SHCSR;    // 0x24 system handler control and state
  volatile uint32_t CFSR;     // 0x28 configurable fault status
  volatile uint32_t HFSR;     // 0x2C hard fault status
  volatile uint32_t DFSR;     // 0x30 debug fault status
  volatile uint32_t MMFAR;    // 0x34 memory management fault address
  volatile uint32_t BFAR;     // 0x38 bus fault address
  volatile uint32_t AFSR;     // 0x3C auxiliary fault status
  volatile uint32_t PFR[2];   // 0x40 processor feature
  volatile uint32_t DFR;      // 0x48 debug feature
  volatile uint32_t ADR;      // 0x4C auxiliary feature
  volatile uint32_t MMFR[4];  // 0x50 memory model feature
  volatile uint32_t ISAR[5];  // 0x60 instruction set attributes
  uint32_t RESERVED0[5];      // 0x74 - 0x84
  volatile uint32_t CPACR;    // 0x88 coprocessor access control
} SCB_Type;

// ---------------------------------------------------------------------------------------------------
// Instances
// ---------------------------------------------------------------------------------------------------
#if defined(CORVANE_HOST_REGISTERS)
extern RCC_TypeDef host_RCC;
extern FLASH_TypeDef host_FLASH;
extern PWR_TypeDef host_PWR;
extern GPIO_TypeDef host_GPIOA;
extern GPIO_TypeDef host_GPIOB;
extern GPIO_TypeDef host_GPIOC;
extern SYSCFG_TypeDef host_SYSCFG;
extern EXTI_TypeDef host_EXTI;
extern SPI_TypeDef host_SPI1;
extern USART_TypeDef host_USART2;
extern DMA_TypeDef host_DMA1;
extern DMA_TypeDef host_DMA2;
extern SysTick_Type host_SysTick;
extern NVIC_Type host_NVIC;
extern SCB_Type host_SCB;
#define RCC (&host_RCC)
#define FLASH (&host_FLASH)
#define PWR (&host_PWR)
#define GPIOA (&host_GPIOA)
#define GPIOB (&host_GPIOB)
#define GPIOC (&host_GPIOC)
#define SYSCFG (&host_SYSCFG)
#define EXTI (&host_EXTI)
#define SPI1 (&host_SPI1)
#define USART2 (&host_USART2)
#define DMA1 (&host_DMA1)
#define DMA2 (&host_DMA2)
#define SysTick (&host_SysTick)
#define NVIC (&host_NVIC)
#define SCB (&host_SCB)
#else
#define RCC (reinterpret_cast<RCC_TypeDef*>(RCC_BASE))
#define FLASH (reinterpret_cast<FLASH_TypeDef*>(FLASH_R_BASE))
#define PWR (reinterpret_cast<PWR_TypeDef*>(PWR_BASE))
#define GPIOA (reinterpret_cast<GPIO_TypeDef*>(GPIOA_BASE))
#define GPIOB (reinterpret_cast<GPIO_TypeDef*>(GPIOB_BASE))
#define GPIOC (reinterpret_cast<GPIO_TypeDef*>(GPIOC_BASE))
#define SYSCFG (reinterpret_cast<SYSCFG_TypeDef*>(SYSCFG_BASE))
#define EXTI (reinterpret_cast<EXTI_TypeDef*>(EXTI_BASE))
#define SPI1 (reinterpret_cast<SPI_TypeDef*>(SPI1_BASE))
#define USART2 (reinterpret_cast<USART_TypeDef*>(USART2_BASE))
#define DMA1 (reinterpret_cast<DMA_TypeDef*>(DMA1_BASE))
#define DMA2 (reinterpret_cast<DMA_TypeDef*>(DMA2_BASE))
#define SysTick (reinterpret_cast<SysTick_Type*>(SysTick_BASE))
#define NVIC (reinterpret_cast<NVIC_Type*>(NVIC_BASE))
#define SCB (reinterpret_cast<SCB_Type*>(SCB_BASE))
#endif

// ---------------------------------------------------------------------------------------------------
// Bit masks, <PERIPH>_<REG>_<FIELD>
// ---------------------------------------------------------------------------------------------------
// RCC_CR
#define RCC_CR_MSION (1U << 0)
#define RCC_CR_MSIRDY (1U << 1)
#define RCC_CR_MSIPLLEN (1U << 2)
#define RCC_CR_MSIRGSEL (1U << 3)
#define RCC_CR_MSIRANGE_Pos 4U
#define RCC_CR_MSIRANGE (0xFU << RCC_CR_MSIRANGE_Pos)
#define RCC_CR_HSION (1U << 8)
#define RCC_CR_HSIKERON (1U << 9)
#define RCC_CR_HSIRDY (1U << 10)
#define RCC_CR_HSIASFS (1U << 11)
#define RCC_CR_HSEON (1U << 16)
#define RCC_CR_HSERDY (1U << 17)
#define RCC_CR_HSEBYP (1U << 18)
#define RCC_CR_CSSON (1U << 19)
#define RCC_CR_PLLON (1U << 24)
#define RCC_CR_PLLRDY (1U << 25)
#define RCC_CR_PLLSAI1ON (1U << 26)
#define RCC_CR_PLLSAI1RDY (1U << 27)
#define RCC_CR_PLLSAI2ON (1U << 28)
#define RCC_CR_PLLSAI2RDY (1U << 29)
// RCC_CFGR
#define RCC_CFGR_SW_Pos 0U
#define RCC_CFGR_SW (0x3U << RCC_CFGR_SW_Pos)
#define RCC_CFGR_SWS_Pos 2U
#define RCC_CFGR_SWS (0x3U << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_HPRE_Pos 4U
#define RCC_CFGR_HPRE (0xFU << RCC_CFGR_HPRE_Pos)
#define RCC_CFGR_PPRE1_Pos 8U
#define RCC_CFGR_PPRE1 (0x7U << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE2_Pos 11U
#define RCC_CFGR_PPRE2 (0x7U << RCC_CFGR_PPRE2_Pos)
#define RCC_CFGR_STOPWUCK (1U << 15)
#define RCC_CFGR_MCOSEL_Pos 24U
#define RCC_CFGR_MCOSEL (0x7U << RCC_CFGR_MCOSEL_Pos)
#define RCC_CFGR_MCOPRE_Pos 28U
#define RCC_CFGR_MCOPRE (0x7U << RCC_CFGR_MCOPRE_Pos)
// RCC_PLLCFGR
#define RCC_PLLCFGR_PLLSRC_Pos 0U
#define RCC_PLLCFGR_PLLSRC (0x3U << RCC_PLLCFGR_PLLSRC_Pos)
#define RCC_PLLCFGR_PLLM_Pos 4U
#define RCC_PLLCFGR_PLLM (0x7U << RCC_PLLCFGR_PLLM_Pos)
#define RCC_PLLCFGR_PLLN_Pos 8U
#define RCC_PLLCFGR_PLLN (0x7FU << RCC_PLLCFGR_PLLN_Pos)
#define RCC_PLLCFGR_PLLPEN (1U << 16)
#define RCC_PLLCFGR_PLLP (1U << 17)
#define RCC_PLLCFGR_PLLQEN (1U << 20)
#define RCC_PLLCFGR_PLLQ_Pos 21U
#define RCC_PLLCFGR_PLLQ (0x3U << RCC_PLLCFGR_PLLQ_Pos)
#define RCC_PLLCFGR_PLLREN (1U << 24)
#define RCC_PLLCFGR_PLLR_Pos 25U
#define RCC_PLLCFGR_PLLR (0x3U << RCC_PLLCFGR_PLLR_Pos)
#define RCC_PLLCFGR_PLLPDIV_Pos 27U
#define RCC_PLLCFGR_PLLPDIV (0x1FU << RCC_PLLCFGR_PLLPDIV_Pos)
// RCC_AHB1ENR / RCC_AHB2ENR
#define RCC_AHB1ENR_DMA1EN (1U << 0)
#define RCC_AHB1ENR_DMA2EN (1U << 1)
#define RCC_AHB1ENR_FLASHEN (1U << 8)
#define RCC_AHB2ENR_GPIOAEN (1U << 0)
#define RCC_AHB2ENR_GPIOBEN (1U << 1)
#define RCC_AHB2ENR_GPIOCEN (1U << 2)
// RCC_APB1ENR1 / RCC_APB1RSTR1
#define RCC_APB1ENR1_USART2EN (1U << 17)
#define RCC_APB1ENR1_PWREN (1U << 28)
#define RCC_APB1RSTR1_USART2RST (1U << 17)
#define RCC_APB1RSTR1_PWRRST (1U << 28)
// RCC_APB2ENR / RCC_APB2RSTR
#define RCC_APB2ENR_SYSCFGEN (1U << 0)
#define RCC_APB2ENR_SPI1EN (1U << 12)
#define RCC_APB2RSTR_SPI1RST (1U << 12)
// RCC_CCIPR
#define RCC_CCIPR_USART2SEL_Pos 2U
#define RCC_CCIPR_USART2SEL (0x3U << RCC_CCIPR_USART2SEL_Pos)
// RCC_BDCR
#define RCC_BDCR_LSEON (1U << 0)
#define RCC_BDCR_LSERDY (1U << 1)
// RCC_CSR
#define RCC_CSR_LSION (1U << 0)
#define RCC_CSR_LSIRDY (1U << 1)
#define RCC_CSR_MSISRANGE_Pos 8U
#define RCC_CSR_MSISRANGE (0xFU << RCC_CSR_MSISRANGE_Pos)

// FLASH_ACR
#define FLASH_ACR_LATENCY_Pos 0U
#define FLASH_ACR_LATENCY (0x7U << FLASH_ACR_LATENCY_Pos)
#define FLASH_ACR_PRFTEN (1U << 8)
#define FLASH_ACR_ICEN (1U << 9)
#define FLASH_ACR_DCEN (1U << 10)

// PWR_CR1 / PWR_SR2
#define PWR_CR1_LPMS_Pos 0U
#define PWR_CR1_LPMS (0x7U << PWR_CR1_LPMS_Pos)
#define PWR_CR1_DBP (1U << 8)
#define PWR_CR1_VOS_Pos 9U
#define PWR_CR1_VOS (0x3U << PWR_CR1_VOS_Pos)
#define PWR_CR1_LPR (1U << 14)
#define PWR_SR2_VOSF (1U << 10)

// SYSCFG_EXTICR: four 4-bit port fields per register
#define SYSCFG_EXTICR_FIELD_WIDTH 4U
#define SYSCFG_EXTICR_FIELD (0xFU)

// SPI_CR1
#define SPI_CR1_CPHA (1U << 0)
#define SPI_CR1_CPOL (1U << 1)
#define SPI_CR1_MSTR (1U << 2)
#define SPI_CR1_BR_Pos 3U
#define SPI_CR1_BR (0x7U << SPI_CR1_BR_Pos)
#define SPI_CR1_SPE (1U << 6)
#define SPI_CR1_LSBFIRST (1U << 7)
#define SPI_CR1_SSI (1U << 8)
#define SPI_CR1_SSM (1U << 9)
#define SPI_CR1_RXONLY (1U << 10)
#define SPI_CR1_CRCL (1U << 11)
#define SPI_CR1_CRCNEXT (1U << 12)
#define SPI_CR1_CRCEN (1U << 13)
#define SPI_CR1_BIDIOE (1U << 14)
#define SPI_CR1_BIDIMODE (1U << 15)
// SPI_CR2
#define SPI_CR2_RXDMAEN (1U << 0)
#define SPI_CR2_TXDMAEN (1U << 1)
#define SPI_CR2_SSOE (1U << 2)
#define SPI_CR2_NSSP (1U << 3)
#define SPI_CR2_FRF (1U << 4)
#define SPI_CR2_ERRIE (1U << 5)
#define SPI_CR2_RXNEIE (1U << 6)
#define SPI_CR2_TXEIE (1U << 7)
#define SPI_CR2_DS_Pos 8U
#define SPI_CR2_DS (0xFU << SPI_CR2_DS_Pos)
#define SPI_CR2_FRXTH (1U << 12)
#define SPI_CR2_LDMARX (1U << 13)
#define SPI_CR2_LDMATX (1U << 14)
// SPI_SR
#define SPI_SR_RXNE (1U << 0)
#define SPI_SR_TXE (1U << 1)
#define SPI_SR_CRCERR (1U << 4)
#define SPI_SR_MODF (1U << 5)
#define SPI_SR_OVR (1U << 6)
#define SPI_SR_BSY (1U << 7)
#define SPI_SR_FRE (1U << 8)

// USART_CR1
#define USART_CR1_UE (1U << 0)
#define USART_CR1_UESM (1U << 1)
#define USART_CR1_RE (1U << 2)
#define USART_CR1_TE (1U << 3)
#define USART_CR1_IDLEIE (1U << 4)
#define USART_CR1_RXNEIE (1U << 5)
#define USART_CR1_TCIE (1U << 6)
#define USART_CR1_TXEIE (1U << 7)
#define USART_CR1_PEIE (1U << 8)
#define USART_CR1_PS (1U << 9)
#define USART_CR1_PCE (1U << 10)
#define USART_CR1_WAKE (1U << 11)
#define USART_CR1_M0 (1U << 12)
#define USART_CR1_MME (1U << 13)
#define USART_CR1_CMIE (1U << 14)
#define USART_CR1_OVER8 (1U << 15)
#define USART_CR1_M1 (1U << 28)
// USART_CR2
#define USART_CR2_CLKEN (1U << 11)
#define USART_CR2_STOP_Pos 12U
#define USART_CR2_STOP (0x3U << USART_CR2_STOP_Pos)
#define USART_CR2_LINEN (1U << 14)
// USART_CR3
#define USART_CR3_IREN (1U << 1)
#define USART_CR3_HDSEL (1U << 3)
#define USART_CR3_SCEN (1U << 5)
#define USART_CR3_RTSE (1U << 8)
#define USART_CR3_CTSE (1U << 9)
// USART_ISR
#define USART_ISR_RXNE (1U << 5)
#define USART_ISR_TC (1U << 6)
#define USART_ISR_TXE (1U << 7)
// USART_BRR
#define USART_BRR_DIV_FRACTION (0xFU)
#define USART_BRR_DIV_MANTISSA (0xFFF0U)

// DMA_CCR
#define DMA_CCR_EN (1U << 0)
// DMA_ISR / DMA_IFCR: four flags per channel (GIF, TCIF, HTIF, TEIF)
#define DMA_IFCR_CHANNEL_FLAGS (0xFU)
// DMA_CSELR: four request-selection bits per channel
#define DMA_CSELR_CHANNEL_FIELD (0xFU)

// SysTick_CTRL / SysTick_LOAD / SysTick_VAL
#define SysTick_CTRL_ENABLE_Msk (1U << 0)
#define SysTick_CTRL_TICKINT_Msk (1U << 1)
#define SysTick_CTRL_CLKSOURCE_Msk (1U << 2)
#define SysTick_CTRL_COUNTFLAG_Msk (1U << 16)
#define SysTick_LOAD_RELOAD_Msk (0xFFFFFFU)
#define SysTick_VAL_CURRENT_Msk (0xFFFFFFU)

// SCB_AIRCR
#define SCB_AIRCR_VECTKEY_Pos 16U
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFU << SCB_AIRCR_VECTKEY_Pos)
#define SCB_AIRCR_VECTKEY_VALUE 0x05FAU
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (0x7U << SCB_AIRCR_PRIGROUP_Pos)
// SCB_CPACR: full access to coprocessors CP10 and CP11 (the FPU)
#define SCB_CPACR_CP10_CP11_FULL (0xFU << 20)

// ---------------------------------------------------------------------------------------------------
// Core helpers (NVIC priority grouping, priorities, enables)
// ---------------------------------------------------------------------------------------------------
// Writes the priority-grouping field of AIRCR with the write key; the other writable bits keep their value.
static inline void NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  uint32_t reg = SCB->AIRCR;
  reg &= ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
  reg |=
      (SCB_AIRCR_VECTKEY_VALUE << SCB_AIRCR_VECTKEY_Pos) | ((PriorityGroup & 0x7U) << SCB_AIRCR_PRIGROUP_Pos);
  SCB->AIRCR = reg;
}

static inline uint32_t NVIC_GetPriorityGrouping(void) {
  return (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
}

// Splits the implemented priority bits into pre-emption and sub-priority as the grouping says: grouping g
// leaves 7 - g bits for pre-emption (at most __NVIC_PRIO_BITS), the rest of the implemented bits are
// sub-priority. Each part is truncated to its width.
static inline uint32_t NVIC_EncodePriority(uint32_t PriorityGroup, uint32_t PreemptPriority,
                                           uint32_t SubPriority) {
  const uint32_t group = PriorityGroup & 0x7U;
  const uint32_t preempt_bits = ((7U - group) > __NVIC_PRIO_BITS) ? __NVIC_PRIO_BITS : (7U - group);
  const uint32_t sub_bits = ((group + __NVIC_PRIO_BITS) < 7U) ? 0U : (group - 7U + __NVIC_PRIO_BITS);
  return ((PreemptPriority & ((1U << preempt_bits) - 1U)) << sub_bits) |
         (SubPriority & ((1U << sub_bits) - 1U));
}

// The implemented priority bits sit in the top of each 8-bit priority field.
static inline void NVIC_SetPriority(IRQn_Type IRQn, uint32_t priority) {
  const uint8_t value = static_cast<uint8_t>((priority << (8U - __NVIC_PRIO_BITS)) & 0xFFU);
  if (static_cast<int32_t>(IRQn) >= 0) {
    NVIC->IP[static_cast<uint32_t>(IRQn)] = value;
  } else {
    SCB->SHP[(static_cast<uint32_t>(IRQn) & 0xFU) - 4U] = value;
  }
}

static inline uint32_t NVIC_GetPriority(IRQn_Type IRQn) {
  if (static_cast<int32_t>(IRQn) >= 0) {
    return static_cast<uint32_t>(NVIC->IP[static_cast<uint32_t>(IRQn)]) >> (8U - __NVIC_PRIO_BITS);
  }
  return static_cast<uint32_t>(SCB->SHP[(static_cast<uint32_t>(IRQn) & 0xFU) - 4U]) >>
         (8U - __NVIC_PRIO_BITS);
}

static inline void NVIC_EnableIRQ(IRQn_Type IRQn) {
  if (static_cast<int32_t>(IRQn) >= 0) {
    NVIC->ISER[static_cast<uint32_t>(IRQn) >> 5U] = 1U << (static_cast<uint32_t>(IRQn) & 0x1FU);
  }
}

static inline void NVIC_DisableIRQ(IRQn_Type IRQn) {
  if (static_cast<int32_t>(IRQn) >= 0) {
    NVIC->ICER[static_cast<uint32_t>(IRQn) >> 5U] = 1U << (static_cast<uint32_t>(IRQn) & 0x1FU);
  }
}

// ---------------------------------------------------------------------------------------------------
// System start-up interface (defined in system_stm32l4xx)
// ---------------------------------------------------------------------------------------------------
extern "C" {
extern uint32_t SystemCoreClock;          // core (HCLK) frequency in Hz
extern const uint8_t AHBPrescTable[16];   // right shift of SYSCLK per HPRE value
extern const uint8_t APBPrescTable[8];    // right shift of HCLK per PPRE1/PPRE2 value
extern const uint32_t MSIRangeTable[12];  // MSI frequency in Hz per range number
void SystemInit(void);
}

#endif  // CORVANE_STM32L4XX_H
