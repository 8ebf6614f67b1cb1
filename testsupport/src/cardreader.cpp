// Starts the simulated card reader and reads the device name from its first line.
#include "testsupport/cardreader.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace zibol::test {

CardReaderSim::CardReaderSim(const std::string& dir, const std::vector<std::string>& table) {
    std::string path = dir + "/cardreader.tab";
    {
        std::ofstream out(path);
        for (const std::string& line : table) out << line << "\n";
    }
    // The programs a test starts against the reader wait a tenth of the port's
    // settle second, unless the test set its own.
    ::setenv("QRX_COM_SECOND_MS", "100", 0);
    const char* root = std::getenv("QRX_PATH");
    child_ = Child(std::string(root ? root : ".") + "/bin/cardreader", {path});
    if (!child_.waitForOutput("/dev/", std::chrono::seconds(10))) return;
    std::string out = child_.output();
    size_t at = out.find("/dev/");
    size_t end = out.find('\n', at);
    device_ = out.substr(at, end - at);
}

namespace {

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes of hexadecimal text, up to its first character that is no
// hexadecimal digit.
std::string bytesOf(const std::string& hex) {
    std::string out;
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

std::string CardReaderSim::line(const std::string& code, const std::string& readerId, const std::string& status,
                                const std::vector<std::pair<size_t, std::string>>& data, const std::string& options) {
    std::string reply = (readerId + "      ").substr(0, 6) + code.substr(0, 2) + (status + "  ").substr(0, 2);
    for (const auto& [at, piece] : data) {
        if (reply.size() < at + piece.size()) reply.resize(at + piece.size(), ' ');
        reply.replace(at, piece.size(), piece);
    }
    return "cmd=" + code + " text:" + hexOf(reply) + (options.empty() ? "" : " " + options);
}

std::vector<std::string> CardReaderSim::commands() {
    std::vector<std::string> out;
    const std::string all = child_.output();
    for (size_t at = all.find("got "); at != std::string::npos; at = all.find("got ", at + 4)) {
        const size_t end = all.find('\n', at);
        if (end == std::string::npos) break;
        // The record on the line is hexadecimal text and ETX: header, length
        // (one byte, or 0x81/0x82 and one or two more), the data and the LRC.
        std::string wire = bytesOf(all.substr(at + 4, end - at - 4));
        if (!wire.empty() && wire.back() == '\x03') wire.pop_back();
        const std::string head = bytesOf(wire.substr(0, 4));
        if (head.size() < 2) continue;
        std::string body;
        if ((static_cast<unsigned char>(head[0]) & 0x08) != 0) {
            // A binary record: header, length and LRC in hexadecimal, the data raw.
            size_t at = 4, size = static_cast<unsigned char>(head[1]);
            if (size & 0x80) {
                const std::string more = bytesOf(wire.substr(4, 2 * (size & 0x7F)));
                at += 2 * more.size();
                size = 0;
                for (unsigned char c : more) size = size * 256 + c;
            }
            if (wire.size() < at + size + 2) continue;
            body = wire.substr(at, size);
        } else {
            const std::string record = bytesOf(wire);
            if (record.size() < 3) continue;
            size_t data = 2;
            const unsigned char length = static_cast<unsigned char>(record[1]);
            if (length & 0x80) data += length & 0x7F;
            if (record.size() < data + 3) continue;
            body = record.substr(data, record.size() - data - 1);
        }
        out.push_back(body.substr(0, 2) + " " + body.substr(2));
    }
    return out;
}

bool CardReaderSim::received(const std::string& hex, int timeoutMs) {
    return child_.waitForOutput("got " + hex, std::chrono::milliseconds(timeoutMs));
}

}  // namespace zibol::test
