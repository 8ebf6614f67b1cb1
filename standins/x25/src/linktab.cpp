// Reading the link table: the fields of a line, each checked, so that the
// adapter connects nowhere but to loopback.
#include "linktab.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <sstream>

namespace x25 {

namespace {

bool number(const std::string& s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::atoi(s.c_str());
    return out >= lo && out <= hi;
}

bool loopback(const std::string& host) {
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
    return false;
}

}  // namespace

std::vector<Link> parseLinks(const std::string& text, std::string* errors) {
    std::vector<Link> links;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (errors) *errors += "line " + std::to_string(lineNo) + ": " + why + "\n";
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream f(line);
        std::vector<std::string> w;
        for (std::string s; f >> s;) w.push_back(s);
        if (w.empty() || w[0][0] == '#') continue;
        if (w.size() != 7) {
            fail("seven fields expected");
            continue;
        }
        Link l;
        l.name = w[0];
        l.host = w[1];
        if (l.name.size() > 8) {
            fail("link name longer than 8 characters");
            continue;
        }
        if (!loopback(l.host)) {
            fail("not a loopback address: " + l.host);
            continue;
        }
        if (!number(w[2], 0, 65535, l.port) || !number(w[3], 0, 65535, l.listenPort)) {
            fail("bad port");
            continue;
        }
        if (!number(w[4], 16, 4096, l.packetSize) || (l.packetSize & (l.packetSize - 1)) != 0) {
            fail("bad packet size");
            continue;
        }
        if (!number(w[5], 1, 7, l.window)) {
            fail("bad window size");
            continue;
        }
        if (w[6].size() != 12 || w[6].find_first_not_of("0123456789") != std::string::npos) {
            fail("twelve access point digits expected");
            continue;
        }
        l.accessPoint = w[6];
        links.push_back(l);
    }
    return links;
}

}  // namespace x25
