// 20000 seeded random requests against the server's conversation (lengths 0 to
// 5000, any function, counts that do or do not fit, bodies cut short), each
// after an OPEN or not: every run ends, and every reply is a scrambled PDU whose
// counts fit, of the request's kind, with return code 0 or -1.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "crsserve.h"

namespace {

short init0(const char*, unsigned short, unsigned short, const unsigned char*, unsigned short, char*) { return 0; }
// Answers each read with the shortest possible record, a lone ETX, so no run waits for a device.
short read0(char* b, short* n, unsigned short, unsigned short, unsigned short, char*) {
    b[0] = 0x03;
    *n = 1;
    return 0;
}
short write0(char*, short*, unsigned short, unsigned short, char*) { return 0; }
short close0(unsigned short, unsigned short, char*) { return 0; }

// Plays one whole input against a fresh server and returns all it sent back. A failed set-up
// returns a short text instead, which is no valid reply and so fails the calling test.
std::string serve(const std::string& input) {
    auto s = std::make_unique<CrsServer>();
    s->port = CrsPortCalls{init0, read0, write0, close0};
    Crs_port(*s, "COM2");
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return "socketpair";
    // Nobody reads yet, so the input must fit into the socket buffer as a whole.
    if (!input.empty() && write(fds[0], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        return "write";
    shutdown(fds[0], SHUT_WR);
    // Takes the place of Crs_int, so the partner check is not part of these runs.
    s->socket.sockSetHandle(static_cast<unsigned>(fds[1]));
    s->connected = true;
    Crs_serve(*s);
    Crs_trm(*s);
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

// Takes the next reply off the stream; false when what is there is no whole
// scrambled reply with fitting counts.
bool nextReply(const std::string& out, size_t& at, crs_pdu_s& r) {
    // A reply starts with two zero bytes and eight bytes for the scrambling; the PDU follows at
    // offset 10. The subtraction cannot wrap, as at only moves past bytes already found present.
    if (out.size() - at < CRS_SCRAMBLE_PREFIX + CRS_PDU_MIN || out[at] || out[at + 1]) return false;
    // The length travels unscrambled and is read first, because it must be within bounds before
    // that many bytes are copied into r.
    std::memcpy(&r, out.data() + at + 10, 2);
    if (r.total_length < CRS_PDU_MIN || r.total_length > CRS_PDU_MAX || out.size() - at - 10 < r.total_length)
        return false;
    std::memcpy(&r, out.data() + at + 10, r.total_length);
    // Scrambling again restores the text. The two length bytes are left out: with a total length
    // of 100, 98 bytes are restored and at moves on by 110.
    BzvScrambleData(reinterpret_cast<const unsigned char*>(out.data() + at + 2), reinterpret_cast<unsigned char*>(&r) + 2,
                    r.total_length - 2u);
    at += 10 + r.total_length;
    return crsLengthsAgree(r);
}

TEST(RandomRequests, TwentyThousandEndWithDefinedAnswers) {
    // The fixed seed gives the same cases in every run, so a reported case number can be found
    // again. One more or one fewer draw changes all cases after it.
    std::mt19937 rng(4848);
    crs_pdu_s open{};
    open.total_length = CRS_PDU_MIN;
    open.function = CRS_OPEN;
    const std::string openRequest(reinterpret_cast<char*>(&open), CRS_PDU_MIN);
    for (int i = 0; i < 20000; ++i) {
        const bool opened = rng() % 2 == 0;
        unsigned length = rng() % 5001;
        std::string body(length, '\0');
        for (auto& c : body) c = static_cast<char>(rng());
        crs_pdu_s head{};
        if (length >= 2) {
            // Most requests carry their own length; some lie about it.
            head.total_length = static_cast<uint16_t>(rng() % 5 == 0 ? rng() : length);
            std::memcpy(body.data(), &head.total_length, 2);
        }
        if (length >= 4) {
            // About two in three get a function from 0 to 4, the rest any 16-bit value. head keeps
            // what was written, for the expectations below.
            uint16_t f = static_cast<uint16_t>(rng() % 3 == 0 ? rng() : rng() % 5);
            std::memcpy(body.data() + 2, &f, 2);
            head.function = f;
        }
        if (length >= CRS_PDU_HEADER && rng() % 2 == 0) {
            // For a length of 100 the first count lies between 0 and 139, so it can claim more
            // than the body holds.
            uint16_t counts[2] = {static_cast<uint16_t>(rng() % (length + 40)), static_cast<uint16_t>(rng() % 50)};
            std::memcpy(body.data() + 14, counts, 4);
        }
        if (length > 0 && rng() % 7 == 0) body.resize(rng() % length);  // cut short
        const std::string out = serve((opened ? openRequest : "") + body);
        size_t at = 0;
        crs_pdu_s r{};
        if (opened) {
            ASSERT_TRUE(nextReply(out, at, r)) << "case " << i;
            ASSERT_EQ(r.function, 10) << "case " << i;
        }
        // A body of 200 bytes that states 200 but is cut to 150 is not whole and gets no reply.
        // One that states less than it holds is whole; bytes left over may bring further replies,
        // so only the first is checked.
        const bool whole = body.size() >= 2 && head.total_length >= CRS_PDU_MIN &&
                           head.total_length <= CRS_PDU_MAX && head.total_length <= body.size();
        if (!whole) {
            ASSERT_EQ(at, out.size()) << "case " << i << ": a reply to a request that did not arrive whole";
            continue;
        }
        ASSERT_TRUE(nextReply(out, at, r)) << "case " << i;
        // Known functions are answered with their reply code, unknown ones with their own number
        // unchanged.
        const uint16_t expected = head.function <= CRS_CLOSE ? head.function + CRS_REPLY : head.function;
        ASSERT_EQ(r.function, expected) << "case " << i;
        ASSERT_TRUE(r.return_code == 0 || r.return_code == -1) << "case " << i;
        if (r.return_code == -1) {
            ASSERT_GT(r.message_length, 0) << "case " << i;
        }
        // Only certain failures are demanded. A known function after an OPEN may still give -1, as
        // its counts may not fit.
        if (head.function > CRS_CLOSE || (!opened && head.function != CRS_OPEN)) {
            ASSERT_EQ(r.return_code, -1) << "case " << i;
        }
    }
}

}  // namespace
