/*
 * Draws the run as trace slices, counters and marks from callbacks that the constructor registers
 * on the board. Chip, pin, SPI, console and core events arrive as they happen and are stamped with
 * the current time or their frame's own; transmissions come through the air log in order of start,
 * possibly well after they ended, and use their own times. Open intervals (handlers, the running
 * thread, an SPI transaction, a console line, waits for acknowledgements) are held in members
 * until their end is known. close cuts off most of those still open at the current time before it
 * ends the file.
 */
#include "corvane/sim/views/board_timeline.hpp"

#include <charconv>
#include <cstdio>

#include "corvane/sim/radio/interferer.hpp"
#include "corvane/sim/radio/transmitter.hpp"
#include "corvane/sim/views/radio_command_name.hpp"

namespace corvane::sim::views {
namespace {

// Processes, in the order the timeline shows them, and their fixed tracks.
enum Process : int { kTransmitters = 1, kAir = 2, kChip = 3, kMcu = 4 };
// Track numbers need to be unique only within their process.
enum ChipTrack : int { kModeTrack = 1, kAckTrack = 2 };
enum McuTrack : int {
  kThreadTrack = 1,
  kHandlerTrack = 2,
  kTransactionTrack = 3,
  kByteTrack = 4,
  kConsoleTrack = 5
};
// Air tracks: per channel a block of lanes; interferers after the channels.
constexpr int kLanesPerChannel = 64;
// Channels 0 to 125 take tracks 1 to 8064 (125 * 64 + 63 + 1), so the first interferer gets 8065
// and cannot collide with a lane.
constexpr int kInterfererTracks = 1 + 126 * kLanesPerChannel;

std::string number(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2).ptr);
}

// An SPI byte as --trace spi prints it: "MOSI 0x07  MISO 0x0E".
std::string spi_byte_name(std::uint8_t mosi, std::uint8_t miso) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // The dots at positions 7, 8, 18 and 19 are overwritten below; changing this text means changing
  // those indexes.
  std::string name = "MOSI 0x..  MISO 0x..";
  name[7] = kDigits[mosi >> 4];
  name[8] = kDigits[mosi & 0x0F];
  name[18] = kDigits[miso >> 4];
  name[19] = kDigits[miso & 0x0F];
  return name;
}

// A console line's name: without its line end.
std::string line_name(const std::string& line) {
  std::string name = line;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  // A line holding nothing but its line end still gets a readable slice name.
  return name.empty() ? "(empty line)" : name;
}

}  // namespace

BoardTimeline::BoardTimeline(Board& board, AirLog* air_log, const std::string& path, SimTime from,
                             SimTime until)
    : board_(board), radio_(board.radio()), file_(path, from, until) {
  const BoardDescription& wiring = board.description();
  Machine& machine = board.machine();
  if (radio_ != nullptr) {
    file_.name_process(kTransmitters, "transmitters", 1);
    const auto& transmitters = radio_->air().transmitters();
    for (std::size_t i = 0; i < transmitters.size(); ++i)
      file_.name_thread(kTransmitters, static_cast<int>(i) + 1, transmitters[i]->config().name);
    file_.name_process(kAir, "air", 2);
    file_.name_process(kChip, "radio chip (nRF24L01+)", 3);
    file_.name_thread(kChip, kModeTrack, "mode");
    file_.name_thread(kChip, kAckTrack, "acknowledgements");
    mode_ = std::make_unique<RadioModeTrack>(
        radio_->chip(), now(),
        [this](std::string_view mode, SimTime a, SimTime b) { file_.slice(kChip, kModeTrack, mode, a, b); });
    radio_->air().observe(*this);
    radio_->chip().on_transmit_step([this] {
      if (mode_) mode_->observe(now());
    });
    // This sink is the only source of the transmitter, air and acknowledgement tracks: without an
    // air log they stay empty.
    if (air_log != nullptr) air_log->add_sink([this](const AirTransmission& t) { transmission(t); });
    sample_fifo();
  }
  file_.name_process(kMcu, "MCU", 4);
  file_.name_thread(kMcu, kThreadTrack, "thread");
  // The core counts as running thread code from the moment the timeline is fitted.
  thread_since_ = now();
  file_.name_thread(kMcu, kHandlerTrack, "handlers");
  file_.name_thread(kMcu, kTransactionTrack, "SPI1 transactions");
  file_.name_thread(kMcu, kByteTrack, "SPI1 bytes");
  file_.name_thread(kMcu, kConsoleTrack, std::string(wiring.console_usart) + " console lines");

  // Starts from the pin's real level, because chip_select ignores a call that repeats the level it
  // knows.
  csn_level_ = board.pin_level(wiring.spi_csn);
  const Pin csn = wiring.spi_csn, ce = wiring.radio_ce, irq = wiring.radio_irq;
  // The listener is told which pin of the port changed, so it has to pick out its own.
  board.port(csn).add_listener([this, csn](unsigned pin, bool level) {
    if (pin == csn.number) chip_select(level);
  });
  board.port(ce).add_listener([this, ce](unsigned pin, bool) {
    if (pin == ce.number && mode_) mode_->observe(now());
  });
  // Written once up front so that the counter has a value before the first edge.
  file_.counter(kChip, "IRQ (0: asserted)", now(), board.pin_level(irq) ? 1 : 0);
  board.port(irq).add_listener([this, irq](unsigned pin, bool level) {
    if (pin == irq.number) file_.counter(kChip, "IRQ (0: asserted)", now(), level ? 1 : 0);
  });
  board.mcu().spi1().on_frame([this](SimTime start, SimTime end, std::uint8_t mosi, std::uint8_t miso) {
    spi_byte(start, end, mosi, miso);
  });
  board.console_usart().on_tx_frame(
      [this](SimTime start, SimTime end, std::uint8_t byte) { console_byte(start, end, byte); });
  machine.observe_activity(this);
}

BoardTimeline::~BoardTimeline() {
  board_.machine().observe_activity(nullptr);
  if (radio_ != nullptr) radio_->chip().on_transmit_step({});
}

SimTime BoardTimeline::now() const { return board_.machine().now(); }

void BoardTimeline::sample_fifo() {
  const std::size_t level = radio_->chip().rx_fifo().size();
  // The empty optional equals no level, so the first sample is written even when the FIFO is
  // empty.
  if (fifo_level_ == level) return;
  fifo_level_ = level;
  file_.counter(kChip, "RX FIFO", now(), static_cast<double>(level));
}

// ---- MCU ----

void BoardTimeline::thread_stops(SimTime at) {
  // Does nothing when the thread is already stopped, as when one handler pre-empts another. A
  // stretch of no length leaves no slice.
  if (!thread_since_) return;
  if (at > *thread_since_) file_.slice(kMcu, kThreadTrack, "running", *thread_since_, at);
  thread_since_.reset();
}

void BoardTimeline::exception_entered(unsigned number) {
  thread_stops(now());
  // The pre-empted handler stays open beneath this one; its slice will span the inner one, which
  // shows them nested.
  handlers_.emplace_back(number, now());
}

void BoardTimeline::exception_returned(unsigned number) {
  // Handlers return innermost first; one that does not is cut where the return happened.
  while (!handlers_.empty()) {
    // With 15 entered and 22 inside it, a return from 15 closes both now, 22 first.
    const auto [entered, since] = handlers_.back();
    handlers_.pop_back();
    file_.slice(kMcu, kHandlerTrack, board_.machine().nvic().exception_name(entered), since, now());
    if (entered == number) break;
  }
  // When the next exception is entered at the same instant, thread_stops drops the empty stretch
  // this opens.
  if (handlers_.empty()) thread_since_ = now();
}

void BoardTimeline::slept(bool wfe, SimTime since) {
  // Asleep in thread mode, the thread's track shows it; a handler's sleep goes on the handlers' track.
  const bool in_thread = handlers_.empty();
  // Called on waking, with the time sleep began. A thread running since 100 that slept from 150 to
  // 400 gives "running" 100-150 and "wfi" 150-400, and runs again from 400.
  if (in_thread) thread_stops(since);
  file_.slice(kMcu, in_thread ? kThreadTrack : kHandlerTrack, wfe ? "wfe" : "wfi", since, now());
  if (in_thread) thread_since_ = now();
}

void BoardTimeline::chip_select(bool level) {
  if (level == csn_level_) return;
  csn_level_ = level;
  if (!level) {
    transaction_start_ = now();
    command_.reset();
    transaction_bytes_ = 0;
    return;
  }
  // Empty when chip select rises without a start having been seen; then there is no transaction to
  // draw.
  if (transaction_start_) {
    const std::string name = command_ ? radio_command_name(*command_) : "no bytes";
    file_.slice(kMcu, kTransactionTrack, name, *transaction_start_, now(),
                {{"bytes", std::to_string(transaction_bytes_)}});
    transaction_start_.reset();
  }
  // The finished command may have changed the mode or taken a payload out of the FIFO, so both are
  // looked at again.
  if (mode_) mode_->observe(now());
  if (radio_ != nullptr) sample_fifo();
}

void BoardTimeline::spi_byte(SimTime start, SimTime end, std::uint8_t mosi, std::uint8_t miso) {
  // A chip select that was low before anyone watched it (the pin set up as a low output) starts the
  // transaction with its first byte.
  if (!transaction_start_ && !board_.pin_level(board_.description().spi_csn)) {
    // Without this the rising edge would look like a repeated level in chip_select, and the
    // transaction would never be closed.
    csn_level_ = false;
    transaction_start_ = start;
    transaction_bytes_ = 0;
  }
  // Only a transaction's first byte is its command; the bytes after it are just counted.
  if (transaction_start_ && !command_) command_ = mosi;
  ++transaction_bytes_;
  file_.slice(kMcu, kByteTrack, spi_byte_name(mosi, miso), start, end);
  if (mode_) mode_->observe(now());
}

void BoardTimeline::console_byte(SimTime start, SimTime end, std::uint8_t byte) {
  if (line_.empty()) line_start_ = start;
  line_ += static_cast<char>(byte);
  // Kept for close, which ends an unfinished line at its last byte instead of at the end of the
  // run.
  line_end_ = end;
  if (byte != '\n') return;
  file_.slice(kMcu, kConsoleTrack, line_name(line_), line_start_, end,
              {{"text", TraceEventFile::quoted(line_)}});
  line_.clear();
}

// ---- air ----

void BoardTimeline::transmission_began(std::uint64_t, SimTime) {
  if (mode_) mode_->observe(now());
}

void BoardTimeline::transmission_ended(const radio::AirRecord& record) {
  // The end of a packet is when the receiver may have stored it, so the level is sampled here and
  // not when the log releases the packet later.
  if (record.kind == radio::AirRecord::Kind::packet) sample_fifo();
  // A transmitting chip changes mode as its packets and acknowledgements begin and end.
  if (mode_) mode_->observe(now());
}

// Called by the air log, so now() may be later than the transmission; everything below takes its
// times from `t`.
void BoardTimeline::transmission(const AirTransmission& t) {
  air_track(t);
  transmitter_track(t);
  if (t.kind == radio::AirRecord::Kind::acknowledgement) {
    // The chip turns round to send it, then sends it.
    file_.slice(kChip, kAckTrack, "TX settling", t.start - std::min(t.start, radio::kSettlingTime), t.start);
    file_.slice(kChip, kAckTrack, "TX acknowledgement", t.start, t.end,
                {{"outcome", TraceEventFile::quoted(name(t.outcome))}});
  }
}

// Picks the first lane that is free at `start` and opens a new one when all are busy. Calls have
// to come in order of start. Slices 0-100, 50-150 and 100-200 get lanes 0, 1 and 0: a lane is free
// again at the very moment its slice ends.
int BoardTimeline::air_lane(std::uint8_t channel, SimTime start, SimTime end) {
  std::vector<SimTime>& free_at = lanes_[channel];
  std::size_t lane = 0;
  while (lane < free_at.size() && free_at[lane] > start) ++lane;
  if (lane == free_at.size() && lane < kLanesPerChannel) {
    free_at.push_back(0);
    const int tid = 1 + channel * kLanesPerChannel + static_cast<int>(lane);
    file_.name_thread(
        kAir, tid,
        "channel " + std::to_string(channel) + (lane == 0 ? "" : " overlap " + std::to_string(lane)));
  }
  // With all 64 lanes busy the last one is shared, and the max below keeps the later of the two
  // ends.
  lane = std::min<std::size_t>(lane, kLanesPerChannel - 1);
  free_at[lane] = std::max(free_at[lane], end);
  return 1 + channel * kLanesPerChannel + static_cast<int>(lane);
}

void BoardTimeline::air_track(const AirTransmission& t) {
  using Kind = radio::AirRecord::Kind;
  const TraceEventFile::Args args = {{"record", std::to_string(t.number)},
                                     {"outcome", TraceEventFile::quoted(name(t.outcome))},
                                     {"power_dbm", number(t.power_dbm)},
                                     {"interferer", std::to_string(t.interferer)}};
  if (t.kind == Kind::burst) {
    const unsigned index = t.source_index.value_or(0);
    const int tid = kInterfererTracks + static_cast<int>(index);
    // The track is named at the first burst, as the band in its name comes from the transmission:
    // centre 2437 and width 20 give "2427-2447 MHz".
    if (!named_interferers_[index]) {
      named_interferers_[index] = true;
      char band[64];
      std::snprintf(band, sizeof band, " %g-%g MHz", t.centre_mhz - t.width_mhz / 2,
                    t.centre_mhz + t.width_mhz / 2);
      file_.name_thread(kAir, tid, "'" + t.source + "'" + band);
    }
    file_.slice(kAir, tid, "burst", t.start, t.end, args);
    return;
  }
  const std::string what = t.kind == Kind::acknowledgement
                               ? "acknowledgement PID " + std::to_string(t.fields.packet_id)
                               : "'" + t.source + "' packet " + std::to_string(t.packet_number) +
                                     " attempt " + std::to_string(t.attempt);
  file_.slice(kAir, air_lane(t.channel, t.start, t.end), what, t.start, t.end, args);
}

void BoardTimeline::close_wait(unsigned transmitter, SimTime end, bool acknowledged) {
  const auto found = waits_.find(transmitter);
  if (found == waits_.end()) return;
  // A copy, because erasing the entry would leave a reference dangling.
  const Wait wait = found->second;
  waits_.erase(found);
  const int tid = static_cast<int>(transmitter) + 1;
  file_.slice(kTransmitters, tid, acknowledged ? "acknowledged" : "no acknowledgement", wait.from, end);
  // A packet is lost only when its last attempt's wait has run out in full. If the wait ends at
  // 500 but the run stops at 400, the slice ends at 400 without a mark.
  if (!acknowledged && wait.last_attempt && end >= wait.until) file_.mark(kTransmitters, tid, "lost", end);
}

void BoardTimeline::transmitter_track(const AirTransmission& t) {
  using Kind = radio::AirRecord::Kind;
  if (t.kind == Kind::acknowledgement) {
    for (auto& [transmitter, wait] : waits_) {
      if (wait.packet != t.answers) continue;
      // Taken only while the transmitter still listens for it.
      if (t.outcome == AirOutcome::heard && t.end <= wait.until) close_wait(transmitter, t.end, true);
      // close_wait has erased the entry the loop stands on, so the loop must not go on.
      break;
    }
    return;
  }
  if (t.kind != Kind::packet || !t.source_index) return;
  const unsigned index = *t.source_index;
  const int tid = static_cast<int>(index) + 1;
  // A wait still open when the same transmitter sends again got no acknowledgement. It ends when
  // its delay ran out, not at the new packet's start. This relies on the log's order, in which an
  // acknowledgement comes before any later attempt.
  const auto pending = waits_.find(index);
  if (pending != waits_.end()) close_wait(index, pending->second.until, false);
  const radio::TransmitterConfig& config = radio_->air().transmitters()[index]->config();
  const std::string name = "packet " + std::to_string(t.packet_number) +
                           (t.attempt > 1 ? " retransmission " + std::to_string(t.attempt - 1) : "");
  file_.slice(kTransmitters, tid, name, t.start, t.end,
              {{"PID", std::to_string(t.fields.packet_id)},
               {"outcome", TraceEventFile::quoted(views::name(t.outcome))}});
  // Without acknowledgements there is no wait, so the outcome alone decides; a duplicate or a full
  // FIFO still counts as heard.
  if (!config.auto_ack) {
    const bool heard = t.outcome == AirOutcome::heard || t.outcome == AirOutcome::duplicate ||
                       t.outcome == AirOutcome::fifo_full;
    if (!heard) file_.mark(kTransmitters, tid, "lost", t.end);
    return;
  }
  // Attempts count from 1: with a retransmit count of 3, attempt 4 is the last.
  waits_[index] =
      Wait{t.number, t.end, t.end + config.retransmit_delay(), t.attempt > config.retransmit_count};
}

bool BoardTimeline::close(std::string& error) {
  if (closed_) return true;
  closed_ = true;
  board_.machine().observe_activity(nullptr);
  const SimTime end = now();
  while (!waits_.empty()) {
    // close_wait takes the number by value and the end is worked out before the call, so erasing
    // the entry there does no harm; it also moves the loop on.
    const auto& [transmitter, wait] = *waits_.begin();
    close_wait(transmitter, std::min(end, wait.until), false);
  }
  while (!handlers_.empty()) {
    // Innermost first, each up to the end of the run. If any handler was open the thread was
    // already stopped, and thread_stops below adds nothing.
    file_.slice(kMcu, kHandlerTrack, board_.machine().nvic().exception_name(handlers_.back().first),
                handlers_.back().second, end);
    handlers_.pop_back();
  }
  thread_stops(end);
  if (!line_.empty())
    file_.slice(kMcu, kConsoleTrack, line_name(line_), line_start_, line_end_,
                {{"text", TraceEventFile::quoted(line_)}});
  // The last mode segment has to be written before the file is closed.
  if (mode_) mode_->finish(end);
  return file_.close(end, error);
}

}  // namespace corvane::sim::views
