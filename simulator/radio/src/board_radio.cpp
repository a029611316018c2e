#include "corvane/sim/radio/board_radio.hpp"

namespace corvane::sim::radio {

BoardRadio::BoardRadio(Scheduler& scheduler, Diagnostics& diagnostics, Air* shared)
    : chip_(scheduler, diagnostics),
      own_air_(shared == nullptr ? std::make_unique<Air>(scheduler, diagnostics) : nullptr),
      air_(shared == nullptr ? own_air_.get() : shared) {
  air_->attach(chip_);
}

void BoardRadio::add_transmitters(const Scenario& scenario) { radio::add_transmitters(*air_, scenario); }

void BoardRadio::report(std::ostream& out, bool registers) const {
  air_->print_summary(out);
  if (registers) chip_.dump(out);
}

}  // namespace corvane::sim::radio
