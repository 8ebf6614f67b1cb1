// BzvMessage: the message one transfer carries, its control records and the
// mapping of local fields into a Vexline body and back.
#include "qvattach/bzvmessage.h"

#include <cstdio>
#include <cstring>

#include "qvattach/bzvlog.h"

namespace {

// Turns local fields and a text into a Vexline body with its REF and TACT control records, and
// reads such bodies back into the fields. BuildOutbound writes the body directly behind the TACT
// header; MapInbound and MapReply parse the DATA buffer and put the text in that same place.
// MapInbound keeps a request's ids and pass options in the REF slot, where a later BuildOutbound
// for the reply finds them. Descriptor 0 belongs to the message being received or restored, the
// REF and TACT descriptors to the records. Reset returns fields, descriptors and lengths to their
// starting state.
const char* const kObject = "BzvMessage";
const char kBlanks[9] = "        ";

// The body elements in table order: name, kind, the field in the local area
// (none for the text), its local width and the largest content accepted.
struct Element {
    // Eight bytes, blank padded: elementOfName compares all eight, and the body carries them
    // without a terminator.
    const char* name;
    uint32_t kind;
    size_t offset;
    size_t width;
    // For the plain character fields this is one less than the width, so a terminating zero
    // remains: msgack takes at most 127 of its 128 bytes.
    size_t maxContent;
};
// Marks the text, which lives in a buffer and not in fields_, so code must test for BZV_EL_TEXT
// before it uses an offset.
constexpr size_t kNoField = static_cast<size_t>(-1);
// The order here is also the order in which BuildOutbound writes the elements, the text first.
const Element kElements[] = {
    {"        ", BZV_EL_TEXT, kNoField, 0, BZV_MAX_TEXT},
    {"MSGOK   ", BZV_EL_MSGOK, offsetof(BzvLocalFields, msgok), 9, 8},
    {"MSGACK  ", BZV_EL_MSGACK, offsetof(BzvLocalFields, msgack), 128, 127},
    {"MSGROUTE", BZV_EL_MSGROUTE, offsetof(BzvLocalFields, msgroute), 20, 19},
    {"MSGCMNT ", BZV_EL_MSGCMNT, offsetof(BzvLocalFields, msgcmnt), 2000, 1999},
    {"MSGMAC  ", BZV_EL_MSGMAC, offsetof(BzvLocalFields, mac), 128, 127},
    {"MSGPAC  ", BZV_EL_MSGPAC, offsetof(BzvLocalFields, pac), 128, 127},
    {"TXHEADER", BZV_EL_TXHEADER, offsetof(BzvLocalFields, txHeader), BZV_TXHEADER_SIZE, BZV_TXHEADER_PACKED},
    {"TXINFO  ", BZV_EL_TXINFO, offsetof(BzvLocalFields, txInfo), BZV_TXINFO_SIZE, BZV_TXINFO_PACKED},
};

// Field widths of the telex records without their terminators.
const int kTxHeaderWidths[] = {1, 1, 16, 35, 35, 35, 35, 35, 35, 8, 11, 35, 35, 35, 35, 2, 20, 20, 20, 20, 1, 4, 8, 16, 64};
// These 14 widths add up to 131 packed bytes, or 145 in the local record with one terminator per
// field. A changed width must agree with the size constants used in kElements.
const int kTxInfoWidths[] = {1, 1, 5, 20, 20, 14, 6, 8, 1, 2, 1, 1, 1, 50};

// Squeezes the terminators out of a local record: each field takes exactly its width, filled up
// with blanks. With widths 1 and 5, the local bytes "A", 0, "XY", 0, 0, 0, 0 become "AXY" and
// three blanks. Returns the packed size, which is the sum of the widths.
template <size_t N>
size_t pack(const char* local, unsigned char* out, const int (&widths)[N]) {
    size_t in = 0, at = 0;
    for (int w : widths) {
        // The search is bounded by the width, so a field that fills it completely is still read
        // correctly.
        const size_t n = strnlen(local + in, w);
        memcpy(out + at, local + in, n);
        memset(out + at + n, ' ', w - n);
        in += w + 1;
        at += w;
    }
    return at;
}

// The reverse of pack, which puts a zero behind each field. Blanks that pack added are kept as
// content, so a round trip does not give back the shorter strings.
template <size_t N>
void unpack(const unsigned char* packed, size_t length, char* local, const int (&widths)[N]) {
    size_t in = 0, at = 0;
    for (int w : widths) {
        // Content may end early: a field cut by the end keeps the bytes that are there, and the
        // fields behind it become empty.
        const size_t n = in >= length ? 0 : std::min<size_t>(w, length - in);
        memcpy(local + at, packed + in, n);
        memset(local + at + n, 0, w + 1 - n);
        in += w;
        at += w + 1;
    }
}

const Element* elementOfName(const unsigned char* name) {
    for (const Element& e : kElements)
        if (memcmp(e.name, name, 8) == 0) return &e;
    return nullptr;
}

// The length may stand at any address in the body, so it is copied and not read through a cast
// pointer. It is in the machine's own byte order.
uint32_t readLength(const unsigned char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void writeLength(unsigned char* p, uint32_t v) { memcpy(p, &v, 4); }

// Cuts at width and fills the rest with zeros. Content that reaches the full width gets no
// terminator, so such fields must be read with a bound.
void copyPadded(unsigned char* to, size_t width, const void* from, size_t length) {
    const size_t n = std::min(width, length);
    memcpy(to, from, n);
    memset(to + n, 0, width - n);
}

void copyText(char* to, size_t width, const std::string& text) {
    copyPadded(reinterpret_cast<unsigned char*>(to), width, text.data(), text.size());
}

void setBlankPadded(char* to, size_t width, const std::string& text) {
    const size_t n = std::min(width, text.size());
    memcpy(to, text.data(), n);
    memset(to + n, ' ', width - n);
}

}  // namespace

// The instance is cut to eight bytes because resetTact and resetRef copy its whole size into the
// record headers.
BzvMessage::BzvMessage(BzvLogClient* logger, const std::string& instance)
    : logger_(logger), instance_(instance.substr(0, 8)) {
    buffers_[BZV_BUF_DATA].data = new unsigned char[BZV_DATA_CAPACITY + 1]();
    buffers_[BZV_BUF_DATA].capacity = BZV_DATA_CAPACITY;
    buffers_[BZV_BUF_TACT].data = new unsigned char[BZV_TACT_CAPACITY]();
    buffers_[BZV_BUF_TACT].capacity = BZV_TACT_CAPACITY;
    buffers_[BZV_BUF_REF].data = new unsigned char[BZV_REF_SIZE]();
    buffers_[BZV_BUF_REF].capacity = BZV_REF_SIZE;
    // The body area is not an allocation of its own but the part of the TACT buffer behind the
    // header. Header and body thus form one contiguous record, and the destructor must not delete
    // this pointer.
    buffers_[BZV_BUF_TACT_DATA].data = buffers_[BZV_BUF_TACT].data + BZV_TACT_HEADER_SIZE;
    buffers_[BZV_BUF_TACT_DATA].capacity = BZV_TACT_DATA_CAPACITY;
    // Needs the buffers allocated above, since it writes the record headers into them.
    Reset();
}

BzvMessage::~BzvMessage() {
    delete[] buffers_[BZV_BUF_DATA].data;
    delete[] buffers_[BZV_BUF_TACT].data;
    delete[] buffers_[BZV_BUF_REF].data;
}

void BzvMessage::log(int flags, const char* function, long line, int number, const std::vector<std::string>& inserts) {
    if (logger_) logger_->log(flags, kObject, function, line, number, inserts);
}

// Overwrites the whole descriptor, ids and report options included, so callers must save what they
// still need beforehand.
void BzvMessage::ResetDescriptor(QVMD& md, bool persistent) {
    // The character fields are zero-filled, unlike the blank-padded defaults of the record.
    memset(static_cast<void*>(&md), 0, sizeof md);
    memcpy(md.StrucId, "MD  ", 4);
    md.Version = 1;
    md.Report = 0;
    md.MsgType = QVMT_DATAGRAM;
    md.Expiry = QVEI_UNLIMITED;
    md.Feedback = QVFB_NONE;
    md.Encoding = QVENC_NATIVE;
    md.CodedCharSetId = 0;
    memcpy(md.Format, kBlanks, 8);
    md.Priority = QVPRI_QUEUE_DEFAULT;
    md.Persistence = persistent ? QVPER_PERSISTENT : QVPER_QUEUE_DEFAULT;
    md.MsgSeqNumber = 1;
    md.OriginalLength = -1;
}

void BzvMessage::clearFields() {
    memset(&fields_, 0, sizeof fields_);
}

void BzvMessage::resetTact() {
    BzvBuffer& b = buffers_[BZV_BUF_TACT];
    // Clears the header alone. Old body bytes stay behind it and are hidden by the zero lengths.
    memset(b.data, 0, BZV_TACT_HEADER_SIZE);
    memcpy(b.data, "TACT", 4);
    memcpy(b.data + 4, "V1.0", 4);
    memcpy(b.data + 8, instance_.data(), instance_.size());
    b.state = BZV_BUF_RESET;
    b.length = 0;
}

void BzvMessage::resetRef() {
    BzvBuffer& b = buffers_[BZV_BUF_REF];
    // Also wipes the expected and received kinds, the saved correlation id and the pass options,
    // so it has to run before any of them is set.
    memset(b.data, 0, BZV_REF_SIZE);
    memcpy(b.data, "REF ", 4);
    memcpy(b.data + 4, "V1.0", 4);
    memcpy(b.data + 8, instance_.data(), instance_.size());
    b.state = BZV_BUF_RESET;
    b.length = 0;
}

void BzvMessage::Reset() {
    clearFields();
    for (QVMD& md : mds_) ResetDescriptor(md, true);
    for (int b : {BZV_BUF_DATA, BZV_BUF_TACT_DATA}) {
        buffers_[b].state = BZV_BUF_RESET;
        buffers_[b].length = 0;
    }
    resetRef();
    resetTact();
    seen_ = 0;
}

// Hands out a pointer into the object itself, so a later change of the field shows through it. The
// two ids have a fixed length of 24 and may contain zero bytes; the character fields end at their
// first zero or their full width. An unknown kind gives an empty string with length 0.
const void* BzvMessage::field(int kind, size_t* length) {
    QVMD& md = currentMd();
    switch (kind) {
    case BZV_FLD_MRN: *length = strnlen(fields_.mrn, 16); return fields_.mrn;
    case BZV_FLD_MSGID: *length = 24; return md.MsgId;
    case BZV_FLD_CORRELID: *length = 24; return md.CorrelId;
    case BZV_FLD_MSGOK: *length = strnlen(fields_.msgok, 8); return fields_.msgok;
    case BZV_FLD_MSGACK: *length = strnlen(fields_.msgack, 127); return fields_.msgack;
    case BZV_FLD_INSTANCE: *length = instance_.size(); return instance_.data();
    case BZV_FLD_LINK:
        // The link is kept in the TACT header, so while the REF record is current the answer is
        // empty.
        if (current_ == BZV_BUF_REF) break;
        *length = strnlen(tact().link, 48);
        return tact().link;
    case BZV_FLD_LOCAL_QUEUE: *length = strnlen(tact().localQueue, 8); return tact().localQueue;
    case BZV_FLD_SAVED_MSGOK:
        if (current_ == BZV_BUF_REF) {
            *length = strnlen(ref().msgok, 8);
            return ref().msgok;
        }
        *length = strnlen(tact().msgok, 8);
        return tact().msgok;
    default: break;
    }
    *length = 0;
    return "";
}

std::string BzvMessage::fieldText(int kind) {
    size_t n = 0;
    const void* v = field(kind, &n);
    return std::string(static_cast<const char*>(v), n);
}

void BzvMessage::setField(int kind, const void* value, size_t length) {
    QVMD& md = currentMd();
    // Copies at most width - 1 bytes, so these fields keep a terminator.
    auto text = [&](char* to, size_t width) {
        copyPadded(reinterpret_cast<unsigned char*>(to), width, value, std::min(length, width - 1));
    };
    switch (kind) {
    case BZV_FLD_MRN: text(fields_.mrn, sizeof fields_.mrn); break;
    case BZV_FLD_MSGID: copyPadded(md.MsgId, 24, value, length); break;
    case BZV_FLD_CORRELID: copyPadded(md.CorrelId, 24, value, length); break;
    case BZV_FLD_MSGOK: text(fields_.msgok, sizeof fields_.msgok); break;
    case BZV_FLD_MSGACK: text(fields_.msgack, sizeof fields_.msgack); break;
    // Link and local queue may fill their whole width without a terminator; field() reads them
    // with the same bounds of 48 and 8.
    case BZV_FLD_LINK: copyPadded(reinterpret_cast<unsigned char*>(tact().link), 48, value, length); break;
    case BZV_FLD_LOCAL_QUEUE: copyPadded(reinterpret_cast<unsigned char*>(tact().localQueue), 8, value, length); break;
    case BZV_FLD_SAVED_MSGOK:
        if (current_ == BZV_BUF_REF) text(ref().msgok, sizeof ref().msgok);
        else text(tact().msgok, sizeof tact().msgok);
        break;
    default: break;
    }
}

// Bit i selects names[i], and the parts are joined with a hyphen: kinds 5 gives "COA-REPLY", and 0
// gives an empty string.
std::string BzvMessage::ReportText(uint32_t kinds) {
    static const char* const names[] = {"COA", "COD", "REPLY", "EXCEPTION"};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if ((kinds & (1u << i)) == 0) continue;
        if (!out.empty()) out += "-";
        out += names[i];
    }
    return out;
}

void BzvMessage::ReportTextIntoMsgack() {
    // Shows what is still outstanding: with expected 7 and received 1 the remainder is 6, which
    // reads "COD-REPLY".
    copyText(fields_.msgack, sizeof fields_.msgack, ReportText(ref().expected & ~ref().received));
}

std::string BzvMessage::TypeText(int32_t type) {
    switch (type) {
    case QVMT_REQUEST: return "request";
    case QVMT_REPLY: return "reply";
    case QVMT_REPORT: return "report";
    case QVMT_DATAGRAM: return "datagram";
    // The cast makes a negative type print as a large unsigned number.
    default: return "MType " + std::to_string(static_cast<uint32_t>(type));
    }
}

std::string BzvMessage::FeedbackText(int32_t feedback) {
    switch (feedback) {
    case QVFB_NONE: return "NONE";
    case QVFB_EXPIRATION: return "EXPIRATION";
    case QVFB_COA: return "COA";
    case QVFB_COD: return "COD";
    case QVFB_PAN: return "PAN";
    case QVFB_NAN: return "NAN";
    default: return "EXCEPTION " + std::to_string(static_cast<uint32_t>(feedback));
    }
}

bool BzvMessage::IsExceptionFeedback(int32_t feedback) {
    switch (feedback) {
    case QVFB_NONE: case QVFB_EXPIRATION: case QVFB_COA: case QVFB_COD: case QVFB_PAN: case QVFB_NAN: return false;
    default: return true;
    }
}

// Returns 0 for messages that confirm nothing being waited for, such as a datagram or a report
// with PAN, NAN or expiration feedback. AddReceivedKinds then leaves the record as it is.
uint32_t BzvMessage::ReceivedKind(const QVMD& md) {
    if (md.MsgType == QVMT_REPLY) return BZV_KIND_REPLY;
    if (md.MsgType != QVMT_REPORT) return 0;
    if (md.Feedback == QVFB_COA) return BZV_KIND_COA;
    if (md.Feedback == QVFB_COD) return BZV_KIND_COD;
    return IsExceptionFeedback(md.Feedback) ? uint32_t{BZV_KIND_EXCEPTION} : 0u;
}

const char* BzvMessage::NegativeMsgok(int32_t feedback) {
    switch (feedback) {
    case 265: return "ZBLNOK01";
    case 266: return "ZBLNOK02";
    case 267: return "ZBLNOK03";
    case 2051: return "ZBLNOK04";
    case 2053: return "ZBLNOK05";
    case 2035: return "ZBLNOK06";
    case 2056: return "ZBLNOK07";
    case 2031: return "ZBLNOK08";
    case 2030: return "ZBLNOK09";
    case 2048: return "ZBLNOK10";
    default: return "ZBLNOK99";
    }
}

// Expects 24 bytes, which give 48 digits. Each snprintf writes two digits and a zero that the next
// one overwrites; the last zero lands in hex[48].
std::string BzvMessage::HexId(const unsigned char* id) {
    char hex[49];
    for (int i = 0; i < 24; ++i) snprintf(hex + 2 * i, 3, "%02X", id[i]);
    return hex;
}

void BzvMessage::AddReceivedKinds() {
    const uint32_t kind = ReceivedKind(mds_[0]);
    BzvRefRecord& r = ref();
    if (kind == 0) return;
    // A kind stands for every kind before it: a reply also confirms arrival and delivery.
    r.received |= ((kind << 1) - 1) & r.expected;
    // An exception ends the wait whatever was expected.
    if (kind == BZV_KIND_EXCEPTION) r.received |= BZV_KIND_EXCEPTION;
}

// Compares the three low bits, so expecting an exception does not itself hold up completion. If
// none of the three is expected, the record is complete at once.
bool BzvMessage::IsComplete() {
    const BzvRefRecord& r = ref();
    return (r.received & BZV_KIND_EXCEPTION) != 0 || (r.received & 7) == (r.expected & 7);
}

// Builds body, REF record and TACT record in that order, since the TACT descriptor is copied from
// the finished REF template and its length needs the body's. For a reply, the REF slot must
// already hold what MapInbound stored for the request. Returns 0 or BZV_MAP_TOO_LONG.
int BzvMessage::BuildOutbound(uint32_t fieldOptions, uint32_t reportOptions, const std::string& link,
                              const std::string& localQueue, int32_t priority, const std::string& replyToQ,
                              const std::string& replyToQMgr, const std::string& user, const std::string& format,
                              bool isReply) {
    int32_t type = QVMT_DATAGRAM;
    if (isReply) type = QVMT_REPLY;
    else if (reportOptions & BZV_KIND_REPLY) type = QVMT_REQUEST;
    const BzvBuffer& text = buffers_[BZV_BUF_DATA];
    // Checked before anything is written, so a refused text leaves the records untouched.
    if (text.length > BZV_MAX_TEXT) return BZV_MAP_TOO_LONG;
    const bool telex = fields_.net == BZV_NET_TELEX;
    auto base = reinterpret_cast<const unsigned char*>(&fields_);

    // The selected fields that are present, in table order.
    std::vector<const Element*> present;
    for (const Element& e : kElements) {
        if ((fieldOptions & e.kind) == 0) continue;
        if (e.kind == BZV_EL_TEXT) {
            if (text.length > 0) present.push_back(&e);
        } else if (e.kind == BZV_EL_TXHEADER || e.kind == BZV_EL_TXINFO) {
            if (telex) present.push_back(&e);
        } else if (base[e.offset] != 0) {
            present.push_back(&e);
        }
    }

    BzvBuffer& body = buffers_[BZV_BUF_TACT_DATA];
    unsigned char* out = body.data;
    size_t at = 0;
    // Writes one element's content to the given place and returns its size. With whole set it
    // writes the full local width, zero filled; otherwise just the bytes in use, so a msgok of
    // "OK" takes 2 bytes and not 9.
    auto content = [&](const Element& e, unsigned char* to, bool whole) -> size_t {
        if (e.kind == BZV_EL_TEXT) {
            memcpy(to, text.data, text.length);
            return text.length;
        }
        if (e.kind == BZV_EL_TXHEADER || e.kind == BZV_EL_TXINFO) {
            const size_t n = e.kind == BZV_EL_TXHEADER ? pack(fields_.txHeader, to, kTxHeaderWidths)
                                                       : pack(fields_.txInfo, to, kTxInfoWidths);
            if (!whole) return n;
            memset(to + n, 0, e.width - n);
            return e.width;
        }
        if (whole) {
            memcpy(to, base + e.offset, e.width);
            return e.width;
        }
        const size_t n = strnlen(reinterpret_cast<const char*>(base + e.offset), e.maxContent);
        memcpy(to, base + e.offset, n);
        return n;
    };
    // The length counts its own four bytes: a text of 5 bytes gets 9, an empty one 4.
    auto unnamedText = [&] {
        writeLength(out + at, 4 + text.length);
        memcpy(out + at + 4, text.data, text.length);
        at += 4 + text.length;
        log(BZV_LOG_TRACE, "BuildOutbound", __LINE__, 4004, {"text", std::to_string(at)});
    };
    // Twelve bytes go before the content, four for the length and eight for the name, so 3 bytes
    // of content give a length of 15. The length includes all of them, as walkElements expects.
    auto named = [&](const Element& e) {
        const size_t n = content(e, out + at + 12, false);
        writeLength(out + at, static_cast<uint32_t>(12 + n));
        memcpy(out + at + 4, e.name, 8);
        at += 12 + n;
        log(BZV_LOG_TRACE, "BuildOutbound", __LINE__, 4005, {e.name, std::to_string(at)});
    };

    bool elements = false;
    if (present.size() > 1) {
        elements = true;
        // Outside a reply the text goes first without a name, even if empty, because MapInbound
        // takes the first element as the text. In a reply every element is named, which is the
        // layout MapReply walks.
        if (!isReply) unnamedText();
        for (const Element* e : present)
            if (isReply || e->kind != BZV_EL_TEXT) named(*e);
    } else if (isReply) {
        // A single element in a reply has no length in front, just the eight-byte name and the
        // content in its full width.
        if (text.length > 0 && !present.empty()) {
            const Element& e = *present.front();
            memcpy(out, e.name, 8);
            at = 8 + content(e, out + 8, true);
        }
    } else if (present.size() == 1 && present.front()->kind != BZV_EL_TEXT) {
        elements = true;
        unnamedText();
        named(*present.front());
    } else {
        // Plain text goes out as it is, without length or name; elements stays false and the
        // format becomes QVFMT_STRING.
        memcpy(out, text.data, text.length);
        at = text.length;
    }
    body.length = static_cast<uint32_t>(at);
    body.state = BZV_BUF_VEXLINE;

    // The template descriptor and the REF record; a reply keeps both as the
    // reference queue gave them.
    QVMD& tmpl = mds_[BZV_BUF_REF];
    BzvRefRecord& r = ref();
    const std::string mrn(fields_.mrn, strnlen(fields_.mrn, 16));
    if (!isReply) {
        ResetDescriptor(tmpl, true);
        // Must come before expected, msgok and msgack are stored below, as it would wipe them.
        resetRef();
        copyPadded(tmpl.MsgId, 24, mrn.data(), mrn.size());
        copyPadded(tmpl.CorrelId, 24, mrn.data(), mrn.size());
        r.created = TimeBase(false);
        log(BZV_LOG_TRACE, "BuildOutbound", __LINE__, 4006,
            {type == QVMT_REQUEST ? "request" : "datagram", mrn});
    } else {
        log(BZV_LOG_TRACE, "BuildOutbound", __LINE__, 4007, {mrn});
    }
    tmpl.Priority = priority;
    tmpl.MsgType = type;
    setBlankPadded(tmpl.Format, 8, elements ? format : QVFMT_STRING);
    setBlankPadded(tmpl.ReplyToQ, 48, replyToQ);
    setBlankPadded(tmpl.ReplyToQMgr, 48, replyToQMgr);
    r.expected = reportOptions;
    memcpy(r.msgok, fields_.msgok, sizeof r.msgok);
    memcpy(r.msgack, fields_.msgack, sizeof r.msgack);
    // MapInbound and MapReply read the network back from this letter: 'W' for SWIFT, 'P' for
    // telex, anything else for other.
    tmpl.ApplIdentityData[0] = fields_.net == BZV_NET_SWIFT ? 'W' : telex ? 'P' : 'U';
    buffers_[BZV_BUF_REF].length = BZV_REF_SIZE;
    buffers_[BZV_BUF_REF].state = BZV_BUF_VEXLINE;

    // The TACT record.
    QVMD& t = mds_[BZV_BUF_TACT];
    ResetDescriptor(t, true);
    // Copied after the template is complete, so priority, type, format and reply-to names carry
    // over; what follows replaces just the parts that differ.
    t = tmpl;
    copyPadded(t.CorrelId, 24, "OUT", 3);
    setBlankPadded(t.UserIdentifier, 12, user);
    BzvTactHeader& h = tact();
    copyPadded(reinterpret_cast<unsigned char*>(h.localQueue), 8, localQueue.data(), localQueue.size());
    copyPadded(reinterpret_cast<unsigned char*>(h.link), 48, link.data(), link.size());
    if (isReply) {
        t.MsgType = QVMT_REPLY;
        // The template's correlation id is the request's message id, put there by MapInbound. With
        // the pass option it becomes the reply's message id, otherwise the MRN does.
        if (r.passOptions & QVRO_PASS_MSG_ID) memcpy(h.msgId, tmpl.CorrelId, 24);
        else copyPadded(h.msgId, 24, mrn.data(), mrn.size());
        // With the pass option the reply repeats the request's own correlation id, otherwise it
        // carries the request's message id there.
        if (r.passOptions & QVRO_PASS_CORREL_ID) memcpy(h.correlId, r.correlId, 24);
        else memcpy(h.correlId, tmpl.CorrelId, 24);
        if (strncmp(fields_.msgok, "ZVQWAIT", 9) == 0) copyText(h.msgok, sizeof h.msgok, " ");
        else memcpy(h.msgok, fields_.msgok, sizeof h.msgok);
    } else {
        copyPadded(h.msgId, 24, mrn.data(), mrn.size());
        const std::string correl = "ZVQAT=" + instance_;
        copyPadded(h.correlId, 24, correl.data(), correl.size());
    }
    // RestoreFromTact turns these bits into report options. In an inbound record the same field
    // holds pass options instead.
    h.kinds = r.expected;
    log(BZV_LOG_TRACE, "BuildOutbound", __LINE__, isReply ? 4012 : 4011, {mrn, HexId(h.msgId), HexId(h.correlId)});
    buffers_[BZV_BUF_TACT].length = body.length + BZV_TACT_HEADER_SIZE;
    buffers_[BZV_BUF_TACT].state = BZV_BUF_VEXLINE;
    return 0;
}

void BzvMessage::RestoreFromTact() {
    const BzvTactHeader& h = tact();
    // The copied descriptor still has the record's own ids, so the message's real ids from the
    // header must be written over them afterwards.
    mds_[0] = mds_[BZV_BUF_TACT];
    memcpy(mds_[0].MsgId, h.msgId, 24);
    memcpy(mds_[0].CorrelId, h.correlId, 24);
    int32_t report = 0;
    if (h.kinds & BZV_KIND_COA) report |= QVRO_COA;
    if (h.kinds & BZV_KIND_COD) report |= QVRO_COD;
    if (h.kinds & BZV_KIND_EXCEPTION) report |= QVRO_EXCEPTION;
    mds_[0].Report = report;
    const uint32_t total = buffers_[BZV_BUF_TACT].length;
    // A record no longer than its header gives an empty body and not a wrapped-around unsigned
    // length.
    buffers_[BZV_BUF_TACT_DATA].length = total > BZV_TACT_HEADER_SIZE ? total - BZV_TACT_HEADER_SIZE : 0;
}

void BzvMessage::MakeExceptionReport(int32_t reason, const std::string& user) {
    QVMD& md = mds_[0];
    // Both ids are worked out before ResetDescriptor, which erases them and the report options
    // that select them. Without the pass option the message id stays zero and the correlation id
    // is the original message id.
    unsigned char msgId[24] = {}, correlId[24];
    if (md.Report & QVRO_PASS_MSG_ID) memcpy(msgId, md.MsgId, 24);
    memcpy(correlId, (md.Report & QVRO_PASS_CORREL_ID) ? md.CorrelId : md.MsgId, 24);
    ResetDescriptor(md, true);
    memcpy(md.MsgId, msgId, 24);
    memcpy(md.CorrelId, correlId, 24);
    md.Feedback = QVFB_APPL_FIRST + reason;
    md.MsgType = QVMT_REPORT;
    memcpy(md.Format, QVFMT_STRING, 8);
    setBlankPadded(md.UserIdentifier, 12, user);
    buffers_[BZV_BUF_TACT_DATA].length = 0;
    buffers_[BZV_BUF_TACT_DATA].state = BZV_BUF_RESET;
}

// Stores one parsed element. A repeated kind is logged and the later content replaces the earlier.
// Text that is too long is an error, whereas a named character field is cut to maxContent.
int BzvMessage::storeElement(uint32_t kind, const unsigned char* content, size_t length, BzvBuffer& text) {
    if (seen_ & kind) {
        const Element* e = nullptr;
        for (const Element& x : kElements)
            if (x.kind == kind) e = &x;
        log(BZV_LOG_WARNING, "MapElements", __LINE__, 4013, {HexId(mds_[0].MsgId), e ? e->name : ""});
    }
    seen_ |= kind;
    if (kind == BZV_EL_TEXT) {
        if (length > BZV_MAX_TEXT) return BZV_MAP_TOO_LONG;
        memcpy(text.data, content, length);
        text.length = static_cast<uint32_t>(length);
        return 0;
    }
    for (const Element& e : kElements) {
        if (e.kind != kind) continue;
        char* to = reinterpret_cast<char*>(&fields_) + e.offset;
        if (kind == BZV_EL_TXHEADER) unpack(content, length, to, kTxHeaderWidths);
        else if (kind == BZV_EL_TXINFO) unpack(content, length, to, kTxInfoWidths);
        else copyPadded(reinterpret_cast<unsigned char*>(to), e.width, content, std::min(length, e.maxContent));
        if (kind == BZV_EL_TXHEADER || kind == BZV_EL_TXINFO) {
            // Only a telex carries its records.
            if (fields_.net != BZV_NET_TELEX) memset(to, 0, e.width);
        }
        return 0;
    }
    return BZV_MAP_NAME;
}

// Walks elements that each begin with a length covering the whole element. A text of 5 bytes and a
// named msgok of 8 take 9 + 20 = 29 bytes. On an error, the elements stored before it remain
// stored.
int BzvMessage::walkElements(const unsigned char* body, uint32_t length, bool firstIsText, BzvBuffer& text) {
    uint32_t at = 0;
    bool first = firstIsText;
    while (at < length) {
        if (length - at < 4) return BZV_MAP_LAYOUT;
        const uint32_t n = readLength(body + at);
        // Compared with the remaining bytes, because at + n could overflow for a huge length.
        if (n > length - at) return BZV_MAP_LAYOUT;
        if (first) {
            first = false;
            // The minimum lengths, 4 here and 12 for a named element, keep the content size from
            // wrapping below zero and ensure that the loop moves on.
            if (n < 4) return BZV_MAP_LAYOUT;
            // Eight blanks are the name of the text element, so this body has a named element
            // where an unnamed one is due.
            if (n >= 12 && memcmp(body + at + 4, kBlanks, 8) == 0) return BZV_MAP_LAYOUT;
            if (const int e = storeElement(BZV_EL_TEXT, body + at + 4, n - 4, text)) return e;
        } else {
            if (n < 12) return BZV_MAP_LAYOUT;
            const Element* e = elementOfName(body + at + 4);
            if (!e) return BZV_MAP_NAME;
            if (const int r = storeElement(e->kind, body + at + 12, n - 12, text)) return r;
        }
        at += n;
    }
    return at == length ? 0 : BZV_MAP_LAYOUT;
}

// Maps a received request. The parameter hides the method of the same name, hence the explicit
// this.
int BzvMessage::MapInbound(const std::string& link, bool clearFields, bool checkOnly) {
    if (clearFields) this->clearFields();
    QVMD& md = mds_[0];
    const char id = md.ApplIdentityData[0];
    fields_.net = id == 'P' ? BZV_NET_TELEX : id == 'W' ? BZV_NET_SWIFT : BZV_NET_OTHER;
    const BzvBuffer& in = buffers_[BZV_BUF_DATA];
    BzvBuffer& text = buffers_[BZV_BUF_TACT_DATA];
    seen_ = 0;
    if (memcmp(md.Format, "QV", 2) == 0) {
        if (in.length > BZV_MAX_TEXT) return BZV_MAP_TOO_LONG;
        memcpy(text.data, in.data, in.length);
        text.length = in.length;
    } else {
        if (in.length == 0) return BZV_MAP_LAYOUT;
        text.length = 0;
        if (const int e = walkElements(in.data, in.length, true, text)) return e;
    }
    // The check skips the two records, but the fields and the text buffer have already been
    // filled.
    if (checkOnly) return 0;

    // No body element sets the MRN: it is the value held before the call, or empty if clearFields
    // was given.
    const std::string mrn(fields_.mrn, strnlen(fields_.mrn, 16));
    QVMD& tmpl = mds_[BZV_BUF_REF];
    resetRef();
    BzvRefRecord& r = ref();
    tmpl = md;
    // The request's correlation id is saved in the record because the next line puts its message
    // id in the template's place for it. BuildOutbound needs both to address the reply.
    memcpy(r.correlId, md.CorrelId, 24);
    memcpy(tmpl.CorrelId, md.MsgId, 24);
    r.passOptions = static_cast<uint32_t>(md.Report) & (QVRO_PASS_MSG_ID | QVRO_PASS_CORREL_ID);
    tmpl.Report = 0;
    copyPadded(tmpl.MsgId, 24, mrn.data(), mrn.size());
    r.created = TimeBase(false);
    buffers_[BZV_BUF_REF].length = BZV_REF_SIZE;
    buffers_[BZV_BUF_REF].state = BZV_BUF_LOCAL;
    log(BZV_LOG_TRACE, "MapInbound", __LINE__, 4008, {mrn, HexId(md.MsgId)});

    QVMD& t = mds_[BZV_BUF_TACT];
    t = md;
    copyPadded(t.MsgId, 24, mrn.data(), mrn.size());
    copyPadded(t.CorrelId, 24, "IN", 2);
    t.Report = 0;
    BzvTactHeader& h = tact();
    memcpy(h.msgId, md.MsgId, 24);
    memcpy(h.correlId, md.CorrelId, 24);
    h.kinds = static_cast<uint32_t>(md.Report) & (QVRO_PASS_MSG_ID | QVRO_PASS_CORREL_ID);
    copyPadded(reinterpret_cast<unsigned char*>(h.link), 48, link.data(), link.size());
    log(BZV_LOG_TRACE, "MapInbound", __LINE__, 4010, {mrn, link});
    buffers_[BZV_BUF_TACT].length = text.length + BZV_TACT_HEADER_SIZE;
    buffers_[BZV_BUF_TACT].state = BZV_BUF_LOCAL;
    return 0;
}

// Takes in the answer to a message sent earlier. An exception report sets a negative msgok, other
// reports change no field, and types other than report and reply are ignored.
int BzvMessage::MapReply(bool* networkChanged) {
    if (networkChanged) *networkChanged = false;
    QVMD& md = mds_[0];
    seen_ = 0;
    if (md.MsgType == QVMT_REPORT) {
        if (IsExceptionFeedback(md.Feedback)) copyText(fields_.msgok, sizeof fields_.msgok, NegativeMsgok(md.Feedback));
        return 0;
    }
    if (md.MsgType != QVMT_REPLY) return 0;
    const char id = md.ApplIdentityData[0];
    const int16_t net = id == 'P' ? BZV_NET_TELEX : id == 'W' ? BZV_NET_SWIFT : BZV_NET_OTHER;
    // Has to compare before fields_.net is overwritten. The flag is raised just for a change to
    // SWIFT from another network.
    if (net == BZV_NET_SWIFT && fields_.net != BZV_NET_SWIFT && networkChanged) *networkChanged = true;
    fields_.net = net;
    const BzvBuffer& in = buffers_[BZV_BUF_DATA];
    BzvBuffer& text = buffers_[BZV_BUF_TACT_DATA];
    if (memcmp(md.Format, "QV", 2) == 0) {
        if (in.length == 0) return 0;
        if (in.length < 8) return BZV_MAP_LAYOUT;
        // This format has a single element, the name in the first eight bytes and the content up
        // to the end, so no length is read.
        const Element* e = elementOfName(in.data);
        if (!e) return BZV_MAP_NAME;
        return storeElement(e->kind, in.data + 8, in.length - 8, text);
    }
    return walkElements(in.data, in.length, false, text);
}
