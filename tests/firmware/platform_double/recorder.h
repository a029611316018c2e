// What the firmware did to the board, as seen by the platform test double, and the scripted nRF24L01+
// that answers on MISO. One global Recorder; tests reset it before each run.
#ifndef CORVANE_DOUBLE_RECORDER_H
#define CORVANE_DOUBLE_RECORDER_H

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane_double {

using Bytes = std::vector<uint8_t>;

// Thrown by the double to end the firmware's endless listen loop once the scripted polls are spent.
struct EndOfScript {};

// Thrown when the firmware keeps going far beyond anything a test scripts (a loop that never polls).
struct Runaway : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One CSN frame: the bytes sent (MOSI) and received (MISO), in order.
struct SpiTransaction {
  Bytes mosi;
  Bytes miso;
  // False when CSN was already low as the first byte went out (no falling edge opened the frame).
  bool opened_by_falling_edge = true;
};

// Stand-in for the nRF24L01+ on the other end of SPI1. It keeps a register file with the chip's reset
// values, stores register writes (STATUS flags clear on writing ones), and answers register reads from
// it. Scripted replies for a command byte take precedence, one per transaction, in the order queued.
class ScriptedChip {
 public:
  ScriptedChip() { reset(); }
  void reset();

  void set_register(uint8_t reg, Bytes value);
  Bytes register_bytes(uint8_t reg) const;
  uint8_t register_value(uint8_t reg) const { return register_bytes(reg).at(0); }

  // The data bytes returned in the next transaction that starts with `command`.
  void queue_reply(uint8_t command, Bytes data);

  // When false, register writes are not stored (a chip that ignores what it is told).
  bool stores_writes = true;
  // When set, MISO is held at this level for every byte: no chip, a line that reads all ones or zeros.
  std::optional<uint8_t> line_level;
  // When set, the FIFO_STATUS read after this many has been served throws EndOfScript.
  std::optional<int> poll_budget;
  int polls_served() const { return polls_served_; }

  // SPI side, driven by the double
  void select();
  uint8_t exchange(uint8_t mosi);
  void deselect();

 private:
  std::map<uint8_t, Bytes> registers_;
  std::map<uint8_t, std::deque<Bytes>> replies_;
  Bytes frame_;
  Bytes answer_;
  int polls_served_ = 0;
};

class Recorder {
 public:
  void reset();

  // Line levels; CSN starts low, as the pin set-up leaves it.
  bool csn_high = false;
  bool ce_high = false;
  int csn_raised_while_high = 0;

  std::vector<SpiTransaction> transactions;
  std::string console;
  std::vector<uint32_t> delays;
  // Ordered log of every call, completed transaction ("spi 25 3C"), CE change, wait and console text.
  std::vector<std::string> log;
  // Misuse of the platform seen by the double (byte sent with SPI1 off, data read before RXNE, ...).
  std::vector<std::string> faults;

  ScriptedChip chip;

  // Frames of all transactions as hex MOSI strings, e.g. "25 C8".
  std::vector<std::string> mosi_frames() const;

  // Double internals
  struct Spi {
    bool enabled = false;
    uint32_t rx_threshold = 0;
    int bsy_polls = 0;
    int txe_polls = 0;
    bool txe_seen = false;
    std::optional<uint8_t> rx_data;
    int rxne_polls = 0;
    bool rxne_seen = false;
  } spi;
  struct Usart {
    bool enabled = false;
    bool txe_seen = false;
    int txe_polls = 0;
  } usart;
  std::optional<SpiTransaction> open_transaction;
  long bytes_total = 0;

  void note(const std::string& entry) { log.push_back(entry); }
  void note_console(char byte);
  void fault(const std::string& what) { faults.push_back(what); }
  void open_frame(bool by_falling_edge);
  void close_frame();
};

Recorder& recorder();

std::string hex(const Bytes& bytes);

}  // namespace corvane_double

#endif  // CORVANE_DOUBLE_RECORDER_H
