// A test bench for the association layer: a scripted transport layer that
// records every request and hands out connection ids, recording LT control,
// application control and FIN association machines that keep every
// indication delivered to them, and the real NINT layer writing the records
// for the message process onto a pipe of a private instance, from which the
// bench reads them back as the message process would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slengine/fjkai.h"
#include "slengine/fjklayer.h"
#include "slengine/fjktl.h"
#include "testsupport/instance.h"
#include "usereqs/fjkcbt.h"
#include "usereqs/osipipes.h"

namespace aibench {

using Bytes = std::vector<uint8_t>;

// A transport request of the layer.
struct TRequest {
    uint8_t type;          // 1 connect, 2 response, 3 data, 4 disconnect
    uint16_t conn_id;      // types 2 to 4; for 1 the id handed out
    Bytes data;
    Bytes calling, called, responding;
};

// An indication delivered to an upper layer.
struct Delivery {
    std::string layer;     // "LTC", "APC", "FIN"
    std::string event;     // the indication name, without its blanks
    std::string nameA;     // 20 bytes
    Bytes params;
    Bytes userData;
    uint32_t error1, error2;
};

// A record for the message process, as read from the pipe.
struct Record {
    int32_t kind;
    int16_t dataLength;
    Bytes data;
    std::string name2;     // offset 72, 20 bytes
    int16_t status;
    int32_t statusDetail;
};

class Bench {
public:
    explicit Bench(const zibol::test::Instance& inst);
    ~Bench();

    // An upper layer's request ("AI-AIPDU"): primitive, layer, name A (padded
    // with blanks to 20), parameters and user data.
    void request(const std::string& primitive, const std::string& layer, const std::string& nameA,
                 const Bytes& params = {}, const Bytes& userData = {}, uint16_t reason = 0, uint8_t reasonByte = 0);
    // The main loop's calls, as long as they have work (bounded).
    void serve();
    // A transport indication through FJKNAIS0; then serve().
    void connectIndication(uint16_t id, const Bytes& called = Bytes(16, 0));
    void confirm(uint16_t id);
    void data(uint16_t id, const Bytes& tsdu);
    void disconnectIndication(uint16_t id, const Bytes& userData = {}, uint8_t reason = 0);
    void ack(uint16_t id);

    // Opens an association of layer from this side up to "OPEN": its
    // connection id.
    uint16_t open(const std::string& layer, const std::string& nameA, const Bytes& params = Bytes(64, 0x40));

    std::vector<TRequest> takeRequests();
    std::vector<Delivery> takeDeliveries();
    std::vector<Record> takeRecords();
    // The state of the association with name A, "" when it has no block.
    std::string state(const std::string& nameA);
    int blockCount();

    // The result the transport layer gives data requests.
    uint8_t dataResult = 0;
    fjkcbtcb_s cbt{};
    QRXDOSMessageQueue pipe;
};

// Name A of 20 bytes: text padded with blanks.
std::string name20(const std::string& text);
// PDUs as the partner sends them.
Bytes pduAss(const std::string& nameB, const std::string& nameA, const Bytes& params, const Bytes& userData = {});
Bytes pduCon(const std::string& nameB, const std::string& nameA, const Bytes& params = Bytes(64, 0x40));
Bytes pduRes(const std::string& nameB, const std::string& nameA, const Bytes& params = Bytes(64, 0x40));
Bytes pduDis(const std::string& nameB, const std::string& nameA, const Bytes& userData = {});

}  // namespace aibench
