// The segment framing, the connect phase and the data phase of the
// data-transfer servers: the input is what a partner sends, as the byte stream
// of the server over TCP/IP (bit 0 of the first byte clear) or as the records
// of the server over APPC (bit 0 set; each record a status byte, a 16-bit
// length and its bytes); with bit 1 set it begins with the connect request,
// else it is what comes after the connect. Whatever came in, the phases end
// with an RC or the partner's end, the application data fits its buffer, the
// server sends only whole PDUs and change-direction trailers, and the error
// report it would send is formally correct.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dtsconv/dtsconv.h"

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

class Partner : public DtsTransport {
public:
    Partner(bool records, const uint8_t* data, size_t size) : records_(records), data_(data), size_(size) {}

    bool stream() const override { return !records_; }
    bool open() const override { return open_; }
    long piece() const override { return records_ ? 32000 : 28672; }

    long receive(DtsState& s, unsigned char* into, long length, uint32_t) override {
        if (!open_) return -1;
        if (!records_) {
            const long n = static_cast<long>(size_ - at_) < length ? static_cast<long>(size_ - at_) : length;
            std::memcpy(into, data_ + at_, static_cast<size_t>(n));
            at_ += static_cast<size_t>(n);
            return n;
        }
        lastData_ = false;
        if (left_ == 0) {
            // Status byte: bit 0 the turn comes with the record, 2 the partner
            // deallocates, 3 it reports an error; the input's end deallocates.
            if (at_ + 3 > size_ || (data_[at_] & 3) >= 2) {
                const bool error = at_ + 3 <= size_ && (data_[at_] & 3) == 3;
                open_ = false;
                s.terminated = true;
                if (error) DtsFail(s, 98, 22);
                return -1;
            }
            turnAfter_ = data_[at_] & 1;
            left_ = be16(data_ + at_ + 1);
            at_ += 3;
            if (left_ > size_ - at_) left_ = size_ - at_;
            if (left_ == 0) {
                // An empty record, or only the turn.
                lastData_ = !turnAfter_;
                turn_ = turnAfter_;
                return 0;
            }
        }
        lastData_ = true;
        const size_t n = static_cast<size_t>(length) < left_ ? static_cast<size_t>(length) : left_;
        std::memcpy(into, data_ + at_, n);
        at_ += n;
        left_ -= n;
        turn_ = left_ == 0 && turnAfter_;
        return static_cast<long>(n);
    }

    bool send(DtsState& s, const unsigned char* data, long length, Next next) override {
        if (records_ && !turn_) {
            // What CPI-C refuses: a send without the turn.
            DtsFail(s, 40, 25);
            return false;
        }
        if (next == Next::Data) {
            if (dataExpected_) {
                // The answer data that the AD PDU before it announced.
                if (static_cast<uint32_t>(length) != announced_) std::abort();
                dataExpected_ = false;
                return true;
            }
            if (length < 4 || be16(data) != length) std::abort();
            if (be16(data + 2) == GXT_PDU_AD) {
                if (length < 12) std::abort();
                announced_ = (uint32_t{be16(data + 8)} << 16) | be16(data + 10);
                dataExpected_ = true;
            }
            return true;
        }
        // The data phase hands the turn back; it never ends the conversation.
        const unsigned char turn[5] = {0x00, 0x05, 0x81, 0xFF, GXT_TRAILER_CHANGE_DIRECTION};
        if (next != Next::Turn || length != 5 || std::memcmp(data, turn, 5) != 0 || dataExpected_) std::abort();
        turn_ = false;
        return true;
    }

    void awaitTurn(DtsState& s) override {
        unsigned char none[1];
        while (s.rc == 0 && records_ && open_ && !turn_) {
            if (receive(s, none, 0, 0) < 0) break;
            if (lastData_) DtsFail(s, 25, 0);
        }
    }

private:
    bool records_;
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    bool open_ = true;
    size_t left_ = 0;  // of the record being received
    bool turnAfter_ = false, turn_ = false, lastData_ = false;
    bool dataExpected_ = false;
    uint32_t announced_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    static FILE* sink = std::fopen("/dev/null", "w");
    const bool records = data[0] & 1;
    Partner partner(records, data + 1, size - 1);
    DtsState s;
    s.tag = records ? "DTSAPC" : "DTSTCP";
    s.trace = sink;
    s.level = '3';
    s.service.traceFile = sink;
    s.service.traceLevel = '3';
    s.service.transport = records ? '1' : '2';
    const uint32_t initial = records ? 4096 : 40;
    s.data.data = static_cast<unsigned char*>(dtslib_malloc(initial));
    s.data.size = s.data.data ? initial : 0;
    gxttint(&s.service);

    if (data[0] & 2) DtsConnectPhase(s, partner);
    if (s.rc == 0 && !s.terminated) DtsDataPhase(s, partner);

    if (s.rc == 0 && !s.terminated) std::abort();
    if (s.data.length > s.data.size) std::abort();
    if (s.rc != 0) {
        DtsBuildErrorReport(s, records ? 11 : 12);
        if (gxttcde(s.pdu) != 0) std::abort();
    }
    dtslib_free(s.data.data);
    return 0;
}
