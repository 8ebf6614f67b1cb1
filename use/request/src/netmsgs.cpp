// The administrative messages to the network (netmsgs.h). Each request has a
// queue buffer of its own, attaches as "TPZCVGEN" and detaches before it
// returns; the texts are built within the message area.
#include "usereqs/netmsgs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comports/comports.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "qmanager/qmanager.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/bkequeue.h"
#include "usereqs/catalog.h"
#include "usereqs/dates.h"
#include "usereqs/keys.h"
#include "usereqs/mt999key.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

// Builds administrative messages and certificate requests and routes them through queue
// management. The msg_ functions assemble a text and pass it through snd_msg or snd_074_msg to
// send, which looks after the header, the message area and a short-lived Queue. tpzcvgen takes its
// own path: it opens a card reader, has requestHeader and build_075 fill the same message area,
// routes it and records the request in the certificate table. The destinations, the message area
// and the attached flag are shared by the whole file, so one message must be finished before the
// next is begun.
char dest_ckc[13] = "SWHQBECAACKC";
char dest_cmc[13] = "SWHQBECAACMC";
char dest_sup1[13] = "SWHQNLNAAXXX";
char dest_sup2[13] = "SWHQBEBBABCT";
// These two and the destinations above are starting values; loadDestinations replaces them once
// the parameter row has been read.
int16_t cv_max_expiry = 12;
int16_t cv_time_out = 7;

namespace {

constexpr long kBufferSize = 33790;
constexpr char kRequester[] = "TPZCVGEN";
constexpr char kCrLf[] = "\r\n";
// Bytes of the message area that send clears and within which it keeps header, text and closing
// characters.
constexpr int kTextRoom = 3000;

bool destinationsLoaded = false;
// Shared by all Queue objects: open attaches only while it is false, and the release that detaches
// clears it again.
bool attached = false;
// The one message area. Its length field counts 4 more than the bytes in text, so the next free
// byte is always text + (length - 4).
apdu01tx_s area;

std::string num(const char* format, long v) {
    char t[24];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

// The catalogue text into the caller's buffer, and the diagnosis record of
// component (none for an empty one).
void report(char* message, const char* component, int number, const char* a = nullptr, const char* b = nullptr,
            const char* function = "") {
    // The insert count follows from the pointers: none, a alone, or a and b. Callers may pass
    // c_str() of a temporary, because it lives until the call has ended.
    const char* inserts[2] = {a ? a : "", b ? b : ""};
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, b ? 2 : (a ? 1 : 0), text);
    // message must have room for CR_ERROR_TEXT_SIZE bytes. Clearing it and copying at most one
    // byte less keeps it zero-terminated even when the catalogue text is longer.
    std::memset(message, 0, CR_ERROR_TEXT_SIZE);
    std::memcpy(message, text, strnlen(text, CR_ERROR_TEXT_SIZE - 1));
    if (component[0]) QRXDiagLog(component, function, text, "     ", 46, 46);
}

void loadDestinations() {
    if (destinationsLoaded) return;
    use_tab0_s row{};
    std::memcpy(row.dest_ckc, dest_ckc, 12);
    std::memcpy(row.dest_cmc, dest_cmc, 12);
    std::memcpy(row.dest_sup1, dest_sup1, 12);
    // On a failed read the built-in values stay in force and the flag stays false, so the next
    // request tries again.
    if (get_tab0(&row) != 0) return;
    // Only 12 bytes are replaced; the thirteenth stays the zero of the initialiser, which lets the
    // destinations be used as C strings.
    std::memcpy(dest_ckc, row.dest_ckc, 12);
    std::memcpy(dest_cmc, row.dest_cmc, 12);
    std::memcpy(dest_sup1, row.dest_sup1, 12);
    std::memcpy(dest_sup2, row.dest_sup1, 12);
    cv_max_expiry = row.cv_max_expiry;
    cv_time_out = row.cv_time_out;
    destinationsLoaded = true;
}

// Takes a fixed-width field that may fill its width without a terminator: the copy ends at the
// first zero byte or after n bytes, whichever comes first.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// "xxxxxx xxxxx xxxx x" of a 16-digit card number.
std::string card(const char* digits) {
    // The 16 added blanks keep every substr within the string, as a start position past the end
    // would throw. "1234567890123456" gives "123456 78901 2345 6"; a short number gives blanks in
    // the missing places.
    const std::string d = field(digits, 16) + std::string(16, ' ');
    return d.substr(0, 6) + " " + d.substr(6, 5) + " " + d.substr(11, 4) + " " + d.substr(15, 1);
}

// The queue request buffer and attachment of one request.
class Queue {
public:
    ~Queue() { release(); }
    // 0, or 12 with message 9101 or 9102.
    int16_t open(char* message) {
        buffer_ = static_cast<QMGTBUF*>(my_alloc(kBufferSize));
        if (!buffer_) {
            report(message, "TPZCV", 9101);
            return 12;
        }
        prefix();
        if (!attached) {
            // Failure can show in the return value or in the control block, so both are tested;
            // codes up to 4 count as success. The reported number is the return value when that is
            // the one above 4.
            const int32_t rc = qmgt_attach(&buffer_->qmgtca);
            if (rc > 4 || buffer_->qmgtca.rc > 4) {
                report(message, "TPZCV", 9102, num("%d", rc > 4 ? rc : buffer_->qmgtca.rc).c_str());
                // attached is still false here, so this only frees the buffer and does not detach.
                release();
                return 12;
            }
            attached = true;
        }
        return 0;
    }
    // A new message reference number: 0, or 12 with message 9102.
    int16_t mrn(char* reference, char* message) {
        prefix();
        buffer_->request = QMGT_GETMRN;
        const int32_t rc = qmgt(buffer_);
        if (rc > 4) {
            report(message, "TPZCV", 9102, num("%d", rc).c_str());
            return 12;
        }
        std::memcpy(reference, buffer_->mrn, 16);
        reference[16] = '\0';
        return 0;
    }
    // Routes the message area from queue with the "ok" field ok: queue
    // management's code when above 4, else 0.
    int32_t route(const char* queue, const char* ok) {
        prefix();
        // The request is built from the shared area, so header and text must be complete before
        // route is called.
        tpz_copy_record(buffer_, &area, nullptr);
        tpz_route_request(buffer_, queue, "TPZCUSE ", ok);
        const int32_t rc = qmgt(buffer_);
        return rc > 4 ? rc : 0;
    }
    // Can be called more than once, since the buffer pointer is cleared at the end. The detach
    // comes before the free because it still uses the control block inside the buffer.
    void release() {
        if (!buffer_) return;
        if (attached) {
            prefix();
            qmgt_detach(0, &buffer_->qmgtca);
            attached = false;
        }
        my_free(buffer_);
        buffer_ = nullptr;
    }

private:
    void prefix() {
        std::memcpy(buffer_->qmgtca.id, "QMGTCA  ", 8);
        buffer_->qmgtca.ca_length = 165;
        buffer_->qmgtca.pid = static_cast<int32_t>(getpid());
        std::memset(buffer_->qmgtca.requester, 0, sizeof buffer_->qmgtca.requester);
        std::memcpy(buffer_->qmgtca.requester, kRequester, 8);
    }
    QMGTBUF* buffer_ = nullptr;
};

// Sends text as a system message of the sender LT of row.
int16_t send(const dest_tab1_s& row, const std::string& text, const char* type, const char* receiver,
             const char* queue, const char* ok, char* message) {
    std::memset(area.text, 0, kTextRoom);
    Queue q;
    if (q.open(message) != 0) return 12;
    char reference[17];
    if (q.mrn(reference, message) != 0) return 12;
    char to[12];
    // The receiver is filled up to 12 characters with X, so an 8-character "ABCDEFGH" becomes
    // "ABCDEFGHXXXX". The array has no terminator.
    std::memset(to, 'X', sizeof to);
    std::memcpy(to, receiver, strnlen(receiver, 12));
    build_hdr_gpa(&row, to, type, &area);
    // What would not fit into the text room is cut.
    std::string t = text.substr(0, static_cast<size_t>(kTextRoom - (area.length - 4) - 3));
    build_gpa(t.c_str(), &area);
    const int32_t rc = q.route(queue, ok);
    if (rc != 0) {
        report(message, "TPZCV", 9102, num("%d", rc).c_str());
        return 12;
    }
    return 0;
}

// Every line gets its CR LF, the last one too, so whatever is appended to the result starts on a
// new line.
std::string lines(std::initializer_list<std::string> all) {
    std::string t;
    for (const std::string& l : all) t += l + kCrLf;
    return t;
}

// Shared by the four reader and card requests. entries is a packed table without separators: entry
// i starts at i * width, so with width 6 the third serial begins at byte 12. A count of 0 leaves
// only the heading lines.
int16_t blacklist(const char* destination, const std::string& title, const std::string& unknown,
                  const std::string& label, const char* entries, int16_t count, int width, char* message) {
    loadDestinations();
    std::string t = lines({"{311:/" + title + "/", "."}) + unknown;
    for (int i = 0; i < count; ++i) {
        const char* e = entries + static_cast<size_t>(i) * static_cast<size_t>(width);
        // Width 16 marks a card number, which is printed in groups; any other width is printed as
        // it stands.
        t += label + (width == 16 ? card(e) : field(e, static_cast<size_t>(width))) + kCrLf;
    }
    return snd_msg(destination, t.c_str(), "090", dest_ckc, message);
}

// The labels of these request lines are padded to 24 characters so that the values stand in one
// column; a new label should keep that width.
std::string dateLines(const char* date, const char* time) {
    return lines({"ACTIVATION DATE         " + field(date, 8), "ACTIVATION TIME (GMT)   " + field(time, 5)});
}

std::string usofLine(const char* usof) { return "USOF CARD NUMBER        " + card(usof) + kCrLf; }

// Ends without CR LF, unlike the other line builders, because it closes the text in each request
// that uses it.
std::string destinationLine(const char* destination) { return "DESTINATION ID          " + field(destination, 8); }

int16_t toSupport(const char* destination, const std::string& text, char* message) {
    // Must come before dest_sup1 is used, or the first message would go to the built-in
    // destination instead of the one in the table.
    loadDestinations();
    return snd_msg(destination, text.c_str(), "090", dest_sup1, message);
}

// The reader's extended information: 0 when it has it, 1 for status class
// "1" detail "1" (it does not give it), else 12.
int16_t extendedInformation(uint16_t port, char* message) {
    resp15_s reply{};
    if (req_rdr_inf2(&reply, port, 0, message) != 0) return 12;
    // get_error is given the reply through its resp00_s view. Its failure is not final: the status
    // characters below separate a reader that lacks the function from a real error.
    if (get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) == 0) return 0;
    if (reply.head.status_class == '1' && reply.head.status_detail == '1') return 1;
    return 12;
}

// The header of a certificate request: block 4 in the brace form of the
// system fields, since field 604 has no text form; the reference travels as
// its field 20 ("_" sent as a blank, as in every header).
void requestHeader(const dest_tab1_s& dest, const char* receiver, const char* reference) {
    build_hdr(&dest, receiver, "075", "", "", &area);
    // build_hdr opens block 4 with CR LF, which begins the text form.
    area.length = static_cast<int16_t>(area.length - 2);
    std::string ref = field(reference, 16);
    for (char& c : ref)
        if (c == '_') c = ' ';
    const std::string f = "{20:" + ref + "}";
    // Appends at the free byte and moves the length on by the same amount. With a 16-character
    // reference the field is 21 bytes, so a length of 102 writes at offset 98 and becomes 123.
    std::memcpy(area.text + (area.length - 4), f.data(), f.size());
    area.length = static_cast<int16_t>(area.length + f.size());
}

}  // namespace

// Looks up the sender by its destination of at most 8 characters; the row found supplies the
// header data. A failed lookup gives message 9100 and nothing is sent.
int16_t snd_msg(const char* destination, const char* text, const char* type, const char* receiver, char* message) {
    dest_tab1_s row{};
    std::memcpy(row.dest, destination, strnlen(destination, 8));
    const long rc = get_dest_1(&row);
    if (rc != 0) {
        report(message, "TPZCV", 9100, num("%d", rc).c_str(), field(destination, 8).c_str());
        return 12;
    }
    return send(row, text, type, receiver, queue_snd_m, "2", message);
}

int16_t snd_074_msg(const char* sender, const char* receiver, const char* text, int32_t routeFlag, char* message) {
    dest_tab1_s row{};
    // No table is read here: the row holds the caller's sender LT and is otherwise zero, so the
    // header can rely on nothing else in it.
    std::memcpy(row.emitting_lt, sender, strnlen(sender, 12));
    // A nonzero routeFlag sends the message on through queue_snd_m; zero puts it in SMCREATE with
    // "INCOMPLT" instead.
    return send(row, text, "074", receiver, routeFlag != 0 ? queue_snd_m : "SMCREATE", routeFlag != 0 ? "2" : "INCOMPLT",
                message);
}

int16_t msg_req_blacklist_cv(const char* destination, char* message) {
    loadDestinations();
    // Field 311 is opened and left open, as in the other texts of this kind, because its closing
    // brace is added with the end of the message.
    const std::string t = lines({"{311:/REQUEST FOR CERTIFICATE BLACKLIST/", ".",
                                 "PLEASE SEND A COPY OF THE MOST RECENT CERTIFICATE"}) +
                          "BLACKLIST";
    return snd_msg(destination, t.c_str(), "090", dest_ckc, message);
}

// serials holds count entries of 6 characters each, one after the other.
int16_t msg_req_blacklist_rdr1(const char* destination, const char* serials, int16_t count, char* message) {
    return blacklist(destination, "BLACKLIST SCR REQUEST", "", "SCR SERIAL NUMBER       ", serials, count, 6, message);
}

int16_t msg_req_blacklist_rdr2(const char* destination, const char* serials, int16_t count, char* message) {
    // Differs from the first form in the two lines ahead of the list: the numbers given are those
    // to keep, and the one to blacklist is the one not listed.
    return blacklist(destination, "BLACKLIST SCR REQUEST",
                     lines({"-- SCR SERIAL NUMBER UNKNOWN --", "PLEASE BLACKLIST MY SCR NOT INCLUDED BELOW:"}),
                     "SCR SERIAL NUMBER       ", serials, count, 6, message);
}

// cards holds count entries of 16 digits each, one after the other.
int16_t msg_req_blacklist_ukmo1(const char* destination, const char* cards, int16_t count, char* message) {
    return blacklist(destination, "BLACKLIST UKMO CARD REQUEST", "", "UKMO CARD NUMBER        ", cards, count, 16,
                     message);
}

int16_t msg_req_blacklist_ukmo2(const char* destination, const char* cards, int16_t count, char* message) {
    return blacklist(destination, "BLACKLIST UKMO CARD REQUEST",
                     lines({"-- UKMO CARD NUMBER  UNKNOWN --", "PLEASE BLACKLIST MY UKMO ICC NOT INCLUDED BELOW:"}),
                     "UKMO CARD NUMBER        ", cards, count, 16, message);
}

int16_t msg_white_flag(const char* date, const char* time, const char* value, const char* usof,
                       const char* destination, char* message) {
    const std::string t = lines({"{311:/UPDATE WHITELIST FLAG REQUEST/", "."}) + dateLines(date, time) +
                          lines({"REQUIRED NEW VALUE      " + field(value, 2)}) + usofLine(usof) +
                          destinationLine(destination);
    return toSupport(destination, t, message);
}

int16_t msg_act_icc_set(const char* date, const char* time, const char* usof, const char* destination,
                        char* message) {
    const std::string t = lines({"{311:/ACTIVATE ICC SET REQUEST/", "."}) + dateLines(date, time) + usofLine(usof) +
                          destinationLine(destination);
    return toSupport(destination, t, message);
}

int16_t msg_change_tech(const char* date, const char* time, const char* flag, const char* destination,
                        char* message) {
    const std::string t = lines({"{311:/CHANGE ACCESS TECHNOLOGY REQUEST/", "."}) + dateLines(date, time) +
                          lines({"NEW TECHNOLOGY FLAG     " + field(flag, 3)}) + destinationLine(destination);
    return toSupport(destination, t, message);
}

int16_t msg_inc_icc_kernel(const char* date, const char* time, const char* version, const char* usof,
                           const char* destination, char* message) {
    const std::string t = lines({"{311:/INCREMENT ICC KERNEL VERSION REQUEST/", "."}) + dateLines(date, time) +
                          lines({"NEW ICC KERNEL VERSION  " + field(version, 1)}) + usofLine(usof) +
                          destinationLine(destination);
    return toSupport(destination, t, message);
}

int16_t msg_del_icc_set(const char* usof, const char* destination, char* message) {
    const std::string t = lines({"{311:/DELETE ICC SET REQUEST/", ".", "PLEASE DELETE THE ICC SET WHICH CONTAINS THE USOF",
                                 "CARD LISTED BELOW:"}) +
                          usofLine(usof) + destinationLine(destination);
    return toSupport(destination, t, message);
}

int16_t msg_delivery_icc(const char* value, const char* cards, int16_t count, const char* destination,
                         char* message) {
    loadDestinations();
    // The last field's "}" comes with the closing "}}".
    std::string t = "{220:" + field(value, 6);
    // Each card first closes the field before it. Two cards give "{220:v}{221:c1}{221:c2", and
    // with none only field 220 stays open. Cards are taken from the table in steps of 19
    // characters.
    for (int i = 0; i < count; ++i) t += "}{221:" + field(cards + static_cast<size_t>(i) * 19, 19);
    return snd_msg(destination, t.c_str(), "085", dest_cmc, message);
}

int16_t msg_cv_revoke(const char* sender, const char* receiver, const char* value1, const char* value8,
                      const char* bank, const char* line1, const char* line2, const char* certificates,
                      int16_t count, int32_t routeFlag, char* message) {
    loadDestinations();
    const size_t bankLength = strnlen(bank, 11);
    std::string t = "{128:" + field(value1, 1) + "/" + field(value8, 8) + "}{304:ALL}{130:/20/REVOKED CERTIFICATES}";
    // Only a bank code of 8 or 11 characters is accepted; any other length is replaced by eight x.
    // The length is measured up to 11, so a longer code is cut to 11.
    t += "{134:" + (bankLength == 8 || bankLength == 11 ? std::string(bank, bankLength) : std::string("xxxxxxxx"));
    t += kCrLf + field(line1, 255) + kCrLf + field(line2, 255) + "}";
    t += "{312:THE FOLLOWING CERTIFICATES HAVE BEEN REVOKED:" + std::string(kCrLf);
    for (int i = 0; i < count; ++i) {
        // An entry is 20 bytes without separators. The text shows it as 16 and 4 characters; the
        // table update below splits the first 16 into destination (8) and two identifiers (4
        // each).
        const char* e = certificates + static_cast<size_t>(i) * 20;
        t += "    " + std::string(e, 16) + "  " + std::string(e + 16, 4) + kCrLf;
    }
    t += "PLEASE UPDATE YOUR CERTIFICATE BLACKLIST AT THE" + std::string(kCrLf) + "EARLIEST OPPORTUNITY.";
    // The message goes out first and the table is changed only after that, so a failed send leaves
    // every certificate's status as it was.
    if (snd_074_msg(sender, receiver, t.c_str(), routeFlag, message) != 0) return 12;
    for (int i = 0; i < count; ++i) {
        const char* e = certificates + static_cast<size_t>(i) * 20;
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, e, 8);
        std::memcpy(row.cv_id_1, e + 8, 4);
        std::memcpy(row.cv_id_2, e + 12, 4);
        // Reads the row for update. term_upd_cv below runs whether the read or the update failed
        // or not, so the sequence is ended before the next certificate or a return.
        long rc = get_upd_cv(&row);
        if (rc == 0) {
            row.cv_status = 8;
            std::memset(row.cv_status_text, 0, sizeof row.cv_status_text);
            std::memset(row.cv_status_text, ' ', 48);
            std::memcpy(row.cv_status_text, "AWAIT MT094", 11);
            rc = upd_cv(&row);
        }
        term_upd_cv();
        if (rc != 0) {
            // Stops at the first certificate that fails; those before it already have status 8,
            // and the message has been routed.
            report(message, "TPZCV", 9103, num("%d", rc).c_str());
            return 12;
        }
    }
    return 0;
}

int16_t build_075(uint16_t port, const char* destination, const char* receiver, apdu01tx_s* record,
                  const char* value, char* message, int16_t counter) {
    int at = record->length - 4;
    // Leaves room for the 5 bytes of "{604:", a request of CSM_RFC_LENGTH and the closing "}}". A
    // record outside these limits gives 12 without a text in message.
    if (at < 0 || at > APDU_TEXT_SIZE - 5 - CSM_RFC_LENGTH - 2) return 12;
    std::memcpy(record->text + at, "{604:", 5);
    at += 5;
    const int16_t info = extendedInformation(port, message);
    if (info == 12) return 12;
    // A reader without the extended information can serve only counter 0; with a higher counter
    // the caller gets 16 instead of 12.
    if (info == 1 && counter > 0) return 16;
    char request[CSM_RFC_LENGTH];
    char expiry[4];
    std::memcpy(expiry, value, 4);
    build_rfc(request, destination, expiry, receiver, "", counter);
    // The template follows the reply's head.
    int length = 0;
    // Counter 0 uses the older template call with a reply of 245 bytes, any other counter the
    // second one with CSM_RFC_LENGTH bytes. Both replies are checked in two steps: the exchange
    // itself, then the reader's status.
    if (counter != 0) {
        resp70_s reply{};
        if (rfc_template2(&reply, request, port, 0, message) != 0 ||
            get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) != 0)
            return 12;
        length = CSM_RFC_LENGTH;
        std::memcpy(record->text + at, reply.data, static_cast<size_t>(length));
    } else {
        resp50_s reply{};
        if (rfc_template(&reply, request, 0, port, 0, message) != 0 ||
            get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) != 0)
            return 12;
        length = 245;
        std::memcpy(record->text + at, reply.data, static_cast<size_t>(length));
    }
    at += length;
    // One brace closes field 604, the other block 4.
    std::memcpy(record->text + at, "}}", 2);
    at += 2;
    // The length is set only here, so after a failure the record still has the length it came
    // with. For a length of 123 and counter 0: 119 + 5 + 245 + 2 = 371, stored as 375.
    record->length = static_cast<int16_t>(at + 4);
    return 0;
}

// Order matters: the reader is looked up and opened, then the destination is tied to it, and only
// then are requests built. Returns 0, 12 for most failures, and 16 when the parameter row cannot
// be read or the reader cannot serve the counter.
int16_t tpzcvgen(const char* destination, const char* value, const char* readerName, char* message) {
    loadDestinations();
    const std::string name = field(readerName, 8);
    rdr_tab1_s reader{};
    std::memcpy(reader.rdr_name, readerName, strnlen(readerName, 8));
    const long rr = get_rdr(&reader);
    term_rdr();
    if (rr != 0) {
        report(message, "TPZCVGEN", 9099, name.c_str(), num("%d", rr).c_str());
        return 12;
    }
    // The certificate counter of the reader: its first three reference
    // characters ("000" when empty).
    int counter = 0;
    // "007" gives 7. A first character of zero or blank counts as empty.
    if (reader.rdr_ref_1[0] != '\0' && reader.rdr_ref_1[0] != ' ') counter = std::atoi(field(reader.rdr_ref_1, 3).c_str());
    const uint16_t port = static_cast<uint16_t>(reader.com_port);
    if (init_cr_row(reader, message) != 0) {
        // The close writes its text into a scratch buffer, so the reason init_cr_row left in
        // message reaches the caller.
        char ignored[CR_ERROR_TEXT_SIZE];
        close_cr(0, port, ignored);
        return 12;
    }
    // Closes the reader on every return from here on. It is declared before the Queue, so the
    // queue is detached and freed first and the reader closed after it.
    struct Closer {
        uint16_t port;
        ~Closer() {
            char ignored[CR_ERROR_TEXT_SIZE];
            close_cr(0, port, ignored);
        }
    } closer{port};

    dest_tab1_s dest{};
    std::memcpy(dest.dest, destination, strnlen(destination, 8));
    const long d = get_upd_dest(&dest);
    if (d != 0) {
        term_upd_dest();
        report(message, "TPZCV", 9100, num("%d", d).c_str(), field(destination, 8).c_str());
        return 12;
    }
    // The name is blank-padded over the whole field and stored in the destination's row, which
    // records the reader last used for it.
    std::memset(dest.rdr_nick, ' ', sizeof dest.rdr_nick);
    std::memcpy(dest.rdr_nick, readerName, strnlen(readerName, 8));
    const long u = upd_dest(&dest);
    term_upd_dest();
    if (u != 0) {
        report(message, "TPZCV", 9117, num("%d", u).c_str());
        return 12;
    }

    Queue q;
    if (q.open(message) != 0) return 12;
    char reference[17];
    if (q.mrn(reference, message) != 0) return 12;
    use_tab1_s tab1{};
    const long t1 = get_tab1_1(&tab1);
    // A missing parameter row is accepted; the check further down then does not apply.
    if (t1 != 0 && t1 != RDX_SQL_NOT_FOUND) {
        report(message, "USEBTCH", 9116, num("%3.3d", t1).c_str(), nullptr, " main");
        return 16;
    }
    const int16_t info = extendedInformation(port, message);
    if (info == 12) return 12;
    // A reader with extended information gets two requests, with consecutive counters; one without
    // it gets a single request.
    int requests = 2;
    if (info == 1) {
        requests = 1;
        // Compares three characters as text, so "001" and above stop the request, while "000" lets
        // it go on.
        if (t1 == 0 && tab1.param_text.length != 0 && std::memcmp(tab1.param_text.data, "000", 3) > 0) {
            report(message, "TPZCSUB2", 9250, name.c_str());
            return 16;
        }
    }

    char receiver[13];
    std::memcpy(receiver, dest_ckc, 12);
    // The ninth character is replaced by X: the built-in "SWHQBECAACKC" becomes "SWHQBECAXCKC".
    // The change is made in a copy, so dest_ckc stays as it is for other messages.
    receiver[8] = 'X';
    receiver[12] = '\0';
    // Set after upd_dest, so the priority affects the headers built here and not the stored row.
    dest.priority = 'S';
    for (int n = 1; n <= requests; ++n) {
        // The first request uses the reference fetched before the loop; the second needs a new
        // one.
        if (n > 1 && q.mrn(reference, message) != 0) return 12;
        // The area may still hold the previous request, and the header and field 604 are written
        // into it anew.
        std::memset(&area, 0, sizeof area);
        requestHeader(dest, receiver, reference);
        const int16_t b = build_075(port, destination, receiver, &area, value, message, static_cast<int16_t>(counter));
        if (b != 0) return b;
        const int32_t routed = q.route(queue_snd_m, "2");
        if (routed != 0) {
            report(message, "TPZCV", 9102, num("%d", routed).c_str());
            return 12;
        }
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, destination, strnlen(destination, 8));
        std::memcpy(row.cv_id_1, value, 4);
        std::memcpy(row.cv_id_2, n == 1 ? "???1" : "???2", 4);
        std::memset(row.cv_req_ref, ' ', sizeof row.cv_req_ref);
        row.cv_req_ref[0] = 'l';
        // The remainder keeps the number within three digits, as exactly three are copied: counter
        // 7 gives "l007", and 1000 gives "l000".
        const std::string digits = num("%3.3d", counter % 1000);
        std::memcpy(row.cv_req_ref + 1, digits.data(), 3);
        std::memcpy(row.cv_rdr_no, reader.rdr_no, sizeof row.cv_rdr_no);
        get_gm_date13(row.cv_date);
        row.cv_status = 7;
        std::memset(row.cv_status_text, ' ', 48);
        std::memcpy(row.cv_status_text, "AWAIT MT087", 11);
        const long ins = insert_cv(&row);
        if (ins != 0) {
            report(message, "TPZCV", 9103, num("%4.4d", ins).c_str());
            return 12;
        }
        ++counter;
    }
    return 0;
}

// Computes the check digit for the first 15 digits. A character that is not a digit ends the sum
// early, and an empty number gives '0'.
char luhn_code(const char* cardNumber) {
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const char c = cardNumber[i];
        if (c < '0' || c > '9') break;
        int digit = c - '0';
        // Positions 1, 3, ..., 15 (from 1) are every second digit from the right.
        if (i % 2 == 0) {
            digit *= 2;
            if (digit > 9) digit -= 9;
        }
        sum += digit;
    }
    // Brings the sum up to the next multiple of 10. For "453201511283036" the doubled digits give
    // 27 and the others 17; 44 needs 6 more, so the result is '6'. The test for 0 avoids a digit
    // of 10.
    return static_cast<char>('0' + (sum % 10 == 0 ? 0 : 10 - sum % 10));
}

short init_cr_row(const rdr_tab1_s& row, char* message) {
    // The row holds three line parameters without a terminator, so a zero is added as the fourth.
    const unsigned char params[4] = {row.line_params[0], row.line_params[1], row.line_params[2], 0};
    const std::string host = field(row.rdr_host, sizeof row.rdr_host);
    return init_cr(host.c_str(), static_cast<unsigned short>(row.tcp_port), static_cast<unsigned short>(row.com_port),
                   static_cast<unsigned short>(row.line_speed), params, message);
}
