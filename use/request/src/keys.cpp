// The secure transmission key read, the LT sequence numbers in the ZOV
// database, the sequence counter, program start, memory blocks, the link
// process ids and the key store opening.
#include "usereqs/keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "dmnobjts/dmnobjts.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "usereqs/catalog.h"
#include "usereqs/trace.h"
#include "usetabls/lts.h"
#include "usetabls/params.h"

unsigned char tpz_stk[16];
char tpz_stk_kcv[8];
char tpz_lt_filename[300];

namespace {

// A diagnosis record of the message process with catalogue message number and
// its text inserts.
void slinkLog(int number, const char* a = nullptr, const char* b = nullptr) {
    const char* inserts[2] = {a ? a : "", b ? b : ""};
    char text[QRX_MSG_BUFFER_SIZE];
    // Inserts are counted, not marked by place, so b may be given only together with a.
    get_msg9(number, inserts, (a ? 1 : 0) + (b ? 1 : 0), text);
    QRXDiagLog("SLINKGPA", " ", text, "SLINK", 32, 32);
}

// The name fills its whole field without a terminator, so its length comes from the field size.
std::string ltName(const lttentry_s* entry) { return std::string(entry->lt_name, sizeof entry->lt_name); }

std::string code3(long rc) {
    char text[24];
    // At least three digits, with the sign in front: 7 becomes 007 and -7 becomes -007.
    std::snprintf(text, sizeof text, "%3.3ld", rc);
    return text;
}

// Up to n leading digits of a field as a number.
int fieldNumber(const char* field, int n) {
    int v = 0;
    // Stops at the first other character: "12 " gives 12, and a blank field gives 0.
    for (int i = 0; i < n && field[i] >= '0' && field[i] <= '9'; ++i) v = v * 10 + (field[i] - '0');
    return v;
}

// The low n decimal digits of value with a terminator behind them.
void putDigits(char* field, int value, int n) {
    // The sign is dropped and higher digits are lost: 123 in two places gives 23. The field needs
    // n + 1 bytes for the terminator.
    unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
    for (int i = n - 1; i >= 0; --i, v /= 10) field[i] = static_cast<char>('0' + v % 10);
    field[n] = '\0';
}

}  // namespace

// Reads the one row of the secure transmission key and its check value. Returns 16 after logging
// the code when the database fails.
int get_stk(unsigned char* stk, char* kcv) {
    use_tab1_s row{};
    long rc = get_tab1_1(&row);
    if (rc == RDX_SQL_NOT_FOUND) {
        // On first use an empty row is inserted, with blanks as the check value. The call then
        // succeeds, and the blank check value shows that no key has been entered.
        std::memset(&row, 0, sizeof row);
        std::memset(row.stk_kcv, ' ', sizeof row.stk_kcv);
        rc = insert_tab1(&row);
    }
    if (rc != 0) {
        char code[24];
        std::snprintf(code, sizeof code, "%ld", rc);
        slinkLog(9116, code);
        return 16;
    }
    std::memcpy(stk, row.stk, sizeof row.stk);
    std::memcpy(kcv, row.stk_kcv, sizeof row.stk_kcv);
    // The row held the key, so the local copy is cleared once both fields are handed over.
    std::memset(&row, 0, sizeof row);
    return 0;
}

// Fills the entry from the database row of its LT name. A missing row is created with starting
// values first, so an LT that is not yet known also gets its numbers.
int get_nlsn(lttentry_s* entry) {
    lt_tab1_s row{};
    std::memcpy(row.lt_name, entry->lt_name, sizeof row.lt_name);
    long rc = get_lt_1(&row);
    const std::string name = ltName(entry);
    if (rc == RDX_SQL_NOT_FOUND) {
        slinkLog(9105, name.c_str());
        lt_tab1_s fresh{};
        std::memcpy(fresh.lt_name, entry->lt_name, sizeof fresh.lt_name);
        std::memcpy(fresh.lt_rdr_name, "READERA ", 8);
        std::memcpy(fresh.lt_seq_1, "0001", 4);
        std::memcpy(fresh.lt_seq_2, "0001", 4);
        fresh.lt_num_1 = 0;  // whitelist
        fresh.lt_num_2 = 1;  // kernel
        fresh.lt_num_3 = 1;  // chip card set
        std::memcpy(fresh.lt_code, "YY", 2);
        fresh.lt_flag = 'Y';
        std::strcpy(fresh.lt_params, "SYSTEMURGENTNORMAL");
        rc = insert_lt(&fresh);
        if (rc != 0) {
            slinkLog(9127, code3(rc).c_str(), name.c_str());
            return 16;
        }
        slinkLog(9126, name.c_str());
        // The new row is read back instead of copied from fresh, so the entry gets what the
        // database holds and a failed read is caught by the common check below.
        row = lt_tab1_s{};
        std::memcpy(row.lt_name, entry->lt_name, sizeof row.lt_name);
        rc = get_lt_1(&row);
    }
    if (rc != 0) {
        slinkLog(9098, code3(rc).c_str());
        return 16;
    }
    // putDigits() also writes a terminator, so icc_set and whl take three bytes here and kernel
    // two.
    putDigits(entry->icc_set, row.lt_num_3, 2);
    putDigits(entry->whl, row.lt_num_1, 2);
    putDigits(entry->kernel, row.lt_num_2, 1);
    // The row has two sequence numbers: lt_seq_1 for an entry with is_lt set, lt_seq_2 for the
    // others. Only the latter also carry the selection and delivery fields. upd_nlsn() makes the
    // same division, and the two must stay in step.
    if (entry->is_lt) {
        std::memcpy(entry->nlsn, row.lt_seq_1, sizeof entry->nlsn);
        return 0;
    }
    std::memcpy(entry->nlsn, row.lt_seq_2, sizeof entry->nlsn);
    entry->selct[0] = row.lt_code[0];
    entry->selct[1] = row.lt_code[1];
    entry->selct[2] = row.lt_flag;
    // The stored text ends at a zero byte or at the field's end. The entry gets it filled with
    // blanks, and delivery_len counts the text without them: 18 for SYSTEMURGENTNORMAL if the
    // field has room for it.
    const std::size_t n = strnlen(row.lt_params, sizeof entry->delivery_text);
    std::memset(entry->delivery_text, ' ', sizeof entry->delivery_text);
    std::memcpy(entry->delivery_text, row.lt_params, n);
    entry->delivery_len = static_cast<int16_t>(n);
    return 0;
}

int upd_nlsn(lttentry_s* entry) {
    lt_tab1_s row{};
    std::memcpy(row.lt_name, entry->lt_name, sizeof row.lt_name);
    // The row is read before it is changed, so the fields that belong to the other kind of entry
    // go back as they were.
    const long rc = get_upd_lt(&row);
    if (rc != 0) {
        term_upd_lt();
        if (rc == RDX_SQL_NOT_FOUND)
            slinkLog(9105, ltName(entry).c_str());
        else
            slinkLog(9098, code3(rc).c_str());
        return 16;
    }
    if (entry->is_lt) {
        row.lt_num_3 = static_cast<int16_t>(fieldNumber(entry->icc_set, 6));
        row.lt_num_1 = static_cast<int16_t>(fieldNumber(entry->whl, 2));
        const int kernel = fieldNumber(entry->kernel, 1);
        // A kernel of 0, which a blank field also gives, is stored as 1, the value a new row
        // starts with.
        row.lt_num_2 = static_cast<int16_t>(kernel == 0 ? 1 : kernel);
        std::memcpy(row.lt_seq_1, entry->nlsn, sizeof row.lt_seq_1);
    } else {
        std::memcpy(row.lt_seq_2, entry->nlsn, sizeof row.lt_seq_2);
        row.lt_code[0] = entry->selct[0];
        row.lt_code[1] = entry->selct[1];
        row.lt_flag = entry->selct[2];
        std::memset(row.lt_params, 0, sizeof row.lt_params);
        std::memcpy(row.lt_params, entry->delivery_text, sizeof entry->delivery_text);
    }
    const long updated = upd_lt(&row);
    const int32_t result = static_cast<int32_t>(updated);
    fjkntrac("DGPA", "INF", '1', 1, 0, "upd lt lrc", &result, sizeof result, "lt:  ", &row,
             static_cast<uint16_t>(sizeof row));
    return 0;
}

int inc_no(const char* in, char* out) {
    // A blank first character means there is no number: out gets six blanks and the result is 4.
    if (in[0] == ' ') {
        std::memset(out, ' ', 6);
        return 4;
    }
    long value = fieldNumber(in, 6) + 1;
    // 000041 becomes 000042, and 999999 starts again at 000000, so the text keeps its six digits.
    if (value > 999999) value = 0;
    char text[8];
    std::snprintf(text, sizeof text, "%06ld", value);
    std::memcpy(out, text, 6);
    return 0;
}

long start_pgm(const char* commandLine, long* pid) {
    // One process object for the life of the process.
    static QRXOSProcess process;
    std::string program = commandLine ? commandLine : "";
    // Removes a lower-case .exe that ends the whole command line: slengine.exe becomes slengine.
    // With arguments behind it the ending stays.
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0) program.resize(program.size() - 4);
    const long rc = process.start(program.c_str(), nullptr);
    // pid is set only after a successful start and may be null.
    if (rc == 0 && pid) *pid = process.getChildPid();
    return rc;
}

// The block comes filled with zeros. A size of zero or less gives null, which my_free() accepts.
void* my_alloc(long size) { return size > 0 ? std::calloc(1, static_cast<std::size_t>(size)) : nullptr; }

int my_free(void* block) {
    std::free(block);
    return 0;
}

long my_prunning(const char* name) {
    // 0 stands for no known process: no table, no name, or a name not listed below.
    if (!lttp || !name) return 0;
    // The first two names are compared over 8 characters, so blanks or other text behind them do
    // no harm. QRXX25 must match whole.
    if (std::strncmp(name, "SLENGINE", 8) == 0) return lttp->engine_pid;
    if (std::strncmp(name, "SLINKGPA", 8) == 0) return lttp->gpa_pid;
    if (std::strcmp(name, "QRXX25") == 0) return lttp->x25_pid;
    return 0;
}

int tpz_open_db() {
    dbm_open(1, 'S', 1);
    auth_sxxx probe{};
    std::memcpy(probe.own_dest, "DUMMY   ", 8);
    std::memcpy(probe.cor_dest, "DUMMY   ", 8);
    dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&probe), 1, DBM_EQUAL);
    return 0;
}

// Builds the name in tpz_lt_filename: ABC with a blank ninth character gives ABC.NNO, ABCDEFGH
// with X as the ninth gives ABCDEFGH.XNO. A later call overwrites it.
int get_filename(const lttentry_s* entry) {
    std::string name;
    if (const char* prefix = std::getenv("ZIBOL2")) {
        // With at most 255 characters here, 8 of the name and 4 of the ending, the result fits the
        // 300 bytes uncut. The prefix is joined directly, so it must bring its own separator; one
        // semicolon at its end is dropped.
        name.assign(prefix, strnlen(prefix, 255));
        if (!name.empty() && name.back() == ';') name.pop_back();
    }
    for (int i = 0; i < 8 && entry->lt_name[i] != ' ' && entry->lt_name[i] != '\0'; ++i) name += entry->lt_name[i];
    name += '.';
    if (entry->lt_name[8] == ' ') {
        name += "NNO";
    } else {
        name += entry->lt_name[8];
        name += "NO";
    }
    std::snprintf(tpz_lt_filename, sizeof tpz_lt_filename, "%s", name.c_str());
    return 0;
}

void tpz_report_store_error(long rc) {
    char a[24], b[24];
    std::snprintf(a, sizeof a, "%d", static_cast<int>(rc));
    std::snprintf(b, sizeof b, "%ld", rc);
    const char* inserts[2] = {a, b};
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(9140, inserts, 2, text);
    QRXDiagLog("FJKAUTP", "", text, "     ", 46, 46);
}
