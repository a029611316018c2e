/* Vector table and reset code shared by the target images. Fault handlers and Default_Handler spin
   (as the firmware's do); NMI, SVC, PendSV, DebugMon and SysTick return at once unless an image
   defines them. Device interrupt n is the weak name IRQ<n>_Handler, bound to Default_Handler. */
  .syntax unified
  .cpu cortex-m4
  .thumb

  .macro weak_spin name
  .section .text.\name,"ax",%progbits
  .weak \name
  .type \name, %function
\name:
  b .
  .size \name, . - \name
  .endm

  .macro weak_return name
  .section .text.\name,"ax",%progbits
  .weak \name
  .type \name, %function
\name:
  bx lr
  .size \name, . - \name
  .endm

  .section .text.Reset_Handler,"ax",%progbits
  .global Reset_Handler
  .type Reset_Handler, %function
Reset_Handler:
  ldr r0, =_sdata
  ldr r1, =_edata
  ldr r2, =_sidata
1:cmp r0, r1
  bhs 2f
  ldr r3, [r2], #4
  str r3, [r0], #4
  b 1b
2:ldr r0, =_sbss
  ldr r1, =_ebss
  movs r3, #0
3:cmp r0, r1
  bhs 4f
  str r3, [r0], #4
  b 3b
4:bl main
  b .
  .size Reset_Handler, . - Reset_Handler

  .section .text.Default_Handler,"ax",%progbits
  .global Default_Handler
  .type Default_Handler, %function
Default_Handler:
  b .
  .size Default_Handler, . - Default_Handler

  weak_spin HardFault_Handler
  weak_spin MemManage_Handler
  weak_spin BusFault_Handler
  weak_spin UsageFault_Handler
  weak_return NMI_Handler
  weak_return SVC_Handler
  weak_return DebugMon_Handler
  weak_return PendSV_Handler
  weak_return SysTick_Handler

  .macro irq_entry n
  .word IRQ\n\()_Handler
  .weak IRQ\n\()_Handler
  .thumb_set IRQ\n\()_Handler, Default_Handler
  .endm

  .section .isr_vector,"a",%progbits
  .global g_pfnVectors
g_pfnVectors:
  .word _estack
  .word Reset_Handler
  .word NMI_Handler
  .word HardFault_Handler
  .word MemManage_Handler
  .word BusFault_Handler
  .word UsageFault_Handler
  .word 0, 0, 0, 0
  .word SVC_Handler
  .word DebugMon_Handler
  .word 0
  .word PendSV_Handler
  .word SysTick_Handler
  .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81
  irq_entry \n
  .endr
