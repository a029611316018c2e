// The radio chip's mode over time, as segments: power-down, start-up, standby, RX settling, RX.
// The chip works its mode out when asked, from its registers, CE and its fixed timings (1.5 ms
// start-up, 130 µs RX settling); this track asks it after everything that can change it (each SPI
// byte, each CE edge) and plans the timed steps that follow, so each segment starts when the chip's
// did, not when someone next looked.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "corvane/sim/radio/nrf24l01p.hpp"

namespace corvane::sim::views {

class RadioModeTrack {
 public:
  using Emit = std::function<void(std::string_view mode, SimTime from, SimTime to)>;
  RadioModeTrack(const radio::Nrf24l01p& chip, SimTime now, Emit emit);

  // Something that may change the mode happened now.
  void observe(SimTime now);
  // The run ends now: the last segment.
  void finish(SimTime now);

  static std::string_view display_name(radio::Nrf24l01p::Mode mode);

 private:
  using Mode = radio::Nrf24l01p::Mode;
  void enter(Mode mode, SimTime at);
  void plan(SimTime now);

  const radio::Nrf24l01p& chip_;
  Emit emit_;
  Mode mode_;
  SimTime since_;
  std::optional<SimTime> rx_requested_;  // since PWR_UP, PRIM_RX and CE have all been set
  struct Step {
    SimTime at;
    Mode mode;
  };
  std::vector<Step> planned_;  // in time order
};

}  // namespace corvane::sim::views
