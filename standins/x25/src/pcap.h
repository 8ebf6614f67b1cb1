// A pcap file of the adapter's XOT traffic: every XOT segment of every call,
// both ways, as an Ethernet, IPv4 and TCP frame whose peer side is port 1998,
// so that tshark decodes XOT and X.25 without options.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace x25 {

class PcapWriter {
public:
    // Opens (truncates) path; writing stays off when it cannot be opened.
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;
    // One XOT segment of the call with that id; outgoing when fromLocal.
    void segment(uint32_t call, bool fromLocal, const std::vector<uint8_t>& bytes);

private:
    FILE* file_ = nullptr;
    struct Stream {
        uint32_t seq[2] = {1000, 5000};
    };
    std::map<uint32_t, Stream> streams_;
};

}  // namespace x25
