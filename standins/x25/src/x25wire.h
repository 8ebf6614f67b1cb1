// The X.25 packet layer (modulo 8) as the adapter puts it inside XOT: the
// 4-byte XOT header, the packets the adapter sends and a parser for what a
// peer sends, which never reads past the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace x25 {

using Bytes = std::vector<uint8_t>;

// Packet type identifiers (third byte); Data packets have bit 0 clear, RR, RNR
// and REJ carry P(R) in the top three bits.
enum : uint8_t {
    PT_CALL_REQUEST = 0x0B,
    PT_CALL_ACCEPTED = 0x0F,
    PT_CLEAR_REQUEST = 0x13,
    PT_CLEAR_CONFIRM = 0x17,
    PT_INTERRUPT = 0x23,
    PT_INTERRUPT_CONFIRM = 0x27,
    PT_RESET_REQUEST = 0x1B,
    PT_RESET_CONFIRM = 0x1F,
    PT_RR = 0x01,
    PT_RNR = 0x05,
    PT_REJ = 0x09,
};

// The XOT header before each packet: version (0) and the packet's length,
// two bytes each.
constexpr size_t kXotHeader = 4;

// Largest X.25 packet an XOT header may announce: a Data packet of the largest
// packet size, or a Call with its longest address, facility and user data fields.
constexpr size_t kMaxPacket = 3 + 4096;

// What a peer's packet is.
enum class Kind {
    Data,
    RR,
    RNR,
    Reject,
    CallRequest,
    CallAccepted,
    ClearRequest,
    ClearConfirm,
    Interrupt,
    InterruptConfirm,
    ResetRequest,
    ResetConfirm,
    Unknown,     // a type the adapter does not take (Restart, Diagnostic, Registration, ...)
    Malformed,   // too short, wrong format identifier, fields past its end
};

struct Packet {
    Kind kind = Kind::Malformed;
    uint16_t lcn = 0;
    uint8_t ps = 0, pr = 0;
    bool more = false;
    uint8_t cause = 0, diagnostic = 0;
    std::string called, calling;   // address digits
    Bytes facilities;              // the facility field
    Bytes data;                    // Data: user data; Call: call user data; Interrupt: its byte
    uint8_t packetSize = 0, window = 0;   // from 0x42 and 0x43 facilities (0: absent)
};

// Parses one X.25 packet of n bytes.
Packet parse(const uint8_t* p, size_t n);

// Packets of the adapter; gfi is 0x10 (modulo 8).
Bytes callRequest(uint16_t lcn, const std::string& called, const std::string& calling, const Bytes& facilities,
                  const Bytes& userData);
Bytes callAccepted(uint16_t lcn, uint8_t sizeCode, uint8_t window);
Bytes clearRequest(uint16_t lcn, uint8_t cause, uint8_t diagnostic);
Bytes simple(uint16_t lcn, uint8_t type);
Bytes dataPacket(uint16_t lcn, uint8_t ps, uint8_t pr, bool more, const uint8_t* data, size_t n);
Bytes receiveReady(uint16_t lcn, uint8_t pr);

// The XOT segment of a packet: version 0 and length, big-endian.
Bytes xot(const Bytes& packet);

// log2 of a packet size (16 to 4096), the code of the 0x42 facility.
uint8_t sizeCode(int packetSize);

}  // namespace x25
