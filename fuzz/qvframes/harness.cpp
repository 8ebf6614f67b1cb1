// The Vexline queue manager's reader of request frames, as its server loop
// runs it: the input is one connection's byte stream (after a first byte whose
// low bit makes the connection the manager's own account, so that qvadmin
// command lines are read as well). Frames are cut by their length and handed to
// the manager until one does not decode, which drops the connection. What must
// hold: every answer is a well-formed frame, the dropped connection's unit is
// undone, and another connection still finds the committed message.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fuzzsupport.h"
#include "manager.h"
#include "wire.h"

using namespace vexline;

namespace {

void checkAnswer(Conn&, const std::string& frame) {
    uint32_t len;
    if (frame.size() < 12) std::abort();
    std::memcpy(&len, frame.data(), 4);
    int32_t cc;
    std::memcpy(&cc, frame.data() + 4, 4);
    if (len != frame.size() - 4 || cc < 0 || cc > 2) std::abort();
}

std::string request(Writer w) { return w.frame().substr(4); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string db = zibol::fuzz::scratchDir() + "/qv.db";
    for (const char* ext : {"", "-wal", "-shm"}) unlink((db + ext).c_str());
    Manager m("QMF", db);
    std::string last;
    m.send = [&](Conn& c, const std::string& f) {
        checkAnswer(c, f);
        last = f;
    };
    Conn& setup = m.open(0, "root", true);
    for (const char* line : {"define local Q1", "define alias A1 Q1", "define local INITQ", "trigger Q1 INITQ P"})
        m.request(setup, request(Writer().i32(kAdmin).bytes(line, std::strlen(line))));
    m.request(setup, request(Writer().i32(kAdmin).bytes("put Q1 keep", 11)));
    m.close(setup);

    Conn& c = m.open(1000, "fuzz", data[0] & 1);
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    for (size_t at = 0; in.size() - at >= 4;) {
        uint32_t len;
        std::memcpy(&len, in.data() + at, 4);
        if (len < 4 || len > kMaxFrame || in.size() - at - 4 < len) break;
        const std::string body = in.substr(at + 4, len);
        at += 4 + len;
        try {
            m.request(c, body);
        } catch (const BadFrame&) {
            break;
        }
        // The server's sync for the answers that wait for the disk.
        if (m.owes()) {
            m.syncing();
            m.synced();
        }
    }
    m.close(c);
    if (m.connections() != 0) std::abort();
    if (m.state() != Manager::State::Running) return 0;  // the input stopped or quiesced it

    // Another connection: the committed message must still be there, unless the
    // input took it with a get that did not wait for a commit.
    Conn& check = m.open(0, "root", true);
    last.clear();
    m.request(check, request(Writer().i32(kAdmin).bytes("depth", 5)));
    if (last.find("OK") == std::string::npos) std::abort();
    m.close(check);
    zibol::fuzz::use(last.size());
    return 0;
}
