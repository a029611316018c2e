// The STM32L476's peripherals that the simulator models, one row per instance (RM0351 table 1 for
// the addresses, chapter 6.4 for the RCC enable and reset bits, table 58 for the interrupt lines).
// Stm32l476Peripherals builds, maps, resets and clock-checks the models from these rows alone.
#pragma once

#include <stdexcept>
#include <string_view>

#include "corvane/sim/models/exti.hpp"
#include "corvane/sim/models/flash_interface.hpp"
#include "corvane/sim/models/gpio_port.hpp"
#include "corvane/sim/models/peripheral_row.hpp"
#include "corvane/sim/models/pwr.hpp"
#include "corvane/sim/models/rcc.hpp"
#include "corvane/sim/models/spi.hpp"
#include "corvane/sim/models/syscfg.hpp"
#include "corvane/sim/models/usart.hpp"

namespace corvane::sim {

// Port A keeps its debug pins (PA13 SWDIO, PA14 SWCLK, PA15 JTDI) in alternate function with their
// pulls, port B its PB3/PB4 (SWO, NJTRST); every other pin starts analog.
inline constexpr auto kGpioaRegisters = GpioPort::register_table({0xABFF'FFFF, 0x0C00'0000, 0x6400'0000});
inline constexpr auto kGpiobRegisters = GpioPort::register_table({0xFFFF'FEBF, 0x0000'0000, 0x0000'0100});
inline constexpr auto kGpiocRegisters = GpioPort::register_table({0xFFFF'FFFF, 0x0000'0000, 0x0000'0000});

// In build order: RCC first (every other model asks it for clocks), SYSCFG before EXTI (which reads
// its port selection). Reset runs in the same order.
inline constexpr PeripheralRow kStm32l476Catalogue[] = {
    {.name = "RCC", .base = 0x4002'1000, .irqs = {5}, .make = build<Rcc>},
    {.name = "FLASH", .base = 0x4002'2000, .irqs = {4}, .make = build<FlashInterface>},
    {.name = "PWR",
     .base = 0x4000'7000,
     .gate = ClockGate{Rcc::kApb1enr1, Rcc::kApb1rstr1, Rcc::kApb1enr1Pwr},
     .kernel = {.bus = BusClock::pclk1},
     .make = build<Pwr>},
    {.name = "SYSCFG",
     .base = 0x4001'0000,
     .gate = ClockGate{Rcc::kApb2enr, Rcc::kApb2rstr, Rcc::kApb2enrSyscfg},
     .kernel = {.bus = BusClock::pclk2},
     .make = build<Syscfg>},
    {.name = "EXTI", .base = 0x4001'0400, .irqs = {6, 7, 8, 9, 10, 23, 40}, .make = build<Exti>},
    {.name = "SPI1",
     .base = 0x4001'3000,
     .gate = ClockGate{Rcc::kApb2enr, Rcc::kApb2rstr, Rcc::kApb2enrSpi1},
     .kernel = {.bus = BusClock::pclk2},
     .irqs = {35},
     .make = build<Spi>},
    {.name = "USART1",
     .base = 0x4001'3800,
     .gate = ClockGate{Rcc::kApb2enr, Rcc::kApb2rstr, Rcc::kApb2enrUsart1},
     .kernel = {.bus = BusClock::pclk2, .ccipr_select_shift = Rcc::kUsart1selShift},
     .irqs = {37},
     .make = build<Usart>},
    {.name = "USART2",
     .base = 0x4000'4400,
     .gate = ClockGate{Rcc::kApb1enr1, Rcc::kApb1rstr1, Rcc::kApb1enr1Usart2},
     .kernel = {.bus = BusClock::pclk1, .ccipr_select_shift = Rcc::kUsart2selShift},
     .irqs = {38},
     .make = build<Usart>},
    {.name = "GPIOA",
     .base = 0x4800'0000,
     .gate = ClockGate{Rcc::kAhb2enr, Rcc::kAhb2rstr, Rcc::kAhb2enrGpioa},
     .registers = kGpioaRegisters,
     .make = build<GpioPort>},
    {.name = "GPIOB",
     .base = 0x4800'0400,
     .gate = ClockGate{Rcc::kAhb2enr, Rcc::kAhb2rstr, Rcc::kAhb2enrGpiob},
     .registers = kGpiobRegisters,
     .make = build<GpioPort>},
    {.name = "GPIOC",
     .base = 0x4800'0800,
     .gate = ClockGate{Rcc::kAhb2enr, Rcc::kAhb2rstr, Rcc::kAhb2enrGpioc},
     .registers = kGpiocRegisters,
     .make = build<GpioPort>},
};

// The row of the peripheral called `name` ("SPI1"); a name not in the catalogue is a programming
// error (std::out_of_range, or a compile error where the name is a constant).
constexpr const PeripheralRow& stm32l476_row(std::string_view name) {
  for (const PeripheralRow& row : kStm32l476Catalogue) {
    if (row.name == name) return row;
  }
  throw std::out_of_range("no " + std::string(name) + " in the STM32L476 catalogue");
}

}  // namespace corvane::sim
