// The platform test double: LL/CMSIS-named operations that record into the global Recorder and exchange
// SPI bytes with the ScriptedChip instead of touching registers.
#include <cstdio>

#include "corvane/sim/radio/nrf24l01p_registers.hpp"

#include "recorder.h"
#include "stm32l4xx.h"
#include "stm32l4xx_ll_bus.h"
#include "stm32l4xx_ll_gpio.h"
#include "stm32l4xx_ll_spi.h"
#include "stm32l4xx_ll_usart.h"
#include "stm32l4xx_ll_utils.h"

GPIO_TypeDef corvane_double_GPIOA{"GPIOA"};
GPIO_TypeDef corvane_double_GPIOB{"GPIOB"};
GPIO_TypeDef corvane_double_GPIOC{"GPIOC"};
SPI_TypeDef corvane_double_SPI1{"SPI1"};
USART_TypeDef corvane_double_USART2{"USART2"};

namespace corvane_double {
namespace {

namespace radio = corvane::sim::radio;

constexpr uint8_t kRegStatus = radio::reg::STATUS;
constexpr uint8_t kRegFifoStatus = radio::reg::FIFO_STATUS;
constexpr uint8_t kStatusIrqFlags = radio::bits::STATUS_IRQ_FLAGS;
constexpr uint32_t kCsnPin = LL_GPIO_PIN_4;
constexpr uint32_t kCePin = LL_GPIO_PIN_8;
// Far beyond any scripted run: a firmware loop that never polls ends here instead of hanging the test.
constexpr long kRunawayBytes = 2'000'000;

std::string format(const char* fmt, unsigned long a) {
  char text[96];
  std::snprintf(text, sizeof text, fmt, a);
  return text;
}

void count_byte() {
  Recorder& r = recorder();
  if (++r.bytes_total > kRunawayBytes) {
    throw Runaway("firmware sent more than " + std::to_string(kRunawayBytes) + " bytes without ending");
  }
}

}  // namespace

Recorder& recorder() {
  static Recorder instance;
  return instance;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  return text;
}

void ScriptedChip::reset() {
  registers_.clear();
  replies_.clear();
  frame_.clear();
  answer_.clear();
  polls_served_ = 0;
  stores_writes = true;
  line_level.reset();
  poll_budget.reset();
  // The chip's power-on values, from the simulator's register map of the chip: the address registers
  // hold five bytes, the others one.
  for (const radio::RadioRegister& row : radio::kRegisterMap) {
    registers_[row.address] =
        row.kind == radio::RegisterKind::address ? Bytes(5, row.reset) : Bytes{row.reset};
  }
}

void ScriptedChip::set_register(uint8_t reg, Bytes value) { registers_[reg] = std::move(value); }

Bytes ScriptedChip::register_bytes(uint8_t reg) const {
  auto it = registers_.find(reg);
  return it == registers_.end() ? Bytes{0x00} : it->second;
}

void ScriptedChip::queue_reply(uint8_t command, Bytes data) { replies_[command].push_back(std::move(data)); }

void ScriptedChip::select() {
  frame_.clear();
  answer_.clear();
}

uint8_t ScriptedChip::exchange(uint8_t mosi) {
  if (frame_.empty()) {
    if (mosi == kRegFifoStatus) {
      if (poll_budget && polls_served_ >= *poll_budget) {
        recorder().note("end of script");
        throw EndOfScript{};
      }
      polls_served_++;
    }
    auto queued = replies_.find(mosi);
    if (queued != replies_.end() && !queued->second.empty()) {
      answer_ = queued->second.front();
      queued->second.pop_front();
    } else if (mosi <= 0x1F) {
      answer_ = registers_[mosi];
    }
    frame_.push_back(mosi);
    // The chip shifts out STATUS while it takes the command byte.
    return line_level ? *line_level : registers_[kRegStatus].at(0);
  }
  const size_t index = frame_.size() - 1;
  frame_.push_back(mosi);
  if (line_level) return *line_level;
  return index < answer_.size() ? answer_[index] : 0x00;
}

void ScriptedChip::deselect() {
  if (frame_.size() >= 2 && stores_writes && frame_[0] >= 0x20 && frame_[0] <= 0x3F) {
    const uint8_t reg = frame_[0] & 0x1F;
    if (reg == kRegStatus) {
      registers_[kRegStatus][0] &= static_cast<uint8_t>(~(frame_[1] & kStatusIrqFlags));
    } else if (reg != kRegFifoStatus) {
      Bytes& value = registers_[reg];
      for (size_t i = 0; i + 1 < frame_.size() && i < value.size(); i++) value[i] = frame_[i + 1];
    }
  }
  frame_.clear();
  answer_.clear();
}

void Recorder::reset() {
  csn_high = false;
  ce_high = false;
  csn_raised_while_high = 0;
  transactions.clear();
  console.clear();
  delays.clear();
  log.clear();
  faults.clear();
  chip.reset();
  spi = Spi{};
  usart = Usart{};
  open_transaction.reset();
  bytes_total = 0;
}

std::vector<std::string> Recorder::mosi_frames() const {
  std::vector<std::string> frames;
  for (const SpiTransaction& t : transactions) frames.push_back(hex(t.mosi));
  return frames;
}

void Recorder::note_console(char byte) {
  console += byte;
  if (log.empty() || log.back().rfind("console: ", 0) != 0) log.emplace_back("console: ");
  log.back() += byte;
}

void Recorder::open_frame(bool by_falling_edge) {
  open_transaction = SpiTransaction{};
  open_transaction->opened_by_falling_edge = by_falling_edge;
  chip.select();
}

void Recorder::close_frame() {
  if (!open_transaction) return;
  note("spi " + hex(open_transaction->mosi));
  transactions.push_back(*open_transaction);
  open_transaction.reset();
  chip.deselect();
}

}  // namespace corvane_double

using corvane_double::format;
using corvane_double::kCePin;
using corvane_double::kCsnPin;
using corvane_double::recorder;

void NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  recorder().note(format("NVIC_SetPriorityGrouping %lu", PriorityGroup));
}

void LL_AHB2_GRP1_EnableClock(uint32_t Periphs) {
  recorder().note(format("LL_AHB2_GRP1_EnableClock 0x%08lX", Periphs));
}

void LL_APB1_GRP1_EnableClock(uint32_t Periphs) {
  recorder().note(format("LL_APB1_GRP1_EnableClock 0x%08lX", Periphs));
}

void LL_APB2_GRP1_EnableClock(uint32_t Periphs) {
  recorder().note(format("LL_APB2_GRP1_EnableClock 0x%08lX", Periphs));
}

ErrorStatus LL_GPIO_Init(GPIO_TypeDef* GPIOx, LL_GPIO_InitTypeDef* init) {
  char text[160];
  std::snprintf(text, sizeof text,
                "LL_GPIO_Init %s pins 0x%04lX mode %lu speed %lu output %lu pull %lu af %lu", GPIOx->name,
                static_cast<unsigned long>(init->Pin), static_cast<unsigned long>(init->Mode),
                static_cast<unsigned long>(init->Speed), static_cast<unsigned long>(init->OutputType),
                static_cast<unsigned long>(init->Pull), static_cast<unsigned long>(init->Alternate));
  recorder().note(text);
  return SUCCESS;
}

void LL_GPIO_SetOutputPin(GPIO_TypeDef* GPIOx, uint32_t PinMask) {
  auto& r = recorder();
  if (GPIOx == GPIOA && (PinMask & kCsnPin) != 0) {
    if (r.csn_high) {
      r.csn_raised_while_high++;
    } else {
      r.csn_high = true;
      r.close_frame();
    }
  }
  if (GPIOx == GPIOA && (PinMask & kCePin) != 0 && !r.ce_high) {
    r.ce_high = true;
    r.note("CE high");
  }
  if (GPIOx != GPIOA || (PinMask & ~(kCsnPin | kCePin)) != 0) {
    r.note(std::string("LL_GPIO_SetOutputPin ") + GPIOx->name + format(" 0x%04lX", PinMask));
  }
}

void LL_GPIO_ResetOutputPin(GPIO_TypeDef* GPIOx, uint32_t PinMask) {
  auto& r = recorder();
  if (GPIOx == GPIOA && (PinMask & kCsnPin) != 0 && r.csn_high) {
    r.csn_high = false;
    r.open_frame(true);
  }
  if (GPIOx == GPIOA && (PinMask & kCePin) != 0 && r.ce_high) {
    r.ce_high = false;
    r.note("CE low");
  }
  if (GPIOx != GPIOA || (PinMask & ~(kCsnPin | kCePin)) != 0) {
    r.note(std::string("LL_GPIO_ResetOutputPin ") + GPIOx->name + format(" 0x%04lX", PinMask));
  }
}

void LL_SPI_SetRxFIFOThreshold(SPI_TypeDef* SPIx, uint32_t Threshold) {
  if (SPIx != SPI1) recorder().fault("SPI threshold set on an instance other than SPI1");
  recorder().spi.rx_threshold = Threshold;
}

void LL_SPI_Enable(SPI_TypeDef* SPIx) {
  if (SPIx != SPI1) recorder().fault("enable on an instance other than SPI1");
  recorder().spi.enabled = true;
}

// BSY reads 1 on the first poll of each byte, so a caller that does not wait on it is not caught out,
// while TXE and RXNE read 0 on their first poll and a caller that skips the wait is recorded as a fault.
uint32_t LL_SPI_IsActiveFlag_BSY(SPI_TypeDef*) {
  auto& spi = recorder().spi;
  return (spi.bsy_polls++ == 0) ? 1U : 0U;
}

uint32_t LL_SPI_IsActiveFlag_TXE(SPI_TypeDef*) {
  auto& spi = recorder().spi;
  if (spi.txe_polls++ == 0) return 0U;
  spi.txe_seen = true;
  return 1U;
}

uint32_t LL_SPI_IsActiveFlag_RXNE(SPI_TypeDef*) {
  auto& spi = recorder().spi;
  if (!spi.rx_data) return 0U;
  if (spi.rxne_polls++ == 0) return 0U;
  spi.rxne_seen = true;
  return 1U;
}

void LL_SPI_TransmitData8(SPI_TypeDef* SPIx, uint8_t TxData) {
  auto& r = recorder();
  corvane_double::count_byte();
  if (SPIx != SPI1) r.fault("byte sent on an instance other than SPI1");
  if (!r.spi.enabled) r.fault(format("byte 0x%02lX sent with SPI1 disabled", TxData));
  if (r.spi.rx_threshold != LL_SPI_RX_FIFO_TH_QUARTER) {
    r.fault(
        format("byte 0x%02lX sent with the RX FIFO threshold at half (RXNE would wait for 16 bits)", TxData));
  }
  if (!r.spi.txe_seen) r.fault(format("byte 0x%02lX sent without waiting for TXE", TxData));
  if (r.spi.rx_data) r.fault(format("byte 0x%02lX sent before the previous reply was read", TxData));
  if (r.csn_high) {
    r.fault(format("byte 0x%02lX sent with CSN high", TxData));
    return;
  }
  if (!r.open_transaction) r.open_frame(false);
  const uint8_t miso = r.chip.exchange(TxData);
  r.open_transaction->mosi.push_back(TxData);
  r.open_transaction->miso.push_back(miso);
  r.spi.rx_data = miso;
  r.spi.bsy_polls = 0;
  r.spi.txe_polls = 0;
  r.spi.txe_seen = false;
  r.spi.rxne_polls = 0;
  r.spi.rxne_seen = false;
}

uint8_t LL_SPI_ReceiveData8(SPI_TypeDef*) {
  auto& r = recorder();
  if (!r.spi.rx_data) {
    r.fault("data register read with nothing received");
    return 0x00;
  }
  if (!r.spi.rxne_seen) r.fault("data register read without waiting for RXNE");
  const uint8_t value = *r.spi.rx_data;
  r.spi.rx_data.reset();
  return value;
}

ErrorStatus LL_USART_Init(USART_TypeDef* USARTx, LL_USART_InitTypeDef* init) {
  char text[200];
  std::snprintf(
      text, sizeof text,
      "LL_USART_Init %s baud %lu data %lu stop %lu parity %lu direction 0x%02lX flow %lu oversampling %lu",
      USARTx->name, static_cast<unsigned long>(init->BaudRate), static_cast<unsigned long>(init->DataWidth),
      static_cast<unsigned long>(init->StopBits), static_cast<unsigned long>(init->Parity),
      static_cast<unsigned long>(init->TransferDirection),
      static_cast<unsigned long>(init->HardwareFlowControl), static_cast<unsigned long>(init->OverSampling));
  recorder().note(text);
  return recorder().usart.enabled ? ERROR : SUCCESS;
}

void LL_USART_ConfigAsyncMode(USART_TypeDef* USARTx) {
  recorder().note(std::string("LL_USART_ConfigAsyncMode ") + USARTx->name);
}

void LL_USART_Enable(USART_TypeDef* USARTx) {
  recorder().note(std::string("LL_USART_Enable ") + USARTx->name);
  recorder().usart.enabled = true;
}

uint32_t LL_USART_IsActiveFlag_TXE(USART_TypeDef*) {
  auto& usart = recorder().usart;
  if (usart.txe_polls++ == 0) return 0U;
  usart.txe_seen = true;
  return 1U;
}

void LL_USART_TransmitData8(USART_TypeDef* USARTx, uint8_t Value) {
  auto& r = recorder();
  corvane_double::count_byte();
  if (USARTx != USART2) r.fault("console byte sent on a port other than USART2");
  if (!r.usart.enabled) r.fault(format("console byte 0x%02lX sent before USART2 was enabled", Value));
  if (!r.usart.txe_seen) r.fault(format("console byte 0x%02lX sent without waiting for TXE", Value));
  r.usart.txe_polls = 0;
  r.usart.txe_seen = false;
  r.note_console(static_cast<char>(Value));
}

void LL_mDelay(uint32_t Delay) {
  auto& r = recorder();
  r.delays.push_back(Delay);
  r.note(format("LL_mDelay %lu", Delay));
  if (r.delays.size() > 100000) throw corvane_double::Runaway("more than 100000 waits without ending");
}
