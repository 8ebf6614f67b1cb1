// The adapter's link table: a text file named by the setting QRX_X25_LINKS,
// one link a line: name, peer host, peer port, listen port (0: none), packet
// size, window size and the twelve digits of the network's access point.
// Lines starting with '#' are comments. Only loopback addresses are taken.
#pragma once

#include <string>
#include <vector>

namespace x25 {

struct Link {
    std::string name;
    std::string host;          // numeric loopback address
    int port = 0;
    int listenPort = 0;
    int packetSize = 128;      // 16 to 4096, a power of two
    int window = 2;            // 1 to 7
    std::string accessPoint;   // 12 digits
};

// The links of the file's text; a line in error is skipped and its reason
// appended to errors.
std::vector<Link> parseLinks(const std::string& text, std::string* errors = nullptr);

}  // namespace x25
