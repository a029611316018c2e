/*
 * Translates the radio model's reception verdict into the outcome shown in the views. Most
 * verdicts map one to one; two are split further: bit errors by whether they changed the address,
 * and an unreceived packet by whether an enabled pipe has its address.
 */
#include "corvane/sim/views/air_outcome.hpp"

#include "corvane/sim/radio/air.hpp"

namespace corvane::sim::views {
namespace {

// The address width is compared first, since a receiver set to another width cannot match the
// packet on any pipe. Bit n of EN_RXADDR enables pipe n: with 0x03, only pipes 0 and 1 are
// compared.
bool addressed_to(const radio::AirPacket& packet, const radio::Nrf24l01p& receiver) {
  if (packet.address_bytes != receiver.address_bytes()) return false;
  const std::uint8_t enabled = receiver.register_value(radio::reg::EN_RXADDR);
  for (unsigned pipe = 0; pipe < 6; ++pipe) {
    if ((enabled & (1u << pipe)) != 0 && receiver.address_of_pipe(pipe) == packet.address) return true;
  }
  return false;
}

// Bit errors the receiver caught: in the address (it no longer matches), or elsewhere (the CRC fails).
AirOutcome lost_to_bit_errors(const radio::AirRecord& record) {
  // Compares the address as received with the one sent. Without a received frame there is nothing
  // to compare, and the result is crc_failed.
  const bool address_hit = record.frame != nullptr && record.frame->fields.address != record.packet->address;
  return address_hit ? AirOutcome::noise : AirOutcome::crc_failed;
}

}  // namespace

std::string_view name(AirOutcome outcome) {
  switch (outcome) {
    case AirOutcome::heard:
      return "heard";
    case AirOutcome::collided:
      return "collided";
    case AirOutcome::noise:
      return "noise";
    case AirOutcome::crc_failed:
      return "CRC failed";
    case AirOutcome::address_not_ours:
      return "address not ours";
    case AirOutcome::duplicate:
      return "duplicate";
    case AirOutcome::fifo_full:
      return "FIFO full";
    case AirOutcome::not_received:
      return "not received";
    case AirOutcome::none:
      return "none";
  }
  // Reached only by a value that is no enumerator; with no default label, compilers can warn when
  // a new outcome lacks a case.
  return "?";
}

AirOutcome outcome_of(const radio::AirRecord& record, const radio::Nrf24l01p& receiver) {
  using radio::Reception;
  // Also keeps the cases below from dereferencing a null packet.
  if (record.kind == radio::AirRecord::Kind::burst || record.packet == nullptr) return AirOutcome::none;
  switch (record.reception) {
    case Reception::delivered:
      return AirOutcome::heard;
    case Reception::collided:
      return AirOutcome::collided;
    case Reception::noise:
      return lost_to_bit_errors(record);
    case Reception::duplicate:
      return AirOutcome::duplicate;
    case Reception::fifo_full:
      return AirOutcome::fifo_full;
    // The one verdict that needs the receiver's current registers, so the call has to come before
    // they change.
    case Reception::not_received:
      return addressed_to(*record.packet, receiver) ? AirOutcome::not_received : AirOutcome::address_not_ours;
  }
  return AirOutcome::none;
}

}  // namespace corvane::sim::views
