// The pcap writer: link type Ethernet, one TCP stream per call between
// 127.0.0.1 (the adapter, port 40000 + call id) and 127.0.0.2 (port 1998).
#include "pcap.h"

#include <ctime>

namespace x25 {

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

uint16_t checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

PcapWriter::PcapWriter(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return;
    const uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
    std::fwrite(global, sizeof global, 1, file_);
    std::fflush(file_);
}

PcapWriter::~PcapWriter() {
    if (file_) std::fclose(file_);
}

void PcapWriter::segment(uint32_t call, bool fromLocal, const Bytes& payload) {
    if (!file_) return;
    Stream& s = streams_[call];
    const int me = fromLocal ? 0 : 1;
    const uint16_t localPort = static_cast<uint16_t>(40000 + call % 20000);
    Bytes frame = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(fromLocal ? 2 : 1),
                   0x02, 0, 0, 0, 0, static_cast<uint8_t>(fromLocal ? 1 : 2), 0x08, 0x00};
    Bytes ip = {0x45, 0};
    put16(ip, static_cast<uint16_t>(40 + payload.size()));
    put16(ip, 0);
    put16(ip, 0x4000);
    ip.push_back(64);
    ip.push_back(6);
    put16(ip, 0);
    const Bytes a = {127, 0, 0, 1}, b = {127, 0, 0, 2};
    ip.insert(ip.end(), (fromLocal ? a : b).begin(), (fromLocal ? a : b).end());
    ip.insert(ip.end(), (fromLocal ? b : a).begin(), (fromLocal ? b : a).end());
    const uint16_t sum = checksum(ip.data(), ip.size());
    ip[10] = static_cast<uint8_t>(sum >> 8);
    ip[11] = static_cast<uint8_t>(sum);
    Bytes tcp;
    put16(tcp, fromLocal ? localPort : 1998);
    put16(tcp, fromLocal ? 1998 : localPort);
    put32(tcp, s.seq[me]);
    put32(tcp, s.seq[1 - me]);
    tcp.push_back(0x50);
    tcp.push_back(0x18);
    put16(tcp, 65535);
    put16(tcp, 0);
    put16(tcp, 0);
    s.seq[me] += static_cast<uint32_t>(payload.size());
    frame.insert(frame.end(), ip.begin(), ip.end());
    frame.insert(frame.end(), tcp.begin(), tcp.end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The time of the write, to the microsecond: what the capture is read for.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint32_t rec[4] = {static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec / 1000),
                             static_cast<uint32_t>(frame.size()), static_cast<uint32_t>(frame.size())};
    std::fwrite(rec, sizeof rec, 1, file_);
    std::fwrite(frame.data(), frame.size(), 1, file_);
    std::fflush(file_);
}

}  // namespace x25
