#include "corvane/sim/radio/board_radio.hpp"

namespace corvane::sim::radio {

BoardRadio::BoardRadio(Scheduler& scheduler, Diagnostics& diagnostics)
    : chip_(scheduler, diagnostics), air_(scheduler, diagnostics) {
  air_.attach(chip_);
}

void BoardRadio::add_transmitters(const Scenario& scenario) { radio::add_transmitters(air_, scenario); }

void BoardRadio::report(std::ostream& out, bool registers) const {
  air_.print_summary(out);
  if (registers) chip_.dump(out);
}

}  // namespace corvane::sim::radio
