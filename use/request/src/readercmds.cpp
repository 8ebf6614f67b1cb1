// The secure card reader commands and the mapping of their status
// (readercmds.h). The request area, the reply area, the serial buffer and the
// frame record are shared by all commands of the process.
#include "usereqs/readercmds.h"

#include <cstdio>
#include <cstring>

#include "comports/comports.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "usereqs/cardframe.h"
#include "usereqs/catalog.h"
#include "usereqs/dates.h"

namespace {

// The largest request ("54") is 861 bytes.
constexpr int kRequestSize = 1024;
constexpr uint16_t kReadCount = 10;

unsigned char request[kRequestSize];
unsigned char replyArea[CARD_AREA_SIZE];
char serial[CARD_AREA_SIZE + 8];
card_rec_s frame;
// The certificate class of the last command "72", for message 9056.
char lastClass[4];

// Fills the request area from the front; every piece is bounded by the area.
class Request {
public:
    explicit Request(const char* code) {
        at_ = 0;
        bytes(code, 2);
    }
    Request& bytes(const void* source, int n) {
        const int room = kRequestSize - at_;
        const int k = n < room ? n : room;
        if (k > 0) std::memcpy(request + at_, source, static_cast<size_t>(k));
        at_ += k;
        return *this;
    }
    Request& fill(char c, int n) {
        const int room = kRequestSize - at_;
        const int k = n < room ? n : room;
        if (k > 0) std::memset(request + at_, c, static_cast<size_t>(k));
        at_ += k;
        return *this;
    }
    Request& ch(char c) { return bytes(&c, 1); }
    // n bytes of a fixed-width field, then blanks up to width.
    Request& padded(const char* source, int n, int width) { return bytes(source, n).fill(' ', width - n); }
    int length() const { return at_; }

private:
    int at_ = 0;
};

// One command: build, send, receive, copy; once more after a damaged reply or
// one without status.
template <typename Build>
int16_t run(Build build, bool binary, void* reply, int replySize, uint16_t port, uint16_t spare, char* message) {
    int16_t rc = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int length = build();
        std::memset(&frame, 0, sizeof frame);
        frame.raw = binary ? 1 : 0;
        frame.data = request;
        frame.data_length = static_cast<int16_t>(length);
        rc = send_to_rdr(serial, &frame, port, spare, message);
        if (rc != 0) return rc;
        std::memset(replyArea, 0, sizeof replyArea);
        rc = receive_from_rdr(serial, &frame, kReadCount, replyArea, port, spare, message);
        std::memcpy(reply, replyArea, static_cast<size_t>(replySize));
        const bool again = rc == CARD_RC_LRC || (rc == 0 && replyArea[8] == 0);
        if (!again) break;
    }
    return rc;
}

// A command whose request is its code alone.
int16_t bare(const char* code, bool binary, void* reply, int replySize, uint16_t port, uint16_t spare,
             char* message) {
    return run([code] { return Request(code).length(); }, binary, reply, replySize, port, spare, message);
}

}  // namespace

int16_t gen_int_tst(const char* text, resp00_s* reply, uint16_t port, uint16_t spare, char* message) {
    const int n = static_cast<int>(strnlen(text, 50));
    return run([&] { return Request("00").padded(text, n, 50).length(); }, false, reply, sizeof *reply, port, spare,
               message);
}

int16_t req_rdr_inf(resp10_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("10", false, reply, sizeof *reply, port, spare, message);
}

int16_t req_icc_inf(resp11_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("11", false, reply, sizeof *reply, port, spare, message);
}

int16_t req_rdr_inf2(resp15_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("15", false, reply, sizeof *reply, port, spare, message);
}

int16_t retrieve_lt(char selector, resp12_s* reply, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("12").ch(selector).length(); }, false, reply, sizeof *reply, port, spare,
               message);
}

int16_t retrieve_white(const char* name, resp13_s* reply, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("13").padded(name, 9, 16).length(); }, false, reply, sizeof *reply, port,
               spare, message);
}

int16_t gen_key(const char* lt, char kind, char number, const char* value, resp20_s* reply, uint16_t port,
                uint16_t spare, char* message) {
    return run([&] { return Request("20").padded(lt, 9, 16).ch(kind).ch(number).bytes(value, 4).length(); },
               false, reply, sizeof *reply, port, spare, message);
}

int16_t upd_icc_kernel(resp22_s* reply, char selector, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("22").ch(selector).length(); }, false, reply, sizeof *reply, port, spare,
               message);
}

int16_t load_usof_key(resp30_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("30", true, reply, sizeof *reply, port, spare, message);
}

int16_t erase_usof_key(resp31_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("31", true, reply, sizeof *reply, port, spare, message);
}

int16_t def_lt_rights(resp32_s* reply, const char* lt, const char* rights, uint16_t port, uint16_t spare,
                      char* message) {
    return run([&] { return Request("32").padded(lt, 9, 16).bytes(rights, 6).length(); }, true, reply,
               sizeof *reply, port, spare, message);
}

int16_t icc_white_list(resp33_s* reply, const char* state, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("33").bytes(state, 2).length(); }, true, reply, sizeof *reply, port, spare,
               message);
}

int16_t upd_pin_parm(resp34_s* reply, const char* first, const char* second, const char* third, uint16_t port,
                     uint16_t spare, char* message) {
    return run([&] { return Request("34").bytes(first, 3).bytes(second, 4).bytes(third, 4).length(); }, true,
               reply, sizeof *reply, port, spare, message);
}

int16_t unblock_icc(resp35_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("35", true, reply, sizeof *reply, port, spare, message);
}

int16_t change_pin_ctl(resp36_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("36", true, reply, sizeof *reply, port, spare, message);
}

int16_t change_icc_pin(resp37_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("37", true, reply, sizeof *reply, port, spare, message);
}

int16_t rfc_template(resp50_s* reply, const char* data, int32_t, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("50").bytes(data, 381).length(); }, true, reply, sizeof *reply, port, spare,
               message);
}

int16_t rfc_template2(resp70_s* reply, const char* data, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("70").bytes(data, 381).length(); }, true, reply, sizeof *reply, port, spare,
               message);
}

int16_t ver_rtc_resp(resp51_s* reply, const char* data, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("51").bytes(data, 665).length(); }, true, reply, sizeof *reply, port, spare,
               message);
}

int16_t ver_rtc_resp_long(resp71_s* reply, const char* data, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("71").bytes(data, 665).length(); }, true, reply, sizeof *reply, port, spare,
               message);
}

int16_t retrieve_cv(const char* certificateId, resp52_s* reply, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("52").bytes(certificateId, 16).length(); }, true, reply, sizeof *reply, port,
               spare, message);
}

int16_t del_cv(const char* certificateId, resp55_s* reply, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("55").bytes(certificateId, 16).length(); }, true, reply, sizeof *reply, port,
               spare, message);
}

namespace {

// The common start of "53" and "54": certificate, correspondent, type, local
// date and time.
Request keyRequest(const char* code, const char* certificate, const char* correspondent, char type) {
    date_s_s date;
    time_s_s time;
    get_cur_date(&date);
    get_cur_time(&time);
    Request r(code);
    r.bytes(certificate, 288).padded(correspondent, 8, 16).ch(type).bytes(&date, 6).bytes(&time, 6);
    return r;
}

}  // namespace

int16_t bk_gen(const char* certificate, const char* correspondent, char type, const char* certificateId,
               const char* counter, resp53_s* reply, uint16_t port, uint16_t spare, char* message) {
    return run(
        [&] {
            return keyRequest("53", certificate, correspondent, type).bytes(certificateId, 16).bytes(counter, 14)
                .length();
        },
        true, reply, sizeof *reply, port, spare, message);
}

int16_t bke_receipt(const char* certificate, const char* correspondent, char type, const char* certificateId,
                    const char* counter, const char* block1, const char* block2, resp54_s* reply, uint16_t port,
                    uint16_t spare, char* message) {
    return run(
        [&] {
            return keyRequest("54", certificate, correspondent, type)
                .bytes(block1, 256)
                .bytes(block2, 256)
                .bytes(certificateId, 16)
                .bytes(counter, 14)
                .length();
        },
        true, reply, sizeof *reply, port, spare, message);
}

int16_t retrieve_cv_id(resp56_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("56", true, reply, sizeof *reply, port, spare, message);
}

int16_t retrieve_cv_id2(resp72_s* reply, const char* certificateClass, uint16_t port, uint16_t spare,
                        char* message) {
    std::memcpy(lastClass, certificateClass, 3);
    lastClass[3] = '\0';
    return run([&] { return Request("72").bytes(certificateClass, 3).length(); }, true, reply, sizeof *reply, port,
               spare, message);
}

int16_t stk_gen(resp57_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("57", true, reply, sizeof *reply, port, spare, message);
}

int16_t stk_inst(resp58_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("58", true, reply, sizeof *reply, port, spare, message);
}

int16_t stk_act(const char* value, resp59_s* reply, uint16_t port, uint16_t spare, char* message) {
    return run([&] { return Request("59").bytes(value, 8).length(); }, true, reply, sizeof *reply, port, spare,
               message);
}

int16_t rsa_key_gen(resp60_s* reply, uint16_t port, uint16_t spare, char* message) {
    return bare("60", true, reply, sizeof *reply, port, spare, message);
}

// --- Status mapping ---

namespace {

// How a message quotes the reply besides its identification.
enum class Quote { Ident, Bytes12To13, Bytes11To13, LastClass };

struct Status {
    char detail;
    int number;
    Quote quote;
};

const Status kClass0[] = {{'1', 9001, Quote::Ident}, {'2', 9002, Quote::Ident}, {'3', 9003, Quote::Ident},
                          {'4', 9004, Quote::Ident}, {'5', 9005, Quote::Ident}, {'6', 9006, Quote::Ident},
                          {'7', 9007, Quote::Ident}, {'9', 9008, Quote::Ident}};
const Status kClass1[] = {{'0', 9010, Quote::Ident}, {'1', 9011, Quote::Ident},       {'2', 9012, Quote::Ident},
                          {'4', 9013, Quote::Ident}, {'5', 9014, Quote::Ident},       {'6', 9015, Quote::Ident},
                          {'7', 9016, Quote::Ident}, {'8', 9017, Quote::Ident},       {'9', 9018, Quote::Bytes12To13},
                          {'A', 9019, Quote::Ident}, {'B', 9020, Quote::Ident},       {'C', 9021, Quote::Ident},
                          {'E', 9052, Quote::Ident}};
const Status kClass2[] = {{'0', 9022, Quote::Ident}, {'1', 9023, Quote::Ident}, {'2', 9024, Quote::Bytes11To13},
                          {'3', 9025, Quote::Ident}, {'5', 9026, Quote::Ident}, {'6', 9027, Quote::Ident},
                          {'7', 9028, Quote::Ident}, {'8', 9029, Quote::Ident}, {'9', 9030, Quote::Ident},
                          {'A', 9031, Quote::Bytes12To13}, {'B', 9032, Quote::Ident}, {'C', 9033, Quote::Ident},
                          {'G', 9034, Quote::Ident}, {'H', 9035, Quote::Ident}, {'I', 9036, Quote::Ident},
                          {'J', 9037, Quote::Ident}, {'L', 9053, Quote::Ident}};
const Status kClass3[] = {{'0', 9038, Quote::Ident}, {'1', 9039, Quote::Ident}, {'2', 9040, Quote::Ident},
                          {'3', 9041, Quote::Ident}, {'4', 9042, Quote::Ident}, {'5', 9043, Quote::Ident},
                          {'6', 9044, Quote::Ident}, {'7', 9045, Quote::Ident}, {'8', 9046, Quote::Ident},
                          {'9', 9047, Quote::Ident}, {'A', 9048, Quote::Ident}, {'B', 9049, Quote::Ident},
                          {'C', 9050, Quote::Ident}, {'D', 9051, Quote::Ident}, {'G', 9054, Quote::Ident},
                          {'H', 9055, Quote::Bytes11To13}, {'J', 9056, Quote::LastClass}};

template <size_t N>
const Status* find(const Status (&table)[N], char detail) {
    for (const Status& s : table)
        if (s.detail == detail) return &s;
    return nullptr;
}

// The message into the caller's buffer and the diagnosis log.
void report(int number, const char* first, const char* second, char* message) {
    const char* inserts[2] = {first, second};
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, second ? 2 : 1, text);
    const size_t n = strnlen(text, CR_ERROR_TEXT_SIZE - 1);
    std::memcpy(message, text, n);
    message[n] = '\0';
    QRXDiagLog("USEREQS", "", text, "     ", 46, 46);
}

}  // namespace

std::string reader_card_number(const reader_card_number_s& n) {
    char text[20];
    std::snprintf(text, sizeof text, "%.6s %.5s %.4s %.1s", n.group1, n.group2, n.group3, &n.check);
    return text;
}

int16_t get_error(const resp00_s* reply, uint16_t, char* message) {
    const resp_head_s& h = reply->head;
    char ident[7];
    std::memcpy(ident, h.ident, 6);
    ident[6] = '\0';
    if (h.status_class == 0) {
        report(9081, ident, nullptr, message);
        return 8;
    }
    const Status* s = nullptr;
    switch (h.status_class) {
        case '0':
            if (h.status_detail == '0') return 0;
            s = find(kClass0, h.status_detail);
            break;
        case '1': s = find(kClass1, h.status_detail); break;
        case '2': s = find(kClass2, h.status_detail); break;
        case '3': s = find(kClass3, h.status_detail); break;
        default: {
            const char status[3] = {h.status_class, h.status_detail, '\0'};
            report(9059, status, ident, message);
            return 8;
        }
    }
    if (!s) return 0;
    char quoted[4] = {};
    switch (s->quote) {
        case Quote::Ident: report(s->number, ident, nullptr, message); break;
        case Quote::Bytes12To13:
            std::memcpy(quoted, h.detail + 1, 2);
            report(s->number, quoted, ident, message);
            break;
        case Quote::Bytes11To13:
            std::memcpy(quoted, h.detail, 3);
            report(s->number, quoted, ident, message);
            break;
        case Quote::LastClass: report(s->number, lastClass, ident, message); break;
    }
    return h.status_class == '0' ? 4 : 8;
}
