/* Start-up of the STM32L476: the vector table g_pfnVectors (98 words at the start of flash), the reset
 * handler and the catch-all Default_Handler.
 *
 * Reset_Handler sets the stack pointer, runs SystemInit (FPU access, clock registers, VTOR) while RAM is
 * still uninitialised, copies .data from its load image in flash, zeroes .bss in whole words, runs the
 * static initialisers (every function listed in .preinit_array, then in .init_array, in address order)
 * and calls main. Should main return, it stops there. The image links without the C runtime's start
 * files, so this loop is what runs the initialisers.
 *
 * Every device interrupt has a weak name bound to Default_Handler, which spins; a unit that defines the
 * name takes the slot over. The core exception handlers are strong references: the image does not link
 * without them.
 *
 * Debug information: the two functions are marked with .thumb_func rather than `.type x, %function`.
 * For a typed function the assembler writes a DWARF subprogram whose address carries the Thumb bit (odd),
 * and a debugger then shows the function at two places. The compile unit at the end of this file is
 * written by hand instead: it names both functions with the addresses of local labels, which carry no
 * Thumb bit; the assembler still writes the line table it refers to.
 */
  .syntax unified
  .cpu cortex-m4
  .fpu fpv4-sp-d16
  .thumb

  .global g_pfnVectors
  .global Default_Handler
  .global Reset_Handler

  .section .text.Reset_Handler,"ax",%progbits
  .thumb_func
Reset_Handler:
.Lreset_handler_start:
  ldr   r0, =_estack
  mov   sp, r0
  bl    SystemInit

/* .data: copy word by word from _sidata to _sdata until _edata (bounds checked before the first copy).
 * Both pointers step by one word; this runs at the 4 MHz reset clock, so the loop is kept to four
 * instructions a word. */
  ldr   r0, =_sdata
  ldr   r1, =_edata
  ldr   r2, =_sidata
  b     copy_data_check
copy_data_word:
  ldr   r4, [r2], #4
  str   r4, [r0], #4
copy_data_check:
  cmp   r0, r1
  bcc   copy_data_word

/* .bss: store zero words from _sbss until _ebss. */
  ldr   r2, =_sbss
  ldr   r4, =_ebss
  movs  r3, #0
  b     zero_bss_check
zero_bss_word:
  str   r3, [r2], #4
zero_bss_check:
  cmp   r2, r4
  bcc   zero_bss_word

/* Static initialisers: each word of .preinit_array and then of .init_array is a function's address;
 * the two arrays lie back to back in flash, so one walk from the first start to the last end covers them
 * in order. The bounds are checked before the first call. */
  ldr   r4, =__preinit_array_start
  ldr   r5, =__init_array_end
  b     init_array_check
init_array_call:
  ldr   r3, [r4], #4
  blx   r3
init_array_check:
  cmp   r4, r5
  bcc   init_array_call

  bl    main
main_returned:
  b     main_returned
.Lreset_handler_end:
  .size Reset_Handler, .-Reset_Handler

/* Any interrupt without a handler of its own ends here, spinning, with the core state preserved for
 * inspection. */
  .section .text.Default_Handler,"ax",%progbits
  .thumb_func
Default_Handler:
.Ldefault_handler_start:
default_spin:
  b     default_spin
.Ldefault_handler_end:
  .size Default_Handler, .-Default_Handler

/* The vector table: word 0 is the initial main stack pointer, then the core exceptions (words 1 to 15)
 * and device interrupts IRQ 0 to IRQ 81 (words 16 to 97). */
  .section .isr_vector,"a",%progbits
  .type g_pfnVectors, %object
g_pfnVectors:
  .word _estack
  .word Reset_Handler
  .word NMI_Handler
  .word HardFault_Handler
  .word MemManage_Handler
  .word BusFault_Handler
  .word UsageFault_Handler
  .word 0
  .word 0
  .word 0
  .word 0
  .word SVC_Handler
  .word DebugMon_Handler
  .word 0
  .word PendSV_Handler
  .word SysTick_Handler
  .word WWDG_IRQHandler                 /* IRQ 0 */
  .word PVD_PVM_IRQHandler              /* IRQ 1 */
  .word TAMP_STAMP_IRQHandler           /* IRQ 2 */
  .word RTC_WKUP_IRQHandler             /* IRQ 3 */
  .word FLASH_IRQHandler                /* IRQ 4 */
  .word RCC_IRQHandler                  /* IRQ 5 */
  .word EXTI0_IRQHandler                /* IRQ 6: EXTI line 0, the transceiver's IRQ */
  .word EXTI1_IRQHandler                /* IRQ 7 */
  .word EXTI2_IRQHandler                /* IRQ 8 */
  .word EXTI3_IRQHandler                /* IRQ 9 */
  .word EXTI4_IRQHandler                /* IRQ 10 */
  .word DMA1_Channel1_IRQHandler        /* IRQ 11 */
  .word DMA1_Channel2_IRQHandler        /* IRQ 12 */
  .word DMA1_Channel3_IRQHandler        /* IRQ 13 */
  .word DMA1_Channel4_IRQHandler        /* IRQ 14 */
  .word DMA1_Channel5_IRQHandler        /* IRQ 15 */
  .word DMA1_Channel6_IRQHandler        /* IRQ 16 */
  .word DMA1_Channel7_IRQHandler        /* IRQ 17 */
  .word ADC1_2_IRQHandler               /* IRQ 18 */
  .word CAN1_TX_IRQHandler              /* IRQ 19 */
  .word CAN1_RX0_IRQHandler             /* IRQ 20 */
  .word CAN1_RX1_IRQHandler             /* IRQ 21 */
  .word CAN1_SCE_IRQHandler             /* IRQ 22 */
  .word EXTI9_5_IRQHandler              /* IRQ 23 */
  .word TIM1_BRK_TIM15_IRQHandler       /* IRQ 24 */
  .word TIM1_UP_TIM16_IRQHandler        /* IRQ 25 */
  .word TIM1_TRG_COM_TIM17_IRQHandler   /* IRQ 26 */
  .word TIM1_CC_IRQHandler              /* IRQ 27 */
  .word TIM2_IRQHandler                 /* IRQ 28 */
  .word TIM3_IRQHandler                 /* IRQ 29 */
  .word TIM4_IRQHandler                 /* IRQ 30 */
  .word I2C1_EV_IRQHandler              /* IRQ 31 */
  .word I2C1_ER_IRQHandler              /* IRQ 32 */
  .word I2C2_EV_IRQHandler              /* IRQ 33 */
  .word I2C2_ER_IRQHandler              /* IRQ 34 */
  .word SPI1_IRQHandler                 /* IRQ 35 */
  .word SPI2_IRQHandler                 /* IRQ 36 */
  .word USART1_IRQHandler               /* IRQ 37 */
  .word USART2_IRQHandler               /* IRQ 38 */
  .word USART3_IRQHandler               /* IRQ 39 */
  .word EXTI15_10_IRQHandler            /* IRQ 40 */
  .word RTC_Alarm_IRQHandler            /* IRQ 41 */
  .word DFSDM1_FLT3_IRQHandler          /* IRQ 42 */
  .word TIM8_BRK_IRQHandler             /* IRQ 43 */
  .word TIM8_UP_IRQHandler              /* IRQ 44 */
  .word TIM8_TRG_COM_IRQHandler         /* IRQ 45 */
  .word TIM8_CC_IRQHandler              /* IRQ 46 */
  .word ADC3_IRQHandler                 /* IRQ 47 */
  .word FMC_IRQHandler                  /* IRQ 48 */
  .word SDMMC1_IRQHandler               /* IRQ 49 */
  .word TIM5_IRQHandler                 /* IRQ 50 */
  .word SPI3_IRQHandler                 /* IRQ 51 */
  .word UART4_IRQHandler                /* IRQ 52 */
  .word UART5_IRQHandler                /* IRQ 53 */
  .word TIM6_DAC_IRQHandler             /* IRQ 54 */
  .word TIM7_IRQHandler                 /* IRQ 55 */
  .word DMA2_Channel1_IRQHandler        /* IRQ 56 */
  .word DMA2_Channel2_IRQHandler        /* IRQ 57 */
  .word DMA2_Channel3_IRQHandler        /* IRQ 58 */
  .word DMA2_Channel4_IRQHandler        /* IRQ 59 */
  .word DMA2_Channel5_IRQHandler        /* IRQ 60 */
  .word DFSDM1_FLT0_IRQHandler          /* IRQ 61 */
  .word DFSDM1_FLT1_IRQHandler          /* IRQ 62 */
  .word DFSDM1_FLT2_IRQHandler          /* IRQ 63 */
  .word COMP_IRQHandler                 /* IRQ 64 */
  .word LPTIM1_IRQHandler               /* IRQ 65 */
  .word LPTIM2_IRQHandler               /* IRQ 66 */
  .word OTG_FS_IRQHandler               /* IRQ 67 */
  .word DMA2_Channel6_IRQHandler        /* IRQ 68 */
  .word DMA2_Channel7_IRQHandler        /* IRQ 69 */
  .word LPUART1_IRQHandler              /* IRQ 70 */
  .word QUADSPI_IRQHandler              /* IRQ 71 */
  .word I2C3_EV_IRQHandler              /* IRQ 72 */
  .word I2C3_ER_IRQHandler              /* IRQ 73 */
  .word SAI1_IRQHandler                 /* IRQ 74 */
  .word SAI2_IRQHandler                 /* IRQ 75 */
  .word SWPMI1_IRQHandler               /* IRQ 76 */
  .word TSC_IRQHandler                  /* IRQ 77 */
  .word LCD_IRQHandler                  /* IRQ 78 */
  .word 0                               /* IRQ 79: not connected on this device */
  .word RNG_IRQHandler                  /* IRQ 80 */
  .word FPU_IRQHandler                  /* IRQ 81 */
  .size g_pfnVectors, .-g_pfnVectors

/* Weak device interrupt names, each bound to Default_Handler. */
  .weak WWDG_IRQHandler
  .thumb_set WWDG_IRQHandler, Default_Handler
  .weak PVD_PVM_IRQHandler
  .thumb_set PVD_PVM_IRQHandler, Default_Handler
  .weak TAMP_STAMP_IRQHandler
  .thumb_set TAMP_STAMP_IRQHandler, Default_Handler
  .weak RTC_WKUP_IRQHandler
  .thumb_set RTC_WKUP_IRQHandler, Default_Handler
  .weak FLASH_IRQHandler
  .thumb_set FLASH_IRQHandler, Default_Handler
  .weak RCC_IRQHandler
  .thumb_set RCC_IRQHandler, Default_Handler
  .weak EXTI1_IRQHandler
  .thumb_set EXTI1_IRQHandler, Default_Handler
  .weak EXTI2_IRQHandler
  .thumb_set EXTI2_IRQHandler, Default_Handler
  .weak EXTI3_IRQHandler
  .thumb_set EXTI3_IRQHandler, Default_Handler
  .weak EXTI4_IRQHandler
  .thumb_set EXTI4_IRQHandler, Default_Handler
  .weak DMA1_Channel1_IRQHandler
  .thumb_set DMA1_Channel1_IRQHandler, Default_Handler
  .weak DMA1_Channel2_IRQHandler
  .thumb_set DMA1_Channel2_IRQHandler, Default_Handler
  .weak DMA1_Channel3_IRQHandler
  .thumb_set DMA1_Channel3_IRQHandler, Default_Handler
  .weak DMA1_Channel4_IRQHandler
  .thumb_set DMA1_Channel4_IRQHandler, Default_Handler
  .weak DMA1_Channel5_IRQHandler
  .thumb_set DMA1_Channel5_IRQHandler, Default_Handler
  .weak DMA1_Channel6_IRQHandler
  .thumb_set DMA1_Channel6_IRQHandler, Default_Handler
  .weak DMA1_Channel7_IRQHandler
  .thumb_set DMA1_Channel7_IRQHandler, Default_Handler
  .weak ADC1_2_IRQHandler
  .thumb_set ADC1_2_IRQHandler, Default_Handler
  .weak CAN1_TX_IRQHandler
  .thumb_set CAN1_TX_IRQHandler, Default_Handler
  .weak CAN1_RX0_IRQHandler
  .thumb_set CAN1_RX0_IRQHandler, Default_Handler
  .weak CAN1_RX1_IRQHandler
  .thumb_set CAN1_RX1_IRQHandler, Default_Handler
  .weak CAN1_SCE_IRQHandler
  .thumb_set CAN1_SCE_IRQHandler, Default_Handler
  .weak EXTI9_5_IRQHandler
  .thumb_set EXTI9_5_IRQHandler, Default_Handler
  .weak TIM1_BRK_TIM15_IRQHandler
  .thumb_set TIM1_BRK_TIM15_IRQHandler, Default_Handler
  .weak TIM1_UP_TIM16_IRQHandler
  .thumb_set TIM1_UP_TIM16_IRQHandler, Default_Handler
  .weak TIM1_TRG_COM_TIM17_IRQHandler
  .thumb_set TIM1_TRG_COM_TIM17_IRQHandler, Default_Handler
  .weak TIM1_CC_IRQHandler
  .thumb_set TIM1_CC_IRQHandler, Default_Handler
  .weak TIM2_IRQHandler
  .thumb_set TIM2_IRQHandler, Default_Handler
  .weak TIM3_IRQHandler
  .thumb_set TIM3_IRQHandler, Default_Handler
  .weak TIM4_IRQHandler
  .thumb_set TIM4_IRQHandler, Default_Handler
  .weak I2C1_EV_IRQHandler
  .thumb_set I2C1_EV_IRQHandler, Default_Handler
  .weak I2C1_ER_IRQHandler
  .thumb_set I2C1_ER_IRQHandler, Default_Handler
  .weak I2C2_EV_IRQHandler
  .thumb_set I2C2_EV_IRQHandler, Default_Handler
  .weak I2C2_ER_IRQHandler
  .thumb_set I2C2_ER_IRQHandler, Default_Handler
  .weak SPI1_IRQHandler
  .thumb_set SPI1_IRQHandler, Default_Handler
  .weak SPI2_IRQHandler
  .thumb_set SPI2_IRQHandler, Default_Handler
  .weak USART1_IRQHandler
  .thumb_set USART1_IRQHandler, Default_Handler
  .weak USART2_IRQHandler
  .thumb_set USART2_IRQHandler, Default_Handler
  .weak USART3_IRQHandler
  .thumb_set USART3_IRQHandler, Default_Handler
  .weak EXTI15_10_IRQHandler
  .thumb_set EXTI15_10_IRQHandler, Default_Handler
  .weak RTC_Alarm_IRQHandler
  .thumb_set RTC_Alarm_IRQHandler, Default_Handler
  .weak DFSDM1_FLT3_IRQHandler
  .thumb_set DFSDM1_FLT3_IRQHandler, Default_Handler
  .weak TIM8_BRK_IRQHandler
  .thumb_set TIM8_BRK_IRQHandler, Default_Handler
  .weak TIM8_UP_IRQHandler
  .thumb_set TIM8_UP_IRQHandler, Default_Handler
  .weak TIM8_TRG_COM_IRQHandler
  .thumb_set TIM8_TRG_COM_IRQHandler, Default_Handler
  .weak TIM8_CC_IRQHandler
  .thumb_set TIM8_CC_IRQHandler, Default_Handler
  .weak ADC3_IRQHandler
  .thumb_set ADC3_IRQHandler, Default_Handler
  .weak FMC_IRQHandler
  .thumb_set FMC_IRQHandler, Default_Handler
  .weak SDMMC1_IRQHandler
  .thumb_set SDMMC1_IRQHandler, Default_Handler
  .weak TIM5_IRQHandler
  .thumb_set TIM5_IRQHandler, Default_Handler
  .weak SPI3_IRQHandler
  .thumb_set SPI3_IRQHandler, Default_Handler
  .weak UART4_IRQHandler
  .thumb_set UART4_IRQHandler, Default_Handler
  .weak UART5_IRQHandler
  .thumb_set UART5_IRQHandler, Default_Handler
  .weak TIM6_DAC_IRQHandler
  .thumb_set TIM6_DAC_IRQHandler, Default_Handler
  .weak TIM7_IRQHandler
  .thumb_set TIM7_IRQHandler, Default_Handler
  .weak DMA2_Channel1_IRQHandler
  .thumb_set DMA2_Channel1_IRQHandler, Default_Handler
  .weak DMA2_Channel2_IRQHandler
  .thumb_set DMA2_Channel2_IRQHandler, Default_Handler
  .weak DMA2_Channel3_IRQHandler
  .thumb_set DMA2_Channel3_IRQHandler, Default_Handler
  .weak DMA2_Channel4_IRQHandler
  .thumb_set DMA2_Channel4_IRQHandler, Default_Handler
  .weak DMA2_Channel5_IRQHandler
  .thumb_set DMA2_Channel5_IRQHandler, Default_Handler
  .weak DFSDM1_FLT0_IRQHandler
  .thumb_set DFSDM1_FLT0_IRQHandler, Default_Handler
  .weak DFSDM1_FLT1_IRQHandler
  .thumb_set DFSDM1_FLT1_IRQHandler, Default_Handler
  .weak DFSDM1_FLT2_IRQHandler
  .thumb_set DFSDM1_FLT2_IRQHandler, Default_Handler
  .weak COMP_IRQHandler
  .thumb_set COMP_IRQHandler, Default_Handler
  .weak LPTIM1_IRQHandler
  .thumb_set LPTIM1_IRQHandler, Default_Handler
  .weak LPTIM2_IRQHandler
  .thumb_set LPTIM2_IRQHandler, Default_Handler
  .weak OTG_FS_IRQHandler
  .thumb_set OTG_FS_IRQHandler, Default_Handler
  .weak DMA2_Channel6_IRQHandler
  .thumb_set DMA2_Channel6_IRQHandler, Default_Handler
  .weak DMA2_Channel7_IRQHandler
  .thumb_set DMA2_Channel7_IRQHandler, Default_Handler
  .weak LPUART1_IRQHandler
  .thumb_set LPUART1_IRQHandler, Default_Handler
  .weak QUADSPI_IRQHandler
  .thumb_set QUADSPI_IRQHandler, Default_Handler
  .weak I2C3_EV_IRQHandler
  .thumb_set I2C3_EV_IRQHandler, Default_Handler
  .weak I2C3_ER_IRQHandler
  .thumb_set I2C3_ER_IRQHandler, Default_Handler
  .weak SAI1_IRQHandler
  .thumb_set SAI1_IRQHandler, Default_Handler
  .weak SAI2_IRQHandler
  .thumb_set SAI2_IRQHandler, Default_Handler
  .weak SWPMI1_IRQHandler
  .thumb_set SWPMI1_IRQHandler, Default_Handler
  .weak TSC_IRQHandler
  .thumb_set TSC_IRQHandler, Default_Handler
  .weak LCD_IRQHandler
  .thumb_set LCD_IRQHandler, Default_Handler
  .weak RNG_IRQHandler
  .thumb_set RNG_IRQHandler, Default_Handler
  .weak FPU_IRQHandler
  .thumb_set FPU_IRQHandler, Default_Handler

/* Debug information of this unit (DWARF 4): a compile unit with one subprogram per function, each at
 * the address of its start label. DW_AT_stmt_list points at the line table the assembler writes. */
  .section .debug_abbrev,"",%progbits
.Ldebug_abbrev:
  .uleb128 1                    /* abbreviation 1: the compile unit, with children */
  .uleb128 0x11                 /* DW_TAG_compile_unit */
  .byte 1
  .uleb128 0x03, 0x08           /* DW_AT_name, DW_FORM_string */
  .uleb128 0x25, 0x08           /* DW_AT_producer, DW_FORM_string */
  .uleb128 0x13, 0x05           /* DW_AT_language, DW_FORM_data2 */
  .uleb128 0x10, 0x17           /* DW_AT_stmt_list, DW_FORM_sec_offset */
  .uleb128 0, 0
  .uleb128 2                    /* abbreviation 2: an external function, no children */
  .uleb128 0x2e                 /* DW_TAG_subprogram */
  .byte 0
  .uleb128 0x03, 0x08           /* DW_AT_name, DW_FORM_string */
  .uleb128 0x3f, 0x19           /* DW_AT_external, DW_FORM_flag_present */
  .uleb128 0x11, 0x01           /* DW_AT_low_pc, DW_FORM_addr */
  .uleb128 0x12, 0x06           /* DW_AT_high_pc, DW_FORM_data4: the length */
  .uleb128 0, 0
  .byte 0

  .section .debug_info,"",%progbits
  .4byte .Ldebug_info_end - .Ldebug_info_version
.Ldebug_info_version:
  .2byte 4                      /* DWARF version */
  .4byte .Ldebug_abbrev
  .byte 4                       /* address size */
  .uleb128 1
  .asciz "startup_stm32l476rgtx.s"
  .asciz "hand-written DWARF (see the comment at the top of the file)"
  .2byte 0x8001                 /* DW_LANG_Mips_Assembler, as the assembler labels assembly */
  .4byte .Ldebug_line
  .uleb128 2
  .asciz "Reset_Handler"
  .4byte .Lreset_handler_start
  .4byte .Lreset_handler_end - .Lreset_handler_start
  .uleb128 2
  .asciz "Default_Handler"
  .4byte .Ldefault_handler_start
  .4byte .Ldefault_handler_end - .Ldefault_handler_start
  .byte 0
.Ldebug_info_end:

  .section .debug_line,"",%progbits
.Ldebug_line:
