// The frames between the Vexline libraries and the queue manager: a request is
// a 32-bit length of what follows, a 32-bit operation and its fields; an answer
// is a 32-bit length, the completion and reason codes and its fields. Integers
// little-endian, records as in qv.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vexline {

enum Op : uint32_t {
    kConn = 1, kDisc, kOpen, kClose, kGet, kPut, kPut1, kInq, kCmit, kBack,
    kAdmin,  // a qvadmin command line; answered with its text
};

// Largest frame either side accepts: a whole message and its records.
constexpr uint32_t kMaxFrame = 4 * 1024 * 1024 + 4096;

struct BadFrame : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads fields from a received frame; a read past its end throws BadFrame.
class Reader {
public:
    Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), n_(size) {}
    int32_t i32() {
        int32_t v;
        bytes(&v, 4);
        return v;
    }
    void bytes(void* to, size_t len) {
        if (len > n_ - at_) throw BadFrame("frame too short");
        std::memcpy(to, p_ + at_, len);
        at_ += len;
    }
    template <class T> T rec() {
        T v;
        bytes(&v, sizeof v);
        return v;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(p_ + at_), n_ - at_);
        at_ = n_;
        return s;
    }
    size_t left() const { return n_ - at_; }

private:
    const uint8_t* p_;
    size_t n_, at_ = 0;
};

class Writer {
public:
    Writer& i32(int32_t v) { return bytes(&v, 4); }
    Writer& bytes(const void* p, size_t len) {
        s_.append(static_cast<const char*>(p), len);
        return *this;
    }
    template <class T> Writer& rec(const T& v) { return bytes(&v, sizeof v); }
    // The frame with its length in front.
    std::string frame() const {
        const uint32_t len = static_cast<uint32_t>(s_.size());
        return std::string(reinterpret_cast<const char*>(&len), 4) + s_;
    }

private:
    std::string s_;
};

}  // namespace vexline
