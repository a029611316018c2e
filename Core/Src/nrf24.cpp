// nRF24L01+ driver: register access over SPI1 through the board primitives of RadioFunctions.h, chip
// bring-up, radio parameters, pipe set-up and payload reception. Every transaction is framed by CSN
// (low, command byte, data bytes, high); a partial register change is a read followed by a whole write.
#include "nrf24.h"

// SETUP_AW code for five-byte addresses, the widest the chip supports.
static const uint8_t nRF24_AW_CODE_5BYTES = 0x03U;
// SETUP_AW holds the address width minus two.
static const uint8_t nRF24_AW_CODE_OFFSET = 0x02U;
// Length of the echo-test pattern written into TX_ADDR.
static const uint8_t nRF24_TEST_ADDR_LEN = 0x05U;

// Reads one register: [R_REGISTER | reg, NOP -> value]. The register number is cut to five bits, so
// this always sends a register-read command.
static uint8_t nRF24_ReadReg(uint8_t reg) {
  nRF24_CSN_L();
  (void)nRF24_LL_RW(static_cast<uint8_t>(nRF24_CMD_R_REGISTER | (reg & nRF24_MASK_REG_MAP)));
  const uint8_t value = nRF24_LL_RW(nRF24_CMD_NOP);
  nRF24_CSN_H();
  return value;
}

// Writes one register (reg 0x00..0x1F) or sends a command byte (reg 0x20..0xFF). FLUSH_TX, FLUSH_RX,
// REUSE_TX_PL and NOP take no data byte, so `value` is not sent with them.
static void nRF24_WriteReg(uint8_t reg, uint8_t value) {
  nRF24_CSN_L();
  if (reg <= nRF24_MASK_REG_MAP) {
    (void)nRF24_LL_RW(static_cast<uint8_t>(nRF24_CMD_W_REGISTER | (reg & nRF24_MASK_REG_MAP)));
    (void)nRF24_LL_RW(value);
  } else {
    (void)nRF24_LL_RW(reg);
    if ((reg != nRF24_CMD_FLUSH_TX) && (reg != nRF24_CMD_FLUSH_RX) && (reg != nRF24_CMD_REUSE_TX_PL) &&
        (reg != nRF24_CMD_NOP)) {
      (void)nRF24_LL_RW(value);
    }
  }
  nRF24_CSN_H();
}

// Multi-byte read: `reg` is the complete command byte; `count` replies land in pBuf in the order the chip
// gives them (lowest byte first for multi-byte registers). A count of 0 sends the command alone.
// The byte exchange is inlined here (flatten): a payload is 33 exchanges in a row, and a call per byte
// would delay the report line the listen loop prints after it.
__attribute__((flatten)) static void nRF24_ReadMBReg(uint8_t reg, uint8_t* pBuf, uint8_t count) {
  nRF24_CSN_L();
  (void)nRF24_LL_RW(reg);
  while (count > 0U) {
    *pBuf = nRF24_LL_RW(nRF24_CMD_NOP);
    pBuf++;
    count--;
  }
  nRF24_CSN_H();
}

// Multi-byte write: `reg` is the complete command byte, followed by `count` bytes of pBuf in memory order.
static void nRF24_WriteMBReg(uint8_t reg, const uint8_t* pBuf, uint8_t count) {
  nRF24_CSN_L();
  (void)nRF24_LL_RW(reg);
  while (count > 0U) {
    (void)nRF24_LL_RW(*pBuf);
    pBuf++;
    count--;
  }
  nRF24_CSN_H();
}

void ReadMBReg(uint8_t reg, uint8_t* pBuf, uint8_t count) { nRF24_ReadMBReg(reg, pBuf, count); }

void nRF24_Init(void) {
  // CSN is still low from the pin set-up: the first write begins without a falling edge and leaves CSN
  // high. These are the chip's start values, written whole.
  nRF24_WriteReg(nRF24_REG_CONFIG, 0x08);      // one-byte CRC, powered down, PTX, all IRQ sources on the pin
  nRF24_WriteReg(nRF24_REG_EN_AA, 0x3F);       // auto-acknowledge on pipes 0 to 5
  nRF24_WriteReg(nRF24_REG_EN_RXADDR, 0x03);   // pipes 0 and 1 enabled
  nRF24_WriteReg(nRF24_REG_SETUP_AW, 0x03);    // five-byte addresses
  nRF24_WriteReg(nRF24_REG_SETUP_RETR, 0x03);  // retransmit delay 250 us, 3 retries
  nRF24_WriteReg(nRF24_REG_RF_CH, 0x02);       // channel 2
  nRF24_WriteReg(nRF24_REG_RF_SETUP, 0x0E);    // 2 Mbit/s, 0 dBm
  // Flags clear on writing ones, so this write clears nothing; nRF24_ClearIRQFlags below does.
  nRF24_WriteReg(nRF24_REG_STATUS, 0x00);
  nRF24_WriteReg(nRF24_REG_RX_PW_P0, 0x00);  // static payload widths 0: pipes not in use
  nRF24_WriteReg(nRF24_REG_RX_PW_P1, 0x00);
  nRF24_WriteReg(nRF24_REG_RX_PW_P2, 0x00);
  nRF24_WriteReg(nRF24_REG_RX_PW_P3, 0x00);
  nRF24_WriteReg(nRF24_REG_RX_PW_P4, 0x00);
  nRF24_WriteReg(nRF24_REG_RX_PW_P5, 0x00);
  nRF24_WriteReg(nRF24_REG_DYNPD, 0x00);    // no dynamic payload length on any pipe
  nRF24_WriteReg(nRF24_REG_FEATURE, 0x00);  // no dynamic length, ACK payload or no-ACK sending
  nRF24_FlushRX();
  nRF24_FlushTX();
  nRF24_ClearIRQFlags();
  // CSN is already high here; the line does not change.
  nRF24_CSN_H();
}

uint8_t nRF24_Check(void) {
  const uint8_t* const pattern = reinterpret_cast<const uint8_t*>(nRF24_TEST_ADDR);
  uint8_t rxbuf[nRF24_TEST_ADDR_LEN];
  // TX_ADDR is five bytes wide after nRF24_Init; it keeps the pattern afterwards.
  nRF24_WriteMBReg(nRF24_CMD_W_REGISTER | nRF24_REG_TX_ADDR, pattern, nRF24_TEST_ADDR_LEN);
  nRF24_ReadMBReg(nRF24_CMD_R_REGISTER | nRF24_REG_TX_ADDR, rxbuf, nRF24_TEST_ADDR_LEN);
  for (uint8_t i = 0U; i < nRF24_TEST_ADDR_LEN; i++) {
    if (rxbuf[i] != pattern[i]) {
      return 0U;
    }
  }
  return 1U;
}

void nRF24_ClearIRQFlags(void) {
  // RX_DR, TX_DS and MAX_RT clear on writing ones; the other STATUS bits go back as read.
  const uint8_t status = nRF24_ReadReg(nRF24_REG_STATUS);
  nRF24_WriteReg(nRF24_REG_STATUS, static_cast<uint8_t>(status | nRF24_MASK_STATUS_IRQ));
}

void nRF24_FlushTX(void) { nRF24_WriteReg(nRF24_CMD_FLUSH_TX, nRF24_CMD_NOP); }

void nRF24_FlushRX(void) { nRF24_WriteReg(nRF24_CMD_FLUSH_RX, nRF24_CMD_NOP); }

void nRF24_SetPowerMode(uint8_t mode) {
  uint8_t config = nRF24_ReadReg(nRF24_REG_CONFIG);
  if (mode == nRF24_PWR_UP) {
    config = static_cast<uint8_t>(config | nRF24_CONFIG_PWR_UP);
  } else {
    config = static_cast<uint8_t>(config & ~nRF24_CONFIG_PWR_UP);
  }
  nRF24_WriteReg(nRF24_REG_CONFIG, config);
}

void nRF24_SetOperationalMode(uint8_t mode) {
  // Only bit 0 of mode counts: PRIM_RX.
  uint8_t config = static_cast<uint8_t>(nRF24_ReadReg(nRF24_REG_CONFIG) & ~nRF24_CONFIG_PRIM_RX);
  config = static_cast<uint8_t>(config | (mode & nRF24_CONFIG_PRIM_RX));
  nRF24_WriteReg(nRF24_REG_CONFIG, config);
}

void nRF24_SetCRCScheme(uint8_t scheme) {
  uint8_t config = static_cast<uint8_t>(nRF24_ReadReg(nRF24_REG_CONFIG) & ~nRF24_MASK_CRC);
  config = static_cast<uint8_t>(config | (scheme & nRF24_MASK_CRC));
  nRF24_WriteReg(nRF24_REG_CONFIG, config);
}

void nRF24_SetRFChannel(uint8_t channel) { nRF24_WriteReg(nRF24_REG_RF_CH, channel); }

void nRF24_SetAutoRetr(uint8_t ard, uint8_t arc) {
  // The delay code fills the high nibble; its upper bits fall off the byte.
  nRF24_WriteReg(nRF24_REG_SETUP_RETR, static_cast<uint8_t>((ard << 4) | (arc & nRF24_MASK_RETR_ARC)));
}

void nRF24_SetAddrWidth(uint8_t addr_width) {
  nRF24_WriteReg(nRF24_REG_SETUP_AW, static_cast<uint8_t>(addr_width - nRF24_AW_CODE_OFFSET));
}

void nRF24_SetAddr(uint8_t pipe, const uint8_t* addr) {
  switch (pipe) {
    case nRF24_PIPETX:
    case nRF24_PIPE0:
    case nRF24_PIPE1: {
      // The width comes from the chip, so nRF24_SetAddrWidth must have run first. A code above the
      // five-byte code only comes from a chip that does not answer; it is held at five bytes so that
      // nothing beyond a five-byte address array is ever read.
      uint8_t aw_code = nRF24_ReadReg(nRF24_REG_SETUP_AW);
      if (aw_code > nRF24_AW_CODE_5BYTES) {
        aw_code = nRF24_AW_CODE_5BYTES;
      }
      const uint8_t width = static_cast<uint8_t>(aw_code + nRF24_AW_CODE_OFFSET);
      // The array is most significant byte first; the chip takes the lowest byte first.
      nRF24_CSN_L();
      (void)nRF24_LL_RW(static_cast<uint8_t>(nRF24_CMD_W_REGISTER | nRF24_ADDR_REGS[pipe]));
      for (uint8_t i = width; i > 0U; i--) {
        (void)nRF24_LL_RW(addr[i - 1U]);
      }
      nRF24_CSN_H();
      break;
    }
    case nRF24_PIPE2:
    case nRF24_PIPE3:
    case nRF24_PIPE4:
    case nRF24_PIPE5:
      // The chip holds only the lowest address byte of pipes 2 to 5; the rest comes from pipe 1.
      nRF24_WriteReg(nRF24_ADDR_REGS[pipe], addr[0]);
      break;
    default:
      break;
  }
}

void nRF24_SetTXPower(uint8_t tx_pwr) {
  const uint8_t rf_setup = static_cast<uint8_t>(nRF24_ReadReg(nRF24_REG_RF_SETUP) & ~nRF24_MASK_RF_PWR);
  nRF24_WriteReg(nRF24_REG_RF_SETUP, static_cast<uint8_t>(rf_setup | tx_pwr));
}

void nRF24_SetDataRate(uint8_t data_rate) {
  const uint8_t rf_setup = static_cast<uint8_t>(nRF24_ReadReg(nRF24_REG_RF_SETUP) & ~nRF24_MASK_DATARATE);
  nRF24_WriteReg(nRF24_REG_RF_SETUP, static_cast<uint8_t>(rf_setup | data_rate));
}

void nRF24_SetRXPipe(uint8_t pipe, uint8_t aa_state, uint8_t payload_len) {
  // The chip has six data pipes; there is no width register to look up for any other number, so such a
  // call changes nothing.
  if (pipe > nRF24_PIPE5) {
    return;
  }
  const uint8_t bit = static_cast<uint8_t>(1U << pipe);

  const uint8_t en_rxaddr = nRF24_ReadReg(nRF24_REG_EN_RXADDR);
  nRF24_WriteReg(nRF24_REG_EN_RXADDR, static_cast<uint8_t>((en_rxaddr | bit) & nRF24_MASK_EN_RX));

  nRF24_WriteReg(nRF24_RX_PW_PIPE[pipe], static_cast<uint8_t>(payload_len & nRF24_MASK_RX_PW));

  uint8_t en_aa = nRF24_ReadReg(nRF24_REG_EN_AA);
  if (aa_state == nRF24_AA_ON) {
    en_aa = static_cast<uint8_t>(en_aa | bit);
  } else {
    en_aa = static_cast<uint8_t>(en_aa & ~bit);
  }
  nRF24_WriteReg(nRF24_REG_EN_AA, en_aa);
}

void nRF24_EnableAA(uint8_t pipe) {
  // Pipes 0 to 7 map to the bits of EN_AA; higher numbers select no bit and the register goes back as read.
  const uint8_t bit = (pipe < 8U) ? static_cast<uint8_t>(1U << pipe) : 0U;
  const uint8_t en_aa = nRF24_ReadReg(nRF24_REG_EN_AA);
  nRF24_WriteReg(nRF24_REG_EN_AA, static_cast<uint8_t>(en_aa | bit));
}

uint8_t nRF24_GetStatus_RXFIFO(void) {
  // The TX FIFO bits of FIFO_STATUS are masked off.
  return static_cast<uint8_t>(nRF24_ReadReg(nRF24_REG_FIFO_STATUS) & nRF24_MASK_RXFIFO);
}

// Width of the top payload when the chip runs with dynamic payload length.
static uint8_t nRF24_GetRxDplPayloadWidth(void) {
  nRF24_CSN_L();
  (void)nRF24_LL_RW(nRF24_CMD_R_RX_PL_WID);
  const uint8_t value = nRF24_LL_RW(nRF24_CMD_NOP);
  nRF24_CSN_H();
  return value;
}

// Reads the payload at the top of the RX FIFO into pBuf (32 bytes) and its length into *length; returns the
// receiving pipe, or nRF24_RX_EMPTY when STATUS names none (the chip gives pipe 7 for an empty FIFO).
static nRF24_RXResult nRF24_ReadPayloadGeneric(uint8_t* pBuf, uint8_t* length, uint8_t dpl) {
  const uint8_t pipe = static_cast<uint8_t>((nRF24_ReadReg(nRF24_REG_STATUS) & nRF24_MASK_RX_P_NO) >> 1);
  if (pipe > nRF24_RX_PIPE5) {
    *length = 0U;
    return nRF24_RX_EMPTY;
  }

  if (dpl != 0U) {
    *length = nRF24_GetRxDplPayloadWidth();
  } else {
    *length = nRF24_ReadReg(nRF24_RX_PW_PIPE[pipe]);
  }
  // A width above 32 cannot come from a working chip (a corrupt dynamic width, or a static width register
  // read from a chip that does not answer). Reading it would overrun the 32-byte buffer, so the payload
  // is dropped with the whole RX FIFO and reported with length 0.
  if (*length > nRF24_MAX_PAYLOAD_WIDTH) {
    *length = 0U;
    nRF24_FlushRX();
  }

  if (*length != 0U) {
    nRF24_ReadMBReg(nRF24_CMD_R_RX_PAYLOAD, pBuf, *length);
  }
  return static_cast<nRF24_RXResult>(pipe);
}

nRF24_RXResult nRF24_ReadPayload(uint8_t* pBuf, uint8_t* length) {
  return nRF24_ReadPayloadGeneric(pBuf, length, 0U);
}
