// The telex header check: each field of the header buffer, in buffer order,
// against its allowed characters, the mandatory fields against emptiness, the
// answerback rule and the time of a timed telex. The first failure ends it.
#include <cstdio>
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "loglibry/loglibry.h"
#include "msgfrmts/ctldata.h"

namespace {

constexpr char kComponent[] = "ZUSYS";
constexpr char kModule[] = "CLMSGAPI";
constexpr char kFunction[] = "QRXCheckTxHeader";
constexpr unsigned char kPad = 0xFF;

constexpr char kTelexSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 /.,:+-()=?'";
constexpr char kDigits[] = " 0123456789";
constexpr char kDialUp[] = " 0123456789-/";
constexpr char kToId[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

enum class Rule { Characters, Mandatory, Answerback, TimedTime };

struct Field {
    const char* name;
    size_t offset;
    size_t width;
    const char* allowed;
    Rule rule;
};

#define QRX_FIELD(name, allowed, rule) \
    {#name, offsetof(BUFTXHEADER, name), sizeof(BUFTXHEADER::name), allowed, Rule::rule}

// spare_1 and spare_2 are carried without a test.
const Field kFields[] = {
    QRX_FIELD(testkey_cal, "YN", Characters),
    QRX_FIELD(testkey_rc, " CVGM", Characters),
    QRX_FIELD(testkey_val, kTelexSet, Characters),
    QRX_FIELD(testkey_comment1, kTelexSet, Characters),
    QRX_FIELD(testkey_comment2, kTelexSet, Characters),
    QRX_FIELD(sender_addr0, kTelexSet, Mandatory),
    QRX_FIELD(sender_addr1, kTelexSet, Characters),
    QRX_FIELD(sender_addr2, kTelexSet, Characters),
    QRX_FIELD(sender_addr3, kTelexSet, Characters),
    QRX_FIELD(date, kDigits, Characters),
    QRX_FIELD(to_id, kToId, Characters),
    QRX_FIELD(receiver_addr0, kTelexSet, Mandatory),
    QRX_FIELD(receiver_addr1, kTelexSet, Characters),
    QRX_FIELD(receiver_addr2, kTelexSet, Characters),
    QRX_FIELD(receiver_addr3, kTelexSet, Characters),
    QRX_FIELD(line, kDigits, Characters),
    QRX_FIELD(dial_up1, kDialUp, Mandatory),
    QRX_FIELD(answ_back1, kTelexSet, Answerback),
    QRX_FIELD(dial_up2, kDialUp, Characters),
    QRX_FIELD(answ_back2, kTelexSet, Answerback),
    QRX_FIELD(type, "NUT", Characters),
    QRX_FIELD(timed_time, kDigits, TimedTime),
    QRX_FIELD(timed_date, kDigits, Characters),
    QRX_FIELD(ref_text, kTelexSet, Characters),
    QRX_FIELD(note, kTelexSet, Characters),
};

#undef QRX_FIELD

// Position (from 1) of the first byte before any 0xFF that is not allowed; a
// zero byte never is. 0 when all pass.
int firstInvalid(const unsigned char* field, size_t width, const char* allowed) {
    for (size_t i = 0; i < width; ++i) {
        if (field[i] == kPad) return 0;
        if (field[i] == 0 || strchr(allowed, field[i]) == nullptr) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Empty: only blanks before the first 0, 0xFF or the end of the field.
bool isEmpty(const unsigned char* field, size_t width) {
    for (size_t i = 0; i < width && field[i] != 0 && field[i] != kPad; ++i)
        if (field[i] != ' ') return false;
    return true;
}

// Each failure also goes to the program trace, under the step that found it.
int32_t fail(const char* text, const char* step) {
    QRXLog(kComponent, QRX_TXHEADER_INVALID, 0, nullptr, 0, QRX_LOG_TRACE, 1, kModule, kFunction, step, __FILE__,
           __LINE__, "%s", text);
    return QRX_TXHEADER_INVALID;
}

int32_t invalidCharacter(char* text, const char* name, int position) {
    snprintf(text, QRX_TXCHECK_TEXT_SIZE, "TX_HEADER\r\nInvalid character in field %s, position %d", name, position);
    return fail(text, "fncCheckTxStr");
}

int32_t emptyMandatory(char* text, const char* name) {
    snprintf(text, QRX_TXCHECK_TEXT_SIZE, "TX_HEADER\r\nMandatory field %s is empty", name);
    return fail(text, "fncBuffIsEmpty");
}

}  // namespace

int32_t QRXCheckTxHeader16(const BUFTXHEADER* header, char* text) {
    QRXFuncTrace trace(kComponent, "QRXCheckTxHeader16", __FILE__, __LINE__);
    const auto* base = reinterpret_cast<const unsigned char*>(header);
    for (const Field& f : kFields) {
        const unsigned char* field = base + f.offset;
        if (f.rule == Rule::Answerback && field[0] == '*') {
            // "*" alone stands for "no answerback expected": nothing may follow it.
            if (!isEmpty(field + 1, f.width - 1)) return invalidCharacter(text, f.name, 0);
            continue;
        }
        if (int position = firstInvalid(field, f.width, f.allowed); position != 0)
            return invalidCharacter(text, f.name, position);
        if (f.rule == Rule::Mandatory && isEmpty(field, f.width)) return emptyMandatory(text, f.name);
        if (f.rule == Rule::TimedTime && header->type[0] == 'T' && isEmpty(field, f.width))
            return emptyMandatory(text, f.name);
    }
    return QRX_FMT_OK;
}
