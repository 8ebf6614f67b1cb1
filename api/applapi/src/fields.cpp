// The current message: QRXCreate starts a new one, QRXReadField and
// QRXWriteField read and set its fields in the session's request buffer,
// with the telex control data and the trailer texts in their buffer forms.
#include <cstring>
#include <string>

#include "loglibry/loglibry.h"
#include "msgfrmts/ctldata.h"
#include "qmanager/qmanager.h"
#include "session.h"

using namespace applapi;

namespace {

// The table is indexed by the field number, so its order must follow the numbering of the FLD_
// constants. A number beyond it gives "UNKNOWN" instead of reading past the end.
const char* fieldName(unsigned short field) {
    static const char* const names[] = {"FLD_MRN",      "FLD_ISN",    "FLD_MSGNET",   "FLD_MSGLEN",  "FLD_MSGOK",
                                        "FLD_MSGACK",   "FLD_MSGROUTE", "FLD_MSGCMNT", "FLD_TXHEAD", "FLD_MSGUSER",
                                        "FLD_MSGTRUSR", "FLD_TXINFO", "FLD_MSGMAC",   "FLD_MSGPAC"};
    return field < sizeof names / sizeof names[0] ? names[field] : "UNKNOWN";
}

// This and swiftBuffer are views into the request buffer, not copies: what the write functions
// store through them is part of the current message at once.
BUFTELEX* telexBuffer(QMGTBUF& buf) { return reinterpret_cast<BUFTELEX*>(buf.txt4); }
BUFSWIFT* swiftBuffer(QMGTBUF& buf) { return reinterpret_cast<BUFSWIFT*>(buf.txt5); }

// A text of a message field into the field area, zero-terminated.
void copyText(char* area, const char* field, size_t width) {
    // A field may be full to its last byte without a terminator, so the area needs room for width
    // + 1 bytes.
    size_t n = strnlen(field, width);
    std::memcpy(area, field, n);
    area[n] = '\0';
}

// A text value written into a field of width bytes (terminator included):
// false when absent or too long.
bool storeText(char* field, size_t width, const void* value) {
    const char* text = static_cast<const char*>(value);
    // One byte is kept for the terminator: a field of 8 bytes takes at most 7 characters. No more
    // than width bytes of the value are looked at here, and a refused value leaves the field as it
    // was.
    if (text == nullptr || strnlen(text, width) >= width) return false;
    // Clearing the whole field removes the rest of a longer old value and supplies the terminator.
    std::memset(field, 0, width);
    std::memcpy(field, text, std::strlen(text));
    return true;
}

}  // namespace

extern "C" {

// The queue manager is asked through the scratch buffer, so a failure leaves the current message,
// its text and its state as they were. On success the whole reply becomes the request buffer, and
// both the text buffer and the field area start empty.
unsigned short QRXCreate(char** text) {
    ApiSession& s = session();
    if (unsigned short rc = callRecord("QRXCreate", "no parameter"); rc != 0) return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    // A message that was merely read may be replaced. One that was created or read with a lock has
    // to be finished first.
    if (s.messageState != STATE_NONE && s.messageState != STATE_READ) return QRX_API_MESSAGE_PENDING;
    prepareRequest(&s.scratch, QMGT_GETMRN);
    int32_t rc = qmgt(&s.scratch);
    // A warning counts as a failure here too, so a new message is taken over only from a reply
    // below that level.
    if (rc >= QMGT_RC_WARNING) {
        const int32_t reason = s.scratch.qmgtca.reason;
        if (reason == QMGT_RS_NOT_RUNNING) {
            failureRecord("QRXCreate", rc, reason, "QMGT not running");
            return QRX_API_NOT_AVAILABLE;
        }
        failureRecord("QRXCreate", rc, reason, "no QRXCreate processing ");
        return QRX_API_FAILED;
    }
    std::memcpy(&s.request, &s.scratch, sizeof s.request);
    std::memset(s.text, 0, QRX_API_TEXT_SIZE);
    std::memset(s.fieldArea, 0, QRX_API_FIELD_AREA_SIZE);
    // The program gets a pointer into the session's own buffer: it writes its text there and must
    // not free it.
    if (text != nullptr) *text = s.text;
    s.messageState = STATE_CREATED;
    return QRX_API_OK;
}

// Each call returns its value in the same field area, so a program has to copy a value before it
// reads the next field. Numbers and telex structures come in binary form, in the layout
// QRXWriteField takes; the other fields come as zero-terminated texts.
unsigned short QRXReadField(unsigned short field, void** value) {
    ApiSession& s = session();
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    QMGTBUF& b = s.request;
    char* area = s.fieldArea;
    // Clearing the area removes what an earlier, longer value left behind, but it also wipes the
    // value a program may still point to from its last call.
    std::memset(area, 0, QRX_API_FIELD_AREA_SIZE);
    switch (field) {
        case FLD_MRN: copyText(area, b.mrn, sizeof b.mrn); break;
        case FLD_ISN: copyText(area, b.key1, sizeof b.key1); break;
        case FLD_MSGNET: std::memcpy(area, &b.netw, sizeof b.netw); break;
        case FLD_MSGLEN: std::memcpy(area, &b.length, sizeof b.length); break;
        case FLD_MSGOK: copyText(area, b.ok, sizeof b.ok); break;
        case FLD_MSGACK: copyText(area, b.ack, sizeof b.ack); break;
        case FLD_MSGROUTE: copyText(area, b.route, sizeof b.route); break;
        case FLD_MSGCMNT: copyText(area, b.comment, sizeof b.comment); break;
        // At most the first 8 characters of this field are handed out.
        case FLD_MSGUSER: copyText(area, b.sent, 8); break;
        case FLD_MSGTRUSR: copyText(area, b.truid, sizeof b.truid); break;
        case FLD_TXHEAD: {
            TXHEADER header;
            // The control data is unpacked into a local structure first, so a failed conversion
            // leaves the area zeroed instead of half filled.
            if (QRXReadTxHeader16(&header, telexBuffer(b)) != 0) {
                failureRecord("QRXReadField", QRX_API_FAILED, 0, "QRXReadTxHeader failed");
                return QRX_API_FAILED;
            }
            std::memcpy(area, &header, QRX_API_TXHEAD_SIZE);
            break;
        }
        case FLD_TXINFO: {
            TXINFO info;
            if (QRXReadTxInfo16(&info, telexBuffer(b)) != 0) {
                failureRecord("QRXReadField", QRX_API_FAILED, 0, "QRXReadTxInfo failed");
                return QRX_API_FAILED;
            }
            std::memcpy(area, &info, sizeof info);
            break;
        }
        case FLD_MSGMAC:
        case FLD_MSGPAC: {
            SWIFT trailers;
            QRXReadSwift16(&trailers, swiftBuffer(b));
            const char* t = field == FLD_MSGMAC ? trailers.mac : trailers.pac;
            copyText(area, t, sizeof trailers.mac);
            break;
        }
        default: return QRX_API_BAD_FIELD;
    }
    if (unsigned short rc = callRecord("QRXReadField", std::string("FieldType: ") + fieldName(field)); rc != 0)
        return rc;
    // This test comes after the switch, so an unknown field is answered with QRX_API_BAD_FIELD
    // even when there is no current message. The program's pointer is set only once it has passed.
    if (s.messageState == STATE_NONE) return QRX_API_NO_CURRENT_MESSAGE;
    if (value != nullptr) *value = area;
    return QRX_API_OK;
}

// Changes only the request buffer of the session; nothing is sent to the queue manager here. A
// refused number or text leaves the old value in place.
unsigned short QRXWriteField(unsigned short field, const void* value) {
    ApiSession& s = session();
    if (field > FLD_MSGPAC) return QRX_API_BAD_FIELD;
    if (unsigned short rc = callRecord("QRXWriteField", std::string("FieldType: ") + fieldName(field)); rc != 0)
        return rc;
    if (!s.attached) return QRX_API_NOT_ATTACHED;
    if (s.messageState == STATE_NONE) return QRX_API_NO_CURRENT_MESSAGE;
    QMGTBUF& b = s.request;
    switch (field) {
        case FLD_MSGNET: {
            if (value == nullptr) return QRX_API_BAD_VALUE;
            int16_t net;
            // The value comes as an untyped pointer, so it is copied bytewise and needs no
            // particular alignment.
            std::memcpy(&net, value, sizeof net);
            if (net < NET_SWIFT || net > NET_OWN) return QRX_API_BAD_VALUE;
            b.netw = net;
            return QRX_API_OK;
        }
        case FLD_MSGLEN: {
            if (value == nullptr) return QRX_API_BAD_VALUE;
            uint16_t length;
            std::memcpy(&length, value, sizeof length);
            // Only the length field is set; the text itself is neither measured nor cut.
            if (length > QMGT_MAX_TEXT) return QRX_API_BAD_VALUE;
            b.length = length;
            return QRX_API_OK;
        }
        case FLD_MSGOK: return storeText(b.ok, sizeof b.ok, value) ? QRX_API_OK : QRX_API_BAD_VALUE;
        case FLD_MSGACK: return storeText(b.ack, sizeof b.ack, value) ? QRX_API_OK : QRX_API_BAD_VALUE;
        case FLD_MSGROUTE: return storeText(b.route, sizeof b.route, value) ? QRX_API_OK : QRX_API_BAD_VALUE;
        case FLD_MSGCMNT: return storeText(b.comment, sizeof b.comment, value) ? QRX_API_OK : QRX_API_BAD_VALUE;
        case FLD_TXHEAD: {
            if (value == nullptr) return QRX_API_BAD_VALUE;
            TXHEADER header;
            // The program supplies QRX_API_TXHEAD_SIZE bytes; whatever the structure has beyond
            // them stays zero instead of undefined.
            std::memset(&header, 0, sizeof header);
            std::memcpy(&header, value, QRX_API_TXHEAD_SIZE);
            // The limits count characters without the terminator: an address of 35 passes, one of
            // 36 is refused. The time is looked at only when the type is exactly "T"; with another
            // type its length does not matter.
            if (strnlen(header.sender_addr0, sizeof header.sender_addr0) > 35 ||
                strnlen(header.receiver_addr0, sizeof header.receiver_addr0) > 35 ||
                strnlen(header.dial_up1, sizeof header.dial_up1) > 20 || strnlen(header.type, sizeof header.type) > 1 ||
                (std::strncmp(header.type, "T", sizeof header.type) == 0 &&
                 strnlen(header.timed_time, sizeof header.timed_time) > 4))
                return QRX_API_BAD_VALUE;
            return QRXWriteTxHeader16(telexBuffer(b), &header) == 0 ? QRX_API_OK : QRX_API_BAD_VALUE;
        }
        case FLD_TXINFO: {
            if (value == nullptr) return QRX_API_BAD_VALUE;
            TXINFO info;
            std::memcpy(&info, value, sizeof info);
            return QRXWriteTxInfo16(telexBuffer(b), &info) == 0 ? QRX_API_OK : QRX_API_BAD_VALUE;
        }
        case FLD_MSGMAC:
        case FLD_MSGPAC: {
            const char* text = static_cast<const char*>(value);
            // Up to 127 characters are accepted. The bound of 128 is enough to recognise a longer
            // text without reading on to its end.
            if (text == nullptr || strnlen(text, 128) > 127) return QRX_API_BAD_VALUE;
            int32_t rc = field == FLD_MSGMAC ? QRXWriteMSGMAC16(swiftBuffer(b), text)
                                             : QRXWriteMSGPAC16(swiftBuffer(b), text);
            return rc == 0 ? QRX_API_OK : QRX_API_BAD_VALUE;
        }
        // These fields are known but not for the program to set, so they get an answer different
        // from the one for an unknown number.
        default: return QRX_API_FIELD_READ_ONLY;  // FLD_MRN, FLD_ISN, FLD_MSGUSER, FLD_MSGTRUSR
    }
}

}  // extern "C"
