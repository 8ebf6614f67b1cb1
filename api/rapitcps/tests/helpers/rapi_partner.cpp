// A remote API partner on the command line, for the demonstration: one
// conversation with rapitcps on a loopback port that attaches as the API user,
// creates a SWIFT message, adds it with its text to a queue and reads it back
// by its message reference number. One line per call, then "done" or what
// failed. The password is read from the first line of a file, so that it is
// on no command line.
//
//   rapi_partner PORT USER PASSWORDFILE APPLICATION QUEUE TEXT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "rapiclient.h"

using namespace rapiclient;

namespace {

int fail(const char* what) {
    std::printf("failed %s\n", what);
    return 1;
}

// The text of a reply from offset, up to its first zero byte.
std::string textAt(const Bytes& b, size_t offset) {
    std::string s;
    for (size_t i = offset; i < b.size() && b[i] != 0; ++i) s += static_cast<char>(b[i]);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: rapi_partner PORT USER PASSWORDFILE APPLICATION QUEUE TEXT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string user = argv[2], appl = argv[4], queue = argv[5], text = argv[6];
    std::string password;
    {
        std::ifstream in(argv[3]);
        if (!std::getline(in, password)) return fail("password file");
    }
    Partner p;
    Connection c(port);
    if (!c.ok()) return fail("connect");
    if (c.roundTrip(p.first(user, password, appl)).size() != 64) return fail("first record");
    const Bytes attached = c.roundTrip(p.attach(user, password, "API"));
    std::printf("attach %s rc=%u\n", user.c_str(), p.get16(attached, 38));
    if (p.get16(attached, 38) != 0) return fail("attach");
    if (c.roundTrip(p.call(3)).size() != 42) return fail("create");
    if (p.get16(c.roundTrip(p.writeNumber(2, 2)), 38) != 0) return fail("network field");
    const Bytes mrnReply = c.roundTrip(p.readField(0));
    const std::string mrn = textAt(mrnReply, 44);
    if (mrn.size() != 16) return fail("message reference number");
    const Bytes added = c.roundTrip(p.add(12, 1, queue, text));
    std::printf("add rc=%u mrn=%s queue=%s length=%zu\n", p.get16(added, 38), mrn.c_str(), queue.c_str(), text.size());
    if (p.get16(added, 38) != 0) return fail("add");
    const Bytes read = c.roundTrip(p.keyRead(queue, 1, mrn));
    const unsigned length = p.get16(read, 44);
    const std::string back = read.size() >= 74 + length ? std::string(read.begin() + 74, read.begin() + 74 + length) : "";
    std::printf("read rc=%u queue=%s length=%u same=%s\n", p.get16(read, 38), textAt(read, 65).c_str(), length,
                back == text ? "yes" : "no");
    if (p.get16(read, 38) != 0 || back != text) return fail("read");
    if (c.roundTrip(p.call(2)).size() != 42) return fail("detach");
    c.send(kDeallocate);
    if (!c.closedByServer()) return fail("deallocate");
    std::printf("done\n");
    return 0;
}
