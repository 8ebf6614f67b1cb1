// The call mapping: every call takes its fields from the request in the
// partner's order and code, calls the application API, and writes the return
// code and its outputs back into the same data area as the reply. The five
// message-ending calls are guarded by the status file against being carried
// out twice when a reply was lost.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "applapi/applapi.h"
#include "loglibry/loglibry.h"
#include "tsistate.h"

namespace rapiexec {

namespace {

enum : int { MSG_CALL = 3798, MSG_REPETITION = 3797 };
constexpr size_t kMaxText = QRX_API_TEXT_SIZE - 1;  // 28000 characters

bool statusTracked(unsigned id) {
    return id == RAPI_ADD || id == RAPI_ROUTEADD || id == RAPI_PUT || id == RAPI_ROUTEPUT || id == RAPI_DELETE;
}

// The function and insert names of the call's log record.
void logNames(unsigned id, std::string* function, std::string* insert) {
    std::string name = rapiIdName(id);
    switch (id) {
    case RAPI_QUERYQUEUE: *function = "RemoteQRXQueryTrace"; *insert = name; return;
    case RAPI_QUERYQUEUEEX: *function = "RemoteQRXQueryTraceEx"; *insert = "QRXQueryQueueEx"; return;
    case RAPI_OPENSEM:
    case RAPI_OPENSEM2:
    case RAPI_OPENSEM3: name = "OsOpenSem"; break;
    case RAPI_SETSEM: name = "OsSemSet"; break;
    case RAPI_CLOSESEM: name = "OsCloseSem"; break;
    case RAPI_CLEARSEM: name = "OsSemClear"; break;
    case RAPI_WAITSEMLIST: name = "QRXWaitSemList()"; break;
    case RAPI_CHECK: *function = "RemoteQRXCheck"; *insert = "RemoteQRXCheck"; return;
    case RAPI_CHECKSWIFT: *function = ""; *insert = ""; return;
    default: break;
    }
    *function = "Remote" + std::string(rapiIdName(id));
    *insert = name;
}

void logCall(unsigned id, unsigned short rc) {
    TsiState& s = state();
    std::string function, insert;
    logNames(id, &function, &insert);
    const std::string code = std::to_string(rc);
    const int level = id == RAPI_ATTACH && rc != 0 ? 1 : 3;
    WriteLog(level, "qrxcrapc", function.c_str(), MSG_CALL, rc, 0, insert.empty() ? "-" : insert.c_str(),
             code.c_str(), "");
    if (s.trace >= 3 && s.log && id != RAPI_TRACE && id != RAPI_WRITETRACE) {
        const char* name = id == RAPI_WAITSEMLIST ? "QRXWaitSemList(!)"
                           : id == RAPI_CHECK     ? "RemoteQRXCheck"
                           : id == RAPI_CHECKSWIFT ? ""
                                                   : rapiIdName(id);
        tlog("%s   %s: returned %d\n", "QRXCRAPC", name, rc);
    }
}

// A text field of the request taken into a local buffer: at most width
// characters, converted, and never beyond the record.
std::string textField(size_t offset, size_t width) {
    TsiState& s = state();
    unsigned char buf[256] = {};
    size_t avail = s.length > offset ? s.length - offset : 0;
    if (width > sizeof buf - 1) width = sizeof buf - 1;
    size_t n = strnlen(reinterpret_cast<const char*>(s.data + offset), avail < width ? avail : width);
    std::memcpy(buf, s.data + offset, n);
    s.cnv.textInCut(buf, width);
    if (s.cnv.kind() == RAPI_KIND_ASCII) buf[width] = 0;
    return reinterpret_cast<const char*>(buf);
}

// A queue name of the request (text 8, cut after 8 characters), converted in
// place so that the reply carries it back.
std::string queueField(size_t offset) { return textField(offset, 8); }
void queueBack(size_t offset, const std::string& queue) {
    TsiState& s = state();
    std::memset(s.data + offset, 0, 9);
    std::memcpy(s.data + offset, queue.data(), queue.size());
    s.cnv.textOut(s.data + offset, queue.size());
}

// The message text of a text-carrying call, converted, into the API's text
// buffer: 0, or the code to answer with. The buffer lives only as long as the
// API session that returned it (a detach frees it): without a session the
// kept address is dropped and the call goes to the API uncopied, which
// refuses it with its own code.
uint16_t takeText(size_t lengthAt, size_t textAt, unsigned short* apiRc) {
    TsiState& s = state();
    const size_t length = s.cnv.getU16(s.data + lengthAt);
    if (length > kMaxText || textAt + length > s.length) return TSI_RC_SHORT_RECORD;
    int32_t attached = 0;
    if (qrx_APICheckAttach(&attached) != 0 || attached != 1) {
        s.text = nullptr;
        return 0;
    }
    if (s.text == nullptr) {
        *apiRc = QRX_API_NO_CREATED_MESSAGE;
        return 0;
    }
    size_t n = s.cnv.textIn(s.data + textAt, length);
    std::memcpy(s.text, s.data + textAt, n);
    s.text[n] = '\0';
    return 0;
}

// Copies a read call's text behind its length field into the reply: the
// reply's parameter bytes beyond offset (length + 1 bytes, converted).
size_t giveText(unsigned short rc, unsigned short length, size_t lengthAt, size_t textAt, char* text) {
    TsiState& s = state();
    size_t n = 0;
    if (rc == 0 && text != nullptr && length <= kMaxText) {
        std::memcpy(s.data + textAt, text, length);
        n = s.cnv.textOut(s.data + textAt, length);
    }
    s.data[textAt + n] = 0;
    s.cnv.putU16(s.data + lengthAt, static_cast<uint16_t>(n));
    return n;
}

QRX_KEY keyField(size_t typeAt, size_t keyAt, unsigned short* keyType) {
    TsiState& s = state();
    *keyType = s.cnv.getU16(s.data + typeAt);
    unsigned char key[17];
    std::memcpy(key, s.data + keyAt, sizeof key);
    s.cnv.keyIn(*keyType, key);
    QRX_KEY k{};
    std::memcpy(k.key, key, sizeof k.key);
    k.key[16] = 0;
    return k;
}

// A remote partner reaches the instance's semaphores and its trace only
// through an attached session: unattached, he has proved no user of the
// instance.
bool attached() {
    int32_t on = 0;
    return qrx_APICheckAttach(&on) == 0 && on != 0;
}

// The attach's code of a wrong account password.
constexpr unsigned short kWrongSystemPassword = 415;

// The user is the account that the conversation's security check proved.
bool partnerAccount(const std::string& user) {
    const char* partner = state().record ? state().record->clientUserName : "";
    return !user.empty() && strcasecmp(user.c_str(), partner) == 0;
}

// Optional test hook: ends the process after the call returned, before its reply.
void endAfterCallHook(unsigned id) {
    const char* v = std::getenv("QRX_TEST_RAPI_END_AFTER");
    if (v && std::atoi(v) == static_cast<int>(id)) _exit(9);
}

// The call's own result, or "not attached" without calling it.
template <typename Call>
unsigned short whenAttached(Call call) {
    if (!attached()) return QRX_API_NOT_ATTACHED;
    return call();
}

}  // namespace

void runCall(unsigned id) {
    TsiState& s = state();
    unsigned char* d = s.data;
    const RapiConversion& c = s.cnv;
    unsigned short rc = 0;
    size_t reply = 8;  // bytes from offset 34

    if (statusTracked(id)) {
        TsiStatus st;
        if (uint16_t e = readStatus(&st); e != 0) {
            errorReply(e);
            s.refused = true;
            return;
        }
        if (st.state == TSI_STATE_CARRIED_OUT && std::memcmp(st.token, d + RAPI_OFF_PARMS, 4) == 0) {
            c.putU16(d + RAPI_OFF_RC, st.rc);
            if (prepareReply(8) == 0) {
                WriteLog(4, "qrxtsi", "RepetitionCall", MSG_REPETITION, 0, 0, rapiIdName(id), "");
                if (writeStatus(TSI_STATE_REPLIED, st.token, st.rc) != 0) return errorReply(TSI_RC_STATUS_FILE);
                if (id == RAPI_ADD || id == RAPI_ROUTEADD) QRXClear();
                else QRXFree();
            }
            return;
        }
        std::memcpy(s.token, d + RAPI_OFF_PARMS, 4);
    }

    switch (id) {
    case RAPI_ATTACH: {
        const std::string user = textField(42, 8);
        std::string password;
        if (d[51] != 0) password = textField(51, 8);
        const std::string type = textField(60, 8);
        if (s.trace > 1)
            tlog("QRXCRAPC   %s: UId %s, FId %s\n", "SENDSTRUCT_ATTACH", user.c_str(), type.c_str());
        // A remote partner never takes over the account registration of this
        // process: the menu session type is refused.
        if (type == "MEN") rc = QRX_API_BAD_TYPE;
        else if (password.empty() && !partnerAccount(user)) {
            // Without a password the conversation acts only for the account
            // its security check proved; another user's needs his password.
            tlog("%s Attach for %s without password refused: the partner is %s\n", kPrefix, user.c_str(),
                 s.record->clientUserName);
            rc = kWrongSystemPassword;
        } else rc = QRXAttachReq(user.c_str(), password.c_str(), type.c_str(), s.appl);
        std::fill(password.begin(), password.end(), '\0');
        break;
    }
    case RAPI_DETACH: rc = QRXDetach(); break;
    case RAPI_CLEAR: rc = QRXClear(); break;
    case RAPI_FREE: rc = QRXFree(); break;
    case RAPI_CREATE: {
        char* text = nullptr;
        rc = QRXCreate(&text);
        if (rc == 0 && text) s.text = text;
        break;
    }
    case RAPI_KEYREAD: {
        const unsigned short lock = c.getU16(d + 42);
        unsigned short keyType = 0;
        QRX_KEY key = keyField(46, 48, &keyType);
        const std::string queue = queueField(65);
        char* text = nullptr;
        unsigned short length = 0;
        rc = QRXKeyRead(queue.c_str(), keyType, key, lock, &text, &length);
        if (text) s.text = text;
        queueBack(65, queue);
        reply = 41 + giveText(rc, length, 44, 74, text);
        break;
    }
    case RAPI_KEYNEXT: {
        char* text = nullptr;
        unsigned short length = 0;
        rc = QRXKeyNext(c.getU16(d + 44), &text, &length);
        if (text) s.text = text;
        reply = 13 + giveText(rc, length, 42, 46, text);
        break;
    }
    case RAPI_FIRSTENTRY:
    case RAPI_LASTENTRY:
    case RAPI_NEXTENTRY:
    case RAPI_PREVIOUSENTRY: {
        const unsigned short lock = c.getU16(d + 44);
        // The next entry's queue name is taken to its terminator, the others cut.
        const std::string queue = id == RAPI_NEXTENTRY ? textField(46, 64) : queueField(46);
        if (s.trace > 1 && (id == RAPI_FIRSTENTRY || id == RAPI_LASTENTRY))
            tlog("QRXCRAPC   %s: Lck %d, QId %s\n", id == RAPI_FIRSTENTRY ? "SENDSTRUCT_FIRSTENTRY" : "SENDSTRUCT_LASTENTRY",
                 lock, queue.c_str());
        char* text = nullptr;
        unsigned short length = 0;
        auto call = id == RAPI_FIRSTENTRY  ? QRXFirstEntry
                    : id == RAPI_LASTENTRY ? QRXLastEntry
                    : id == RAPI_NEXTENTRY ? QRXNextEntry
                                           : QRXPreviousEntry;
        rc = call(queue.c_str(), lock, &text, &length);
        if (text) s.text = text;
        queueBack(46, queue.substr(0, 8));
        reply = 22 + giveText(rc, length, 42, 55, text);
        break;
    }
    case RAPI_READFIELD: {
        const unsigned short field = c.getU16(d + 42);
        void* value = d + 44;
        rc = QRXReadField(field, &value);
        if (rc == 0 && value != nullptr && value != d + 44) std::memcpy(d + 44, value, QRX_API_FIELD_AREA_SIZE);
        if (rc == 0) c.fieldOut(field, d + 44);
        reply = 2010;
        break;
    }
    case RAPI_WRITEFIELD: {
        const unsigned short field = c.getU16(d + 42);
        // The value ends within the record (the rest of the buffer is zero).
        unsigned char value[QRX_API_FIELD_AREA_SIZE + 2] = {};
        size_t n = s.length - 44u;
        std::memcpy(value, d + 44, n < QRX_API_FIELD_AREA_SIZE ? n : QRX_API_FIELD_AREA_SIZE);
        c.fieldIn(field, value);
        rc = QRXWriteField(field, value);
        break;
    }
    case RAPI_ADD:
    case RAPI_ROUTEADD: {
        const std::string queue = queueField(48);
        if (uint16_t e = takeText(46, 57, &rc); e != 0) return errorReply(e);
        if (rc == 0) rc = id == RAPI_ADD ? QRXAdd(queue.c_str()) : QRXRouteAdd(queue.c_str());
        break;
    }
    case RAPI_PUT:
    case RAPI_ROUTEPUT:
        if (uint16_t e = takeText(46, id == RAPI_PUT ? 57 : 48, &rc); e != 0) return errorReply(e);
        if (rc == 0) rc = id == RAPI_PUT ? QRXPut() : QRXRoutePut();
        break;
    case RAPI_DELETE: rc = QRXDelete(); break;
    case RAPI_TRACE: rc = whenAttached([&] { return QRXTrace(c.getU16(d + 42)); }); break;
    case RAPI_WRITETRACE: rc = whenAttached([&] { return QRXWriteTrace(textField(42, 240).c_str()); }); break;
    case RAPI_QUERYQUEUE: {
        int16_t count = 0;
        rc = QRXQueryQueue(queueField(44).c_str(), &count);
        c.putU16(d + 42, count < 0 ? 65535 : static_cast<uint16_t>(count));
        reply = 10;
        break;
    }
    case RAPI_QUERYQUEUEEX: {
        int32_t count = 0;
        rc = QRXQueryQueueEx(queueField(46).c_str(), &count);
        c.putU32(d + 42, static_cast<uint32_t>(count));
        reply = 12;
        break;
    }
    case RAPI_WHEREIS: {
        unsigned short keyType = 0;
        QRX_KEY key = keyField(44, 46, &keyType);
        unsigned short location = 0;
        rc = QRXWhereIs(keyType, key, &location);
        c.putU16(d + 42, location);
        reply = 10;
        break;
    }
    case RAPI_OPENSEM:
    case RAPI_OPENSEM2:
    case RAPI_OPENSEM3:
    case RAPI_CREATESEM: {
        uint32_t handle = 0;
        const std::string name = textField(46, 200);
        if (!attached()) rc = QRX_API_NOT_ATTACHED;
        else rc = id == RAPI_CREATESEM ? QRXCreateSem(&handle, name.c_str()) : QRXOpenSem(&handle, name.c_str());
        c.putU32(d + 42, handle);
        reply = 12;
        break;
    }
    case RAPI_WAITSEMLIST: {
        uint32_t h[17] = {};
        unsigned n = c.getU16(d + 116);
        if (n < 1) n = 1;
        if (n > 16) n = 16;
        for (unsigned i = 0; i < n; ++i) h[i] = c.getU32(d + 42 + 4 * i);
        unsigned short index = 0;
        if (!attached()) rc = QRX_API_NOT_ATTACHED;
        else rc = QRXWaitSemList(&index, static_cast<int32_t>(c.getU32(d + 110)), h[0], h[1], h[2], h[3], h[4], h[5], h[6],
                            h[7], h[8], h[9], h[10], h[11], h[12], h[13], h[14], h[15], h[16]);
        c.putU16(d + 114, index);
        reply = 84;
        break;
    }
    case RAPI_SETSEM: rc = whenAttached([&] { return QRXSetSem(c.getU32(d + 42)); }); break;
    case RAPI_CLOSESEM: rc = whenAttached([&] { return QRXCloseSem(c.getU32(d + 42)); }); break;
    case RAPI_CLEARSEM: rc = whenAttached([&] { return QRXClearSem(c.getU32(d + 42)); }); break;
    case RAPI_CHECK:
    case RAPI_CHECKSWIFT: {
        if (uint16_t e = takeText(44, 46, &rc); e != 0) return errorReply(e);
        unsigned short result = 0;
        if (rc == 0) rc = id == RAPI_CHECK ? QRXCheck(&result) : QRXCheckSwiftMsg(&result);
        c.putU16(d + 42, result);
        reply = 10;
        break;
    }
    default: break;
    }

    logCall(id, rc);
    c.putU16(d + RAPI_OFF_RC, rc);
    if (statusTracked(id)) {
        if (uint16_t e = writeStatus(TSI_STATE_CARRIED_OUT, s.token, rc); e != 0) return errorReply(e);
        endAfterCallHook(id);
    }
    // A reply the exits could not protect is not sent; its status stays at
    // "carried out" so that a repetition is answered from the file.
    if (uint16_t e = prepareReply(reply); e != 0) return errorReply(e);
    if (statusTracked(id))
        if (uint16_t e = writeStatus(TSI_STATE_REPLIED, s.token, rc); e != 0) return errorReply(e);
}

}  // namespace rapiexec
