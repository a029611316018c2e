#include "corvane/sim/views/radio_mode_track.hpp"

#include <algorithm>

#include "corvane/sim/radio/nrf24l01p_registers.hpp"

namespace corvane::sim::views {

RadioModeTrack::RadioModeTrack(const radio::Nrf24l01p& chip, SimTime now, Emit emit)
    : chip_(chip), emit_(std::move(emit)), mode_(chip.mode()), since_(now) {
  plan(now);
}

std::string_view RadioModeTrack::display_name(Mode mode) {
  switch (mode) {
    case Mode::power_down:
      return "power-down";
    case Mode::powering_up:
      return "start-up";
    case Mode::standby_1:
      return "standby";
    case Mode::rx_settling:
      return "RX settling";
    case Mode::rx:
      return "RX";
    case Mode::standby_2:
      return "standby-II";
    case Mode::tx_settling:
      return "TX settling";
    case Mode::tx:
      return "TX";
    case Mode::awaiting_ack:
      return "waiting for the acknowledgement";
  }
  return "?";
}

void RadioModeTrack::enter(Mode mode, SimTime at) {
  if (mode == mode_) return;
  if (at > since_) emit_(display_name(mode_), since_, at);
  mode_ = mode;
  since_ = at;
}

void RadioModeTrack::observe(SimTime now) {
  for (const Step& step : planned_) {
    if (step.at <= now) enter(step.mode, step.at);
  }
  enter(chip_.mode(), now);
  plan(now);
}

void RadioModeTrack::plan(SimTime now) {
  namespace bits = radio::bits;
  const std::uint8_t config = chip_.register_value(radio::reg::CONFIG);
  const bool powered = (config & bits::CONFIG_PWR_UP) != 0;
  const bool listening = powered && (config & bits::CONFIG_PRIM_RX) != 0 && chip_.ce();
  if (!listening) {
    rx_requested_.reset();
  } else if (!rx_requested_) {
    rx_requested_ = now;
  }
  planned_.clear();
  if (!powered || !chip_.powered_up_at()) return;
  const SimTime ready = *chip_.powered_up_at() + radio::kPowerUpTime;
  if (mode_ == Mode::powering_up) {
    const Mode after = !chip_.ce()                            ? Mode::standby_1
                       : (config & bits::CONFIG_PRIM_RX) == 0 ? Mode::standby_2
                                                              : Mode::rx_settling;
    planned_.push_back({ready, after});
  }
  if (rx_requested_ && (mode_ == Mode::powering_up || mode_ == Mode::rx_settling))
    planned_.push_back({std::max(*rx_requested_, ready) + radio::kSettlingTime, Mode::rx});
}

void RadioModeTrack::finish(SimTime now) {
  for (const Step& step : planned_) {
    if (step.at <= now) enter(step.mode, step.at);
  }
  planned_.clear();
  if (now > since_) emit_(display_name(mode_), since_, now);
  since_ = now;
}

}  // namespace corvane::sim::views
