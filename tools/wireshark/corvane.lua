-- Wireshark dissector for corvane-sim's air captures (--pcap): link type USER0 (147), each record
-- our own header (format version 1, described in README.md under "Wireshark: the air's capture")
-- followed by the packet's bits after the preamble, as they arrived where the receiver decoded them:
-- address, the 9-bit packet control field (payload length, PID, NO_ACK), payload, CRC.
--
--   wireshark -X lua_script:tools/wireshark/corvane.lua capture.pcap
--   tshark -X lua_script:tools/wireshark/corvane.lua -r capture.pcap -Y 'corvane.outcome == "collided"'
--
-- The CRC is checked here, over the bits as captured (CRC-8 x^8+x^2+x+1 or CRC-16 x^16+x^12+x^5+1,
-- from all ones), so a capture shows which packets arrived corrupted whatever the simulator said.

local corvane = Proto("corvane", "Corvane air record")

local kinds = { [0] = "data packet", [1] = "acknowledgement", [2] = "interferer burst" }
local rates = { [0] = "250 kbit/s", [1] = "1 Mbit/s", [2] = "2 Mbit/s", [255] = "none" }
local outcomes = { [0] = "heard", [1] = "collided", [2] = "noise", [3] = "CRC failed",
                   [4] = "address not ours", [5] = "duplicate", [6] = "FIFO full",
                   [7] = "not received", [8] = "none" }

local f = {
  version = ProtoField.uint8("corvane.version", "Format version"),
  header_length = ProtoField.uint8("corvane.header_length", "Header length"),
  kind = ProtoField.uint8("corvane.kind", "Kind", base.DEC, kinds),
  channel = ProtoField.uint8("corvane.channel", "Channel"),
  rate = ProtoField.uint8("corvane.rate", "Data rate", base.DEC, rates),
  address_width = ProtoField.uint8("corvane.address_width", "Address width (bytes)"),
  crc_length = ProtoField.uint8("corvane.crc_length", "CRC length (bytes)"),
  tx_power = ProtoField.int8("corvane.tx_power", "Transmit power (dBm)"),
  rx_power = ProtoField.double("corvane.rx_power", "Received power (dBm)"),
  outcome = ProtoField.string("corvane.outcome", "Outcome"),
  outcome_code = ProtoField.uint8("corvane.outcome_code", "Outcome code", base.DEC, outcomes),
  attempt = ProtoField.uint8("corvane.attempt", "Attempt"),
  source = ProtoField.uint16("corvane.source", "Source (scenario index; 65535 the receiver)"),
  bit_errors = ProtoField.uint16("corvane.bit_errors", "Bit errors"),
  record = ProtoField.uint64("corvane.record", "Record number"),
  interferer = ProtoField.uint64("corvane.interferer", "Interfering record"),
  frequency = ProtoField.double("corvane.frequency", "Centre frequency (MHz)"),
  width = ProtoField.double("corvane.width", "Occupied width (MHz)"),
  address = ProtoField.bytes("corvane.address", "Address", base.NONE),
  length = ProtoField.uint8("corvane.length", "Payload length field"),
  pid = ProtoField.uint8("corvane.pid", "PID"),
  no_ack = ProtoField.bool("corvane.no_ack", "NO_ACK"),
  payload = ProtoField.bytes("corvane.payload", "Payload", base.NONE),
  crc = ProtoField.uint16("corvane.crc", "CRC", base.HEX),
  crc_computed = ProtoField.uint16("corvane.crc_computed", "CRC computed", base.HEX),
  crc_status = ProtoField.string("corvane.crc_status", "CRC status"),
}
corvane.fields = f

local crc_bad = ProtoExpert.new("corvane.crc_bad", "CRC does not match what arrived", expert.group.CHECKSUM,
                                expert.severity.WARN)
local too_short = ProtoExpert.new("corvane.too_short", "Record shorter than its header says",
                                  expert.group.MALFORMED, expert.severity.ERROR)
corvane.experts = { crc_bad, too_short }

local bxor = (bit32 and bit32.bxor) or bit.bxor

-- Bit `n` (from 0, most significant first) of the bytes from `offset` on.
local function bit_at(tvb, offset, n)
  local byte = tvb(offset + math.floor(n / 8), 1):uint()
  return math.floor(byte / 2 ^ (7 - n % 8)) % 2
end

local function bits(tvb, offset, first, count)
  local value = 0
  for i = 0, count - 1 do value = value * 2 + bit_at(tvb, offset, first + i) end
  return value
end

-- The CRC over `count` bits from `offset`, `width` 8 or 16.
local function crc_over(tvb, offset, count, width)
  local top = 2 ^ (width - 1)
  local modulus = 2 ^ width
  local poly = width == 8 and 0x07 or 0x1021
  local crc = modulus - 1
  for i = 0, count - 1 do
    local feedback = (crc >= top) ~= (bit_at(tvb, offset, i) == 1)
    crc = (crc * 2) % modulus
    if feedback then crc = bxor(crc, poly) end
  end
  return crc
end

-- The bytes that `count_bits` bits from bit `first` span, for highlighting.
local function span(tvb, offset, first, count_bits)
  local from = math.floor(first / 8)
  local to = math.floor((first + count_bits - 1) / 8)
  return tvb(offset + from, to - from + 1)
end

function corvane.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "Corvane"
  local root = tree:add(corvane, tvb())
  if tvb:len() < 2 or tvb:len() < tvb(1, 1):uint() or tvb(1, 1):uint() < 36 then
    root:add_proto_expert_info(too_short)
    return
  end
  local header = tvb(1, 1):uint()
  local kind = tvb(2, 1):uint()
  local channel = tvb(3, 1):uint()
  local width = tvb(5, 1):uint()
  local crc_bytes = tvb(6, 1):uint()
  local outcome = tvb(10, 1):uint()
  local outcome_name = outcomes[outcome] or ("unknown " .. outcome)

  root:add(f.version, tvb(0, 1))
  root:add(f.header_length, tvb(1, 1))
  root:add(f.kind, tvb(2, 1))
  root:add(f.channel, tvb(3, 1))
  root:add(f.rate, tvb(4, 1))
  root:add(f.address_width, tvb(5, 1))
  root:add(f.crc_length, tvb(6, 1))
  root:add(f.tx_power, tvb(7, 1))
  root:add(f.rx_power, tvb(8, 2), tvb(8, 2):int() / 100)
  root:add(f.outcome, tvb(10, 1), outcome_name)
  root:add(f.outcome_code, tvb(10, 1))
  root:add(f.attempt, tvb(11, 1))
  root:add(f.source, tvb(12, 2))
  root:add(f.bit_errors, tvb(14, 2))
  root:add(f.record, tvb(16, 8))
  root:add(f.interferer, tvb(24, 8))
  root:add(f.frequency, tvb(32, 2), tvb(32, 2):uint() / 10)
  root:add(f.width, tvb(34, 2), tvb(34, 2):uint() / 10)

  local info = string.format("%s ch %d", kinds[kind] or "?", channel)
  local frame_bits = 8 * (tvb:len() - header)
  if kind == 2 or width == 0 then
    pinfo.cols.info = info .. string.format(" %.1f MHz wide", tvb(34, 2):uint() / 10)
    return
  end
  local payload_bytes = math.floor((frame_bits - 8 * width - 9 - 8 * crc_bytes) / 8)
  if payload_bytes < 0 or (crc_bytes ~= 1 and crc_bytes ~= 2) then
    root:add_proto_expert_info(too_short)
    return
  end
  local frame = root:add(corvane, tvb(header), "Packet as on the air")
  frame:add(f.address, tvb(header, width))
  local control = 8 * width
  frame:add(f.length, span(tvb, header, control, 6), bits(tvb, header, control, 6))
  local pid = bits(tvb, header, control + 6, 2)
  frame:add(f.pid, span(tvb, header, control + 6, 2), pid)
  frame:add(f.no_ack, span(tvb, header, control + 8, 1), bits(tvb, header, control + 8, 1) == 1)
  local payload_at = control + 9
  if payload_bytes > 0 then
    local bytes = ByteArray.new()
    bytes:set_size(payload_bytes)
    for i = 0, payload_bytes - 1 do bytes:set_index(i, bits(tvb, header, payload_at + 8 * i, 8)) end
    frame:add(f.payload, bytes:tvb("Payload")())
  end
  local crc_at = payload_at + 8 * payload_bytes
  local crc = bits(tvb, header, crc_at, 8 * crc_bytes)
  local computed = crc_over(tvb, header, crc_at, 8 * crc_bytes)
  local crc_range = span(tvb, header, crc_at, 8 * crc_bytes)
  frame:add(f.crc, crc_range, crc)
  frame:add(f.crc_computed, crc_range, computed):set_generated()
  local status = crc == computed and "good" or "bad"
  local status_item = frame:add(f.crc_status, crc_range, status)
  status_item:set_generated()
  if crc ~= computed then status_item:add_proto_expert_info(crc_bad) end

  pinfo.cols.info = string.format("%s %s PID %d, %d bytes, %s%s", info, tostring(tvb(header, width):bytes()),
                                  pid, payload_bytes, outcome_name, crc == computed and "" or ", CRC bad")
end

local encapsulation = (wtap_encaps and wtap_encaps.USER0) or (wtap and wtap.USER0) or 45
DissectorTable.get("wtap_encap"):add(encapsulation, corvane)
