// A test bench for the engine's upper layers over the real association
// layer: the LT control, application control and FIN layers and the
// association layer run as in the engine, served by the main loop's order of
// calls; a scripted transport layer stands for the network, and the test
// plays SWIFT's side at the association level (it confirms connections,
// answers ASS with CON and sends its own PDUs). Records of the message
// process are written as slinkgpa writes them and dispatched as the main
// loop does; what the engine sends back goes through the real NINT layer
// onto a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjktl.h"
#include "slengine/fjkupper.h"
#include "testsupport/instance.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/osipipes.h"

namespace stackbench {

using Bytes = std::vector<uint8_t>;

struct Sent {
    uint8_t type;       // FJKTTSR type
    uint16_t conn_id;
    Bytes data;
    Bytes calling, called;
};

struct Status {
    int16_t code;
    std::string name;   // 20 bytes, in ASCII
};

// EBCDIC of an ASCII text, and back.
std::string e(const std::string& ascii);
std::string a(const std::string& ebcdic);

class Bench {
public:
    explicit Bench(const zibol::test::Instance& inst);
    ~Bench();

    // A record of the message process: the PDU text and names 1 and 2 (ASCII,
    // converted to EBCDIC) and the 16-byte key; dispatched by its fourth byte.
    void record(const std::string& pdu, const std::string& name1, const std::string& name2,
                const std::string& key = std::string(16, '\x11'));
    // The main loop's layer calls until none has work (bounded).
    void pump();
    // The partner: confirm connection id; a PDU on it; a transport
    // disconnect; an incoming connection.
    void confirm(uint16_t id);
    void pdu(uint16_t id, const Bytes& p);
    void dat(uint16_t id, const std::string& text);   // ASCII, sent as EBCDIC DAT
    void tdisc(uint16_t id, uint8_t reason = 0);
    // CON for an ASS or RES, with an authentication block under key (or
    // none, for LT control).
    Bytes con(const std::string& nameA, const std::string& key = "", const std::string& counters = "00000000",
              const Bytes& ref = Bytes(8, 0x40));
    // The CBT abort of command 7.
    void cbtAbort();
    void timeOut();   // the main loop's application expiry check, every time due

    std::vector<Sent> takeSent();
    std::vector<Status> takeStatuses();
    // The network's PDUs handed to the message process, in ASCII.
    std::vector<std::string> received;
    // The association layer's state of the association with name A.
    std::string aiState(const std::string& nameA);
    int aiBlocks();
    int lts();

    fjkcbtcb_s cbt{};
    QRXDOSMessageQueue pipe;
};

// 20-byte names.
std::string name20(const std::string& text);
// Whether the authentication block of a PDU's parameters carries the MAC
// of its first 32 bytes under key.
bool authOk(const Bytes& params, const std::string& key);

}  // namespace stackbench
