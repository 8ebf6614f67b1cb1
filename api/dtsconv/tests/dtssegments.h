// The segments of a data-transfer partner for the tests of both servers,
// built byte by byte in network order: data elements, the connect request, AD
// PDUs and the trailers; and the text of a folder of conversation traces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dtstest {

using Bytes = std::vector<unsigned char>;

inline const Bytes kTurn = {0x00, 0x05, 0x81, 0xFF, 0xF7};
inline const Bytes kEnd = {0x00, 0x05, 0x81, 0xFF, 0xF1};

inline void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
inline Bytes element(unsigned id, const Bytes& value) {
    Bytes b;
    put16(b, static_cast<unsigned>(value.size() + 4));
    put16(b, id);
    b.insert(b.end(), value.begin(), value.end());
    return b;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes adPdu(uint32_t length) {
    Bytes v;
    put32(v, length);
    return element(0x0102, element(0x9200, v));
}
inline unsigned get16(const Bytes& b, size_t at) {
    return b.size() < at + 2 ? 0xFFFFFFFF : (b[at] << 8) | b[at + 1];
}
inline uint32_t get32(const Bytes& b, size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }

// Every trace file of the folder, each followed by a line end.
inline std::string traceFolderText(const std::string& dir) {
    std::string all;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(f.path());
        all += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
    }
    return all;
}

}  // namespace dtstest
