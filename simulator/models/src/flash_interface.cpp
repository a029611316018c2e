#include "corvane/sim/models/flash_interface.hpp"

namespace corvane::sim {

namespace {

constexpr RegisterInfo kRegisters[] = {
    {FlashInterface::kAcr, "ACR"},
    {FlashInterface::kPdkeyr, "PDKEYR"},
    {FlashInterface::kKeyr, "KEYR"},
    {FlashInterface::kOptkeyr, "OPTKEYR"},
    {FlashInterface::kSr, "SR"},
    {FlashInterface::kCr, "CR"},
    {FlashInterface::kEccr, "ECCR"},
    {FlashInterface::kOptr, "OPTR"},
    {FlashInterface::kPcrop1sr, "PCROP1SR"},
    {FlashInterface::kPcrop1er, "PCROP1ER"},
    {FlashInterface::kWrp1ar, "WRP1AR"},
    {FlashInterface::kWrp1br, "WRP1BR"},
    {FlashInterface::kPcrop2sr, "PCROP2SR"},
    {FlashInterface::kPcrop2er, "PCROP2ER"},
    {FlashInterface::kWrp2ar, "WRP2AR"},
    {FlashInterface::kWrp2br, "WRP2BR"},
};

constexpr std::uint32_t kAcrReset = 0x0000'0600;  // ICEN, DCEN, 0 wait states
// LATENCY PRFTEN ICEN DCEN ICRST DCRST RUN_PD SLEEP_PD
constexpr std::uint32_t kAcrWritable = 0x0000'7F07;
constexpr std::uint32_t kCrReset = 0xC000'0000;  // LOCK, OPTLOCK
// Option bytes as shipped: level 0 read protection, no write or proprietary-code protection.
constexpr std::uint32_t kOptrReset = 0xFFEF'F8AA;
constexpr std::uint32_t kPcropStartErased = 0x0000'FFFF;
constexpr std::uint32_t kWrpErased = 0x0000'00FF;  // start 0xFF above end 0x00: no protected area
constexpr unsigned kMaxLatency = 4;

}  // namespace

FlashInterface::FlashInterface(Diagnostics& diagnostics) : PeripheralModel("FLASH", kRegisters, diagnostics) {
  reset();
}

void FlashInterface::reset() {
  acr_ = kAcrReset;
  sr_ = 0;
  cr_ = kCrReset;
  eccr_ = 0;
  optr_ = kOptrReset;
}

std::uint32_t FlashInterface::read_register(std::uint32_t reg, unsigned) {
  switch (reg) {
    case kAcr:
      return acr_;
    case kSr:
      return sr_;
    case kCr:
      return cr_;
    case kEccr:
      return eccr_;
    case kOptr:
      return optr_;
    case kPcrop1sr:
    case kPcrop2sr:
      return kPcropStartErased;
    case kWrp1ar:
    case kWrp1br:
    case kWrp2ar:
    case kWrp2br:
      return kWrpErased;
    default:
      return 0;  // key registers are write-only, PCROPxER erased to 0
  }
}

void FlashInterface::write_register(std::uint32_t reg, std::uint32_t value, std::uint32_t lanes, unsigned) {
  switch (reg) {
    case kAcr: {
      const std::uint32_t next = merge(acr_, value, lanes) & kAcrWritable;
      const unsigned wait_states = next & 0x7u;
      if (wait_states > kMaxLatency)
        warn(reg, "LATENCY " + std::to_string(wait_states) + " is reserved (0 to 4 wait states)");
      const bool changed = (next & 0x7u) != (acr_ & 0x7u);
      acr_ = next;
      if (changed) {
        trace(TraceCategory::clock, "flash wait states " + std::to_string(wait_states));
        if (latency_changed_) latency_changed_();
      }
      break;
    }
    case kSr:
      break;  // write-1-to-clear flags; no programming, so none is ever set
    default:
      warn(reg, "flash programming and option bytes are not modelled; write " + hex(value) + " ignored");
  }
}

}  // namespace corvane::sim
