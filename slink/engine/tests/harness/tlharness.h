// A test bench for the transport layer: it links the layer between a fake
// network link layer, which records every request (and every NSDU) and lets
// the test inject the peer's, and a fake association layer, which records
// every indication. Both directions can be written as X.25 Data packets
// inside XOT (TCP port 1998) into a pcap file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slengine/fjktl.h"
#include "usereqs/fjkcbt.h"

namespace tlbench {

using Bytes = std::vector<uint8_t>;

// What the layer asked of the network link layer.
struct NetRequest {
    int32_t code;   // 1 connect, 2 response, 3 data, 4 disconnect
    Bytes data;     // the NSDU of a data request
};

// What the layer indicated to the association layer (user data copied).
struct Indication {
    uint8_t type;
    uint16_t conn_id;
    Bytes user_data;
    Bytes called, calling, responding;
    uint8_t reason;
};

// A pcap of the traffic, one XOT connection: the Call and Call Accepted of
// the virtual circuit first, then a Data packet per NSDU in each direction.
class Capture {
public:
    explicit Capture(const std::string& path);
    ~Capture();
    void localToPeer(const Bytes& nsdu);
    void peerToLocal(const Bytes& nsdu);

private:
    void packet(bool fromLocal, const Bytes& x25);
    void* file_ = nullptr;
    uint32_t seq_[2] = {1000, 5000};
    uint8_t ps_[2] = {0, 0};
};

struct Settings {
    uint16_t tpdu = 256;
    uint16_t maxCredit = 15;
    uint8_t initialCredit = 15;
    char extended = 'N';
    uint16_t connections = 60;
};

class Bench {
public:
    Bench();
    ~Bench();
    // Type 5 with the settings.
    void init(const Settings& s = Settings());
    // Type 8.
    void terminate();
    // Connects the network as the peer's connect indication would and
    // answers the layer's network connect response (nothing on the wire).
    void networkUp();
    // Type 1 while the network is up; the new connection id.
    uint16_t connect(const Bytes& calling, const Bytes& called, const Bytes& userData = {});
    // Type 1 while there is no network connection, then the confirmation.
    uint16_t connectOverNewNetwork(const Bytes& calling, const Bytes& called);
    // Type 2, 3, 4; data returns the request's result.
    void respond(uint16_t id, const Bytes& responding = {});
    uint8_t data(uint16_t id, const Bytes& tsdu);
    void disconnect(uint16_t id, const Bytes& userData = {});
    void tick();
    // The peer's NSDU as a data indication; then every re-entry served.
    void inject(const Bytes& nsdu);
    void networkDisconnect();
    // Serves the re-entry requests as the main loop does until none is left.
    void pump();
    // Opens a connection from the local side: CR out, the peer's CC in
    // (credit and options as given; its source reference peerRef).
    uint16_t open(uint16_t peerRef = 0x0700, uint8_t credit = 15, uint8_t options = 0x30);

    // The NSDUs sent since the last take, and all requests so far.
    std::vector<Bytes> takeSent();
    std::vector<Indication> takeIndications();
    std::vector<NetRequest>& requests();
    void capture(const std::string& path);

    fjkcbtcb_s cbt{};
};

// The bench of the process (the fakes reach it).
Bench* current();

// Hex text "30 EF 00" to bytes and back.
Bytes hex(const std::string& text);
std::string hexOf(const Bytes& b);

}  // namespace tlbench
