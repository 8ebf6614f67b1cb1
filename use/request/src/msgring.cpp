// The writer of the message log ring. Writers of several processes serialise
// on one instance-wide mutex; an entry is written only while holding it, so
// two writers never share a slot or tear the ring indexes. A holder that ends
// inside the lock hands the mutex on to the next writer.
#include <cstring>
#include <ctime>
#include <string>

#include "daemnapi/daemnapi.h"
#include "loglibry/loglibry.h"
#include "osfacet/kernelobj.h"
#include "timesource.h"
#include "usereqs/abend.h"
#include "usereqs/segments.h"

namespace {

// Longer than any writer holds the lock, which is only for the copy of one slot.
constexpr long kLockWaitMs = 5000;

QRXOSMutex* ringLock = nullptr;

QRXOSMutex* lockObject() {
    if (ringLock) return ringLock;
    char name[128] = {};
    const unsigned short rc = QRXDGetName("QRXGPA_MSGLOG_SEM", name, 0, nullptr);
    if (rc != 0) fjknabnd(("129 - could not create OSI_C semaphore, rc = " + std::to_string(rc)).c_str());
    const std::string full = std::string("Global\\") + name;
    auto* m = new QRXOSMutex;
    const char* group = QRXDQueryText(QRXD_QU_USERGROUP);
    // create opens a mutex that exists already.
    if (m->create(full.c_str(), group ? group : "zibolsys") != 0 && m->open(full.c_str()) != 0) {
        delete m;
        return nullptr;
    }
    ringLock = m;
    return ringLock;
}

void dropped(const char* why) {
    QRXProgTrace("     ", 1, "USEREQS", "put_msg", "", 0, 0, __FILE__, __LINE__, why);
}

}  // namespace

int put_msg(const char* text) {
    QRXOSMutex* lock = lockObject();
    if (!lttp) return 0;
    if (!lock) {
        dropped("message log entry dropped: the ring's mutex cannot be had");
        return 0;
    }
    if (lock->request(kLockWaitMs) != 0) {
        dropped("message log entry dropped: the ring's mutex stays taken");
        return 0;
    }
    int16_t next = lttp->msg_next;
    if (next < 0 || next >= GPA_MSG_SLOTS) next = 0;
    if (gpa_msg_entry* slot = fjkMsgSlot(next)) {
        slot->time = static_cast<int32_t>(usereqs_internal::now());
        std::memset(slot->reserved, 0, sizeof slot->reserved);
        // 108 bytes are taken, but never past the end of the caller's text.
        std::memset(slot->text, 0, sizeof slot->text);
        if (text) std::memcpy(slot->text, text, strnlen(text, sizeof slot->text));
        lttp->msg_last = next;
        lttp->msg_next = static_cast<int16_t>(next + 1 >= GPA_MSG_SLOTS ? 0 : next + 1);
    }
    lock->clear();
    return 0;
}
