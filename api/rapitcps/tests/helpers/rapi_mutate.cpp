// Runs seeded mutations of valid remote API segment streams through the
// server's conversation in this process, one conversation per stream over a
// socket pair, as a partner that has passed the conversation security check.
// Prints one line: the conversations run, the streams whose answer was not a
// run of whole segments (a reply, F6, or F5 only at its end), and the most
// messages that well-formed adds of the streams could have put. The streams
// name the application RMUTATE, or the name given.
//
//   rapi_mutate <seed> <count> <user> <password> [application]
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "applapi/applapi.h"
#include "daemnapi/daemnapi.h"
#include "rapiclient.h"
#include "traphndl/traphndl.h"

using namespace rapiclient;

namespace {

int pass(TciContext&, const char*, const char*) { return TCI_USER_PASSED; }

using Stream = std::vector<Bytes>;

Stream baseStream(std::mt19937& rng, const std::string& user, const std::string& password, const std::string& appl) {
    Partner p{static_cast<unsigned char>("aer"[rng() % 3])};
    const std::string text = "{1:F01BANKDEFFAXXX0000000000}{2:I103BANKUS33XXXXN}{4:\r\n:20:M" +
                             std::to_string(rng() % 100000) + "\r\n-}";
    Stream s = {p.first(user, password, appl), kConfirmRequest, kInvite};
    // One stream in a hundred attaches; the others run their calls on no session.
    const bool attach = rng() % 100 == 0;
    if (attach) s.insert(s.end(), {p.attach(user, password, "API"), kInvite});
    s.insert(s.end(), {p.call(3), kInvite, p.writeNumber(2, 2), kInvite,
                       p.add(12, static_cast<uint32_t>(rng()), "API_IN", text), kInvite, p.readField(0), kInvite,
                       p.keyRead("API_IN", 1, "0000000000000001"), kInvite, p.call(16), kInvite});
    if (attach) s.insert(s.end(), {p.call(2), kInvite});
    if (rng() % 2) s.push_back(kDeallocate);
    return s;
}

void mutate(Stream& s, std::mt19937& rng) {
    const int n = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n && !s.empty(); ++i) {
        Bytes& seg = s[rng() % s.size()];
        if (seg.empty()) continue;
        switch (rng() % 8) {
        case 0: {  // a length field
            unsigned v = rng() % 5 == 0 ? static_cast<unsigned>(rng() % 65536) : static_cast<unsigned>(rng() % 80);
            seg[0] = static_cast<unsigned char>(v >> 8);
            seg[1] = static_cast<unsigned char>(v);
            break;
        }
        case 1: if (seg.size() > 34) seg[34] = static_cast<unsigned char>(rng()); break;           // kind
        case 2: if (seg.size() > 37) seg[36 + rng() % 2] = static_cast<unsigned char>(rng() % 48); break;  // id
        case 3: seg.resize(rng() % (seg.size() + 1)); break;                                        // truncated body
        case 4: for (int k = 0; k < 4; ++k) seg[rng() % seg.size()] = static_cast<unsigned char>(rng()); break;
        case 5: s.erase(s.begin() + static_cast<long>(rng() % s.size())); break;
        case 6: { Bytes junk(rng() % 16); for (auto& b : junk) b = static_cast<unsigned char>(rng());
                  s.insert(s.begin() + static_cast<long>(rng() % (s.size() + 1)), junk); break; }
        default: if (seg.size() > 4) seg[2 + rng() % 3] = static_cast<unsigned char>(rng()); break;  // control ids
        }
        if (s.empty()) break;
    }
}

// The adds that the server would take as such: a data segment whose length,
// API id 12 (in either order) and text length agree.
int wellFormedAdds(const Bytes& all) {
    int adds = 0;
    size_t at = 0;
    while (at + 2 <= all.size()) {
        size_t length = (all[at] << 8) | all[at + 1];
        if (length < 5 || length > RAPI_BUFFER_SIZE || at + length > all.size()) break;
        if (length >= 57) {
            const unsigned char* d = all.data() + at;
            bool le = d[36] == 12 && d[37] == 0, be = d[36] == 0 && d[37] == 12;
            unsigned tl = le ? d[46] | (d[47] << 8) : (d[46] << 8) | d[47];
            if ((le || be) && 57 + tl <= length) ++adds;
        }
        at += length;
    }
    return adds;
}

bool wholeSegments(const std::string& out) {
    size_t at = 0;
    while (at < out.size()) {
        if (out.size() - at < 5) return false;
        size_t length = (static_cast<unsigned char>(out[at]) << 8) | static_cast<unsigned char>(out[at + 1]);
        if (length < 5 || out.size() - at < length) return false;
        if (length == 5) {
            unsigned char f = static_cast<unsigned char>(out[at + 4]);
            if (f != 0xF6 && f != 0xF5) return false;
            if (f == 0xF5 && at + 5 != out.size()) return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    static QRXTrapHandler trap;
    if (QRXDOpen() != 0 || QRXDSignon("qrx4xecu") != 0) {
        std::printf("no daemon\n");
        return 3;
    }
    std::mt19937 rng(static_cast<unsigned>(std::atoi(argv[1])));
    const int count = std::atoi(argv[2]);
    int bad = 0, bound = 0;
    for (int i = 0; i < count; ++i) {
        Stream s = baseStream(rng, argv[3], argv[4], argc > 5 ? argv[5] : "RMUTATE");
        if (i % 100 != 0) mutate(s, rng);
        Bytes all;
        for (const Bytes& seg : s) all.insert(all.end(), seg.begin(), seg.end());
        bound += wellFormedAdds(all);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 4;
        int big = 1 << 20;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        if (write(fds[0], all.data(), all.size()) != static_cast<ssize_t>(all.size())) return 5;
        shutdown(fds[0], SHUT_WR);
        {
            TciContext c;
            c.checkAccount = pass;
            c.receiveSeconds = 1;
            TciAdopt(c, fds[1]);
            TciConversation(c);
        }
        // A detach that the stream lost is made here, so that the next stream starts unattached.
        QRXDetach();
        std::string out;
        char buf[8192];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        if (!wholeSegments(out)) ++bad;
    }
    std::printf("conversations=%d bad=%d bound=%d\n", count, bad, bound);
    std::fflush(stdout);
    QRXDetach();
    return 0;
}
