// Records from the engine: its command pipe (acknowledgements, which open the
// windows again, and the answer to the status query) and its message pipe
// (status indications, and the PDUs of the network).
#include <cstring>
#include <string>

#include "gpa.h"
#include "usereqs/codepage.h"
#include "usereqs/trace.h"

namespace {

enum : int32_t { ENG_STATUS_ANSWER = 6 };

void toAscii(fjkdint_s* r) {
    int text = r->data_len - 4;
    if (text < 0) text = 0;
    if (text > FJK_DINT_DATA_SIZE) text = FJK_DINT_DATA_SIZE;
    memetoa(r->data, r->data, static_cast<size_t>(text));
    if (r->rand_resp[0] != 0) memetoa(r->rand_resp, r->rand_resp, 8);
    memetoa(r->name1, r->name1, 20);
    memetoa(r->name2, r->name2, 20);
    memetoa(r->name3, r->name3, 20);
}

}  // namespace

void gpaReadEngineCommands() {
    fjkdint_s* r = g.cmd_rec;
    for (;;) {
        const int rc = gpaio.read_osi_cmd(r);
        if (rc == -1) break;
        if (rc != 0) gpaAbend(("read osi cmd failed, rc = " + std::to_string(rc)).c_str());
        if (r->ack_flags & 2) {
            ++g.cmd_window;
            continue;
        }
        if (r->ack_flags & 1) {
            ++g.msg_window;
            continue;
        }
        int32_t code = 0, value = 0;
        std::memcpy(&code, r->data, 4);
        std::memcpy(&value, r->data + 12, 4);
        fjkntrac("DGPA", "INF", '1', 1, 0, "engine status", r->data, 16);
        if (code == ENG_STATUS_ANSWER) gpaAnswerEngineStatus(value);
        g.cycle_activity = true;
    }
    gpaFlushCommands();
}

void gpaReadEngineMessages() {
    fjkdint_s* r = g.eng_rec;
    for (int i = 0; i < 2; ++i) {
        const int rc = gpaio.read_osi_msg(r);
        if (rc == -1) return;
        if (rc != 0) gpaAbend(("read osi cmd failed, rc = " + std::to_string(rc)).c_str());
        const uint8_t sub = r->data_len > 4 ? static_cast<uint8_t>(r->data[0]) : 0;
        toAscii(r);
        g.cycle_activity = true;
        if (r->kind_flags & 4) {
            gpaStatusIndication(r, sub);
        } else if (!g.cbt_aborting) {
            gpaPdu(r);
        }
    }
}
