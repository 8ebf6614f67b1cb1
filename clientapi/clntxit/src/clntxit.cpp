// The four client user exits. Each makes the run's control database
// connection current, checks the request's form, sizes its answer once (the
// lists from a count, with a fixed allowance per row) and fills it from
// statements whose values are all bound.
#include "clntxit/clntxit.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "clntxit/requests.h"
#include "ctltabls/ctltabls.h"
#include "currydb/currrec.h"
#include "loglibry/loglibry.h"
#include "fnctrace/fnctrace.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "usereqs/keystore.h"

namespace {

// Answers four kinds of client request with text that echoes the request, adds ":RC:" and a
// two-digit code, then the data. The pure string work, parsing and line layout, sits in the
// clntxit namespace; here the entry points run the queries and append the pieces to an Answer,
// which owns the buffer until give() passes it to the caller. The returned number and the code in
// the text are separate results: a BIC that is not found returns 0 with code 04 in its answer. The
// connection has to be set before any statement is built.
constexpr const char* kComponent = "UEXIT";
constexpr const char* kModule = "CLNTXIT";
constexpr int32_t kWrongForm = 11;
constexpr int32_t kFailed = 9999;
enum : int { kWarning = 4, kError = 8, kSevere = 12 };

// Room for one row of the currency list. The longest row built there is 6 for ":CODE:", 3 for the
// code, 9 for CR LF ":DESCR:", 35 for the name, 12 for CR LF ":FRACTION:", 1 digit, CR LF and the
// end byte: 69 of the 72. A longer label or a new field needs a larger figure, or the last rows
// are cut.
constexpr std::size_t kPerCurrency = 72;
constexpr std::size_t kPerCorrespondent = 262;
// Added to the request's length, so it has to cover ":RC:", the code, all labels and values of the
// expansion and the terminating NUL.
constexpr std::size_t kExpansionRoom = 565;
// Holds ":RC:" (4), the two-digit code and the NUL, 7 bytes in all.
constexpr std::size_t kCheckRoom = 8;
// A single byte that closes each list row and the field list of an expansion. It is no valid UTF-8
// byte, so the answer as a whole is not UTF-8 text.
constexpr const char kEnd[] = "\xFF";

// Null unless set. The two list functions call it with their own name after the answer is sized
// and before the cursor opens, the moment at which a change to the table makes count and rows
// differ.
void (*countedHook)(const char*) = nullptr;

void log(int severity, long reason, int level, const char* function, const std::string& text) {
    // The text goes through "%s" because it can contain request characters; used as the format
    // itself, a '%' from a client would be interpreted.
    QRXLog(kComponent, severity, reason, nullptr, 0, QRX_LOG_TRACE, level, kModule, function, "", __FILE__, __LINE__,
           "%s", text.c_str());
}

// The run's control database connection, current for the exit.
bool connected(const char* function) {
    // Statements name no connection, so this has to succeed before the first one is built; each
    // entry point calls it first and gives up with kFailed otherwise.
    if (SqlSetConnection("QRXCNTRL") == 0) return true;
    QRXLog("ZUSYS", kSevere, kFailed, nullptr, 0, QRX_LOG_TRACE, 1, "CLMSGAPI", function, "SqlSetConnection",
           __FILE__, __LINE__, "%s", "Error from SqlSetConnection");
    return false;
}

// An answer of a fixed size, zero-filled, written with bounds.
class Answer {
public:
    // The size includes the terminator and must be at least 1, since add() computes size_ - 1.
    // Zero filling means the text is terminated after every add() without writing a NUL. Check
    // ok() before any other use.
    explicit Answer(std::size_t size) : size_(size), text_(static_cast<char*>(std::calloc(size, 1))) {}
    ~Answer() { std::free(text_); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    bool ok() const { return text_ != nullptr; }
    // Appends what fits before the terminator; false when something did not.
    bool add(const std::string& piece) {
        // used_ never exceeds size_ - 1, so the subtraction cannot wrap and the last byte stays
        // zero. With size 8 and 6 used, room is 1: adding "ab" stores "a" and returns false.
        const std::size_t room = size_ - 1 - used_;
        const std::size_t n = piece.size() < room ? piece.size() : room;
        std::memcpy(text_ + used_, piece.data(), n);
        used_ += n;
        return n == piece.size();
    }
    // Offset of the next piece; ExpandBicCodes keeps it to find the return code again.
    std::size_t used() const { return used_; }
    char* at(std::size_t offset) { return text_ + offset; }
    // Hands the answer to the caller.
    void give(char** answer) {
        *answer = text_;
        // Ownership has moved, so the destructor must find null and free nothing. The caller
        // releases the text with free(), as it comes from calloc. Nothing may be added after this.
        text_ = nullptr;
    }

private:
    std::size_t size_;
    std::size_t used_ = 0;
    char* text_;
};

// A null column reads as an empty string. Pass isNull where null and empty must be told apart, as
// for the city, whose line is left out only when it is null.
std::string column(const rdx::Statement& st, int position, bool* isNull = nullptr) {
    std::string value;
    int16_t indicator = 0;
    st.columnText(position, &value, &indicator);
    if (isNull) *isNull = indicator < 0;
    return indicator < 0 ? std::string() : value;
}

// A row of the correspondent table as the expansion reads it.
struct Correspondent {
    // Values as read, with null turned into empty; the four telex fields are cut to 20 characters.
    // The first character of testkeyLine is an indicator, the rest the line itself.
    std::string sadd, finInst, branch, city, telex, altTelex, answerback, altAnswerback, testkeyLine;
    bool finNull = true, cityNull = true, testkeyNull = true;
};

// The correspondent whose column equals value: 0, 100 or an SQL code.
int32_t readCorrespondent(const char* column_, const std::string& value, Correspondent* c) {
    *c = Correspondent{};
    // The column name is pasted into the statement, so it must be a constant from this code, never
    // request text; the value is bound. Both callers pass a literal, "NICKNAME" or "SADD".
    rdx::Statement st(std::string("SELECT SADD, FIN_INST, BRANCHINFO, CITY, TELEX_NO, ALT_TELEX_NO, ANSWERBACK, "
                                  "ALT_ANSWERBACK, TESTKEY_LINE FROM ZIBOL2.QRXCORRR WHERE ") +
                      column_ + " = ? ORDER BY SADD");
    if (std::strcmp(column_, "SADD") == 0)
        st.bindChar(1, value, 11);
    else
        st.bindVarchar(1, value);
    const int32_t rc = st.selectRow();
    // On any nonzero code the fields keep the defaults set above, with the null flags true.
    if (rc != 0) return rc;
    c->sadd = column(st, 1);
    c->finInst = column(st, 2, &c->finNull);
    c->branch = column(st, 3);
    c->city = column(st, 4, &c->cityNull);
    c->telex = column(st, 5).substr(0, 20);
    c->altTelex = column(st, 6).substr(0, 20);
    c->answerback = column(st, 7).substr(0, 20);
    c->altAnswerback = column(st, 8).substr(0, 20);
    c->testkeyLine = column(st, 9, &c->testkeyNull);
    return 0;
}

// Builds the field list that follows the return code. The labels and their order match the empty
// list in notFound(), so a change to one has to be made in both.
std::string expansion(const std::string& code, const Correspondent& c) {
    std::string address;
    // Without an institution name the address stays empty even if a city is present. Unlike the
    // name block, the address keeps the blanks inside its lines.
    if (!c.finNull) {
        address = clntxit::linesOf35(c.finInst, 3);
        if (!c.cityNull) address += "\r\n" + c.city;
    }
    // Splits the indicator from the line: "N123" gives TXTK "N" and TXLIN "123". Another first
    // character counts as 'Y' but is still dropped from TXLIN, and an empty line gives 'Y' with an
    // empty TXLIN.
    const char indicator = c.testkeyLine.empty() ? 'Y' : c.testkeyLine[0];
    const std::string tk(1, indicator == 'Y' || indicator == 'N' ? indicator : 'Y');
    // A 12-character code is returned as the client sent it, although the row was found by its
    // 11-character form; for other lengths the stored address is returned.
    return ":BIC:" + (code.size() == 12 ? code : c.sadd) + "\r\n:NAME:" +
           (c.finNull ? "" : clntxit::nameBlock(c.finInst, c.city, !c.cityNull, c.branch)) + "\r\n:TXADDRESS:" +
           address + "\r\n:TXNUMBER1:" + c.telex + "\r\n:TXNUMBER2:" + c.altTelex + "\r\n:TXAB1:" + c.answerback +
           "\r\n:TXAB2:" + c.altAnswerback + "\r\n:TXLIN:" + (c.testkeyLine.empty() ? "" : c.testkeyLine.substr(1)) +
           "\r\n:TXTK:" + tk + "\r\n:BRINFO:" + c.branch + "\r\n" + kEnd;
}

// The answer code "04" and the empty field list.
void notFound(Answer* a, std::size_t codeAt) {
    // Overwrites the "00" in place, so the length is unchanged and the field list can simply be
    // appended after it.
    std::memcpy(a->at(codeAt), "04", 2);
    a->add(std::string(":BIC:\r\n:NAME:\r\n:TXADDRESS:\r\n:TXNUMBER1:\r\n:TXNUMBER2:\r\n:TXAB1:\r\n:TXAB2:\r\n"
                       ":TXLIN:\r\n:TXTK:Y\r\n:BRINFO:\r\n") +
           kEnd);
}

}  // namespace

extern "C" void clntxitSetCountedHook(void (*hook)(const char*)) { countedHook = hook; }

extern "C" int32_t AccessCurrencyCodes(const char* request, char** answer) {
    QRXFuncTrace trace("ZUSYS", "", __FILE__, __LINE__);
    constexpr const char* fn = "AccessCurrencyCodes";
    if (!connected(fn)) return kFailed;
    if (!clntxit::currencyRequest(request) || !answer) return kWrongForm;
    rdx::Statement count("SELECT COUNT(*) FROM ZIBOL2.QRXCCURR");
    int64_t rows = 0;
    // One rc serves both steps, so a failure to run the count and a failure to read its value end
    // the same way, before anything is allocated.
    if (int32_t rc = count.selectRow(); rc != 0 || (rc = count.column(1, &rows)) != 0) {
        log(kError, rc, 1, fn, "Select Count ");
        return rc;
    }
    // An empty table is a success without an answer: *answer is not written, so the caller must
    // have set it beforehand.
    if (rows == 0) {
        log(0, 0, 4, fn, "access Currency Codes successful");
        return 0;
    }
    // 6 for ":RC:00", 12 for ":CURRENCIES:", then the rows and the NUL.
    Answer a(std::strlen(request) + 12 + 6 + kPerCurrency * static_cast<std::size_t>(rows) + 1);
    if (!a.ok()) return kFailed;
    a.add(std::string(request) + ":RC:00:CURRENCIES:");
    if (countedHook) countedHook(fn);
    rdx::Statement cursor("SELECT CURRCODE, CURRDATA FROM ZIBOL2.QRXCCURR ORDER BY CURRCODE");
    int32_t rc = cursor.open();
    if (rc == 0) {
        // Rows added since the count are left out: the answer was sized for it.
        for (int64_t n = 0; n < rows; ++n) {
            rc = cursor.fetch();
            // Fewer rows than counted is no error; the unused rest of the buffer stays zero.
            if (rc == RDX_SQL_NOT_FOUND) {
                rc = 0;
                break;
            }
            if (rc != 0) {
                log(kError, rc, 1, fn, "Fetch Cursor");
                break;
            }
            std::string code = column(cursor, 1), data;
            int16_t null = 0;
            cursor.columnBlob(2, &data, &null);
            // The code field is exactly three characters, padded with blanks or cut.
            code.resize(3, ' ');
            // CURRDATA is the image of a QRXCURRREC, so fields are found by their offsets in that
            // struct; changing its layout changes how stored rows are read.
            const std::size_t nameAt = offsetof(QRXCURRREC, name), fractionAt = offsetof(QRXCURRREC, fractionDigits);
            // A blob that ends before the name gives an empty description. Otherwise the name
            // stops at its first NUL or after 35 characters, and the string's own terminator stops
            // the scan of a short blob.
            const std::string descr =
                data.size() > nameAt ? std::string(data.c_str() + nameAt, strnlen(data.c_str() + nameAt, 35)) : "";
            // A zero byte means no digit: the field stays empty, which also keeps a NUL from
            // ending the answer early.
            const std::string fraction = data.size() > fractionAt && data[fractionAt] ? data.substr(fractionAt, 1) : "";
            a.add(":CODE:" + code + "\r\n:DESCR:" + descr + "\r\n:FRACTION:" + fraction + "\r\n" + kEnd);
        }
        cursor.close();
    } else {
        log(kError, rc, 1, fn, "Open Cursor");
    }
    rdx::current().rollback();
    if (rc == 0) log(0, 0, 4, fn, "access Currency Codes successful");
    // The answer as far as it was written goes back also after a failure.
    a.give(answer);
    return rc;
}

extern "C" int32_t AccessBicCodes(const char* request, char** answer) {
    QRXFuncTrace trace("ZUSYS", "", __FILE__, __LINE__);
    constexpr const char* fn = "AccessBicCodes";
    if (!connected(fn)) return kFailed;
    std::string code;
    if (!clntxit::listRequest(request, &code) || !answer) return kWrongForm;
    const std::string pattern = clntxit::prefixPattern(code);
    // Shared by the count and the cursor so that both select the same rows. The escape character
    // has to be the one prefixPattern() writes.
    const std::string where = " FROM ZIBOL2.QRXCORRR WHERE SADD LIKE ? ESCAPE '!'";
    rdx::Statement count("SELECT COUNT(*)" + where);
    count.bindVarchar(1, pattern);
    int64_t rows = 0;
    if (int32_t rc = count.selectRow(); rc != 0 || (rc = count.column(1, &rows)) != 0) {
        log(kError, rc, 1, fn, "Select Count ");
        return rc;
    }
    // 6 for ":RC:00" and 1 for the NUL. With no matching rows the answer is just the request and
    // ":RC:00", unlike the currency list, which then gives none.
    Answer a(std::strlen(request) + 6 + 1 + kPerCorrespondent * static_cast<std::size_t>(rows));
    if (!a.ok()) return kFailed;
    a.add(std::string(request) + ":RC:00");
    if (countedHook) countedHook(fn);
    const std::string text = "SELECT SADD, FIN_INST, BRANCHINFO, CITY" + where + " ORDER BY SADD";
    rdx::Statement cursor(text);
    cursor.bindVarchar(1, pattern);
    int32_t rc = cursor.open();
    if (rc != 0) {
        log(kError, rc, 1, fn, "Open Cursor");
    } else {
        for (int64_t n = 0; n < rows; ++n) {
            rc = cursor.fetch();
            if (rc == RDX_SQL_NOT_FOUND) {
                rc = 0;
                break;
            }
            if (rc != 0) {
                log(kError, rc, 1, fn, "Fetch Cursor");
                break;
            }
            bool cityNull = false;
            const std::string city = column(cursor, 4, &cityNull);
            // A null city leaves out the CR LF as well, so the end byte directly follows ":CITY:";
            // an empty but non-null city keeps it.
            a.add(":BIC:" + column(cursor, 1) + ":NAME:" + clntxit::linesOf35(column(cursor, 2), 3) + "\r\n:BRANCH:" +
                  clntxit::linesOf35(column(cursor, 3), 2) + "\r\n:CITY:" + (cityNull ? "" : city + "\r\n") + kEnd);
        }
        cursor.close();
    }
    rdx::current().rollback();
    // A partial list is not handed out here; the Answer frees it on return.
    if (rc != 0) return kFailed;
    log(0, 0, 4, fn, "access BIC Codes successful");
    a.give(answer);
    return 0;
}

extern "C" int32_t ExpandBicCodes(const char* request, char** answer) {
    constexpr const char* fn = "ExpandBicCodes";
    if (!connected(fn)) return kFailed;
    std::string code;
    if (!clntxit::getRequest(request, &code) || !answer) {
        log(kError, kWrongForm, 1, fn,
            "Request Didn't Match " + std::string(request ? request : "(null)") + " -> :REQTYP:GET:CODE:...");
        return kWrongForm;
    }
    Answer a(std::strlen(request) + kExpansionRoom);
    if (!a.ok()) return kFailed;
    a.add(std::string(request) + ":RC:");
    // Success is assumed first; the position lets notFound() replace the code later.
    const std::size_t codeAt = a.used();
    a.add("00");
    const std::size_t length = code.size();
    std::string address;
    Correspondent c;
    bool found = false;
    if (length == 0) {
        notFound(&a, codeAt);
        a.give(answer);
        return 0;
    }
    // Short codes are tried as nicknames. Only one of exactly 8 characters can also be a BIC
    // without its branch, so "BANKBEBB" is looked up next as "BANKBEBBXXX".
    if (length <= 8) {
        const int32_t rc = readCorrespondent("NICKNAME", code, &c);
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) log(kError, rc, 1, fn, "Error getting BIC for <" + code + ">");
        found = rc == 0;
        if (!found && length < 8) {
            log(kError, 0, 1, fn, "Invalid BIC <" + code + ">");
            notFound(&a, codeAt);
            a.give(answer);
            return 0;
        }
        if (!found) address = code + "XXX";
    } else if (length == 9 || length == 10) {
        log(kError, 0, 1, fn, "Invalid BIC <" + code + ">");
        notFound(&a, codeAt);
        a.give(answer);
        return 0;
    } else if (length == 11) {
        address = code;
    } else if (length == 12) {
        // Drops the ninth character, which the stored 11-character address lacks: "BANKBEBBAXXX"
        // becomes "BANKBEBBXXX".
        address = code.substr(0, 8) + code.substr(9, 3);
    }  // 13 characters: no address, so nothing is found
    if (!found) {
        // An empty address skips the query and goes straight to the not-found answer.
        const int32_t rc = address.empty() ? RDX_SQL_NOT_FOUND : readCorrespondent("SADD", address, &c);
        if (rc == RDX_SQL_NOT_FOUND) {
            log(kWarning, 0, 4, fn, "BIC for <" + address + "> not found");
            notFound(&a, codeAt);
            a.give(answer);
            return 0;
        }
        if (rc != 0) {
            // No answer that would claim success.
            log(kError, rc, 1, fn, "Error getting BIC for <" + address + ">");
            return kFailed;
        }
    }
    a.add(expansion(code, c));
    a.give(answer);
    return 0;
}

extern "C" int32_t CheckAuthenticationInfo(const char* request, char** answer) {
    QRXFuncTrace trace("ZUSYS", "", __FILE__, __LINE__);
    constexpr const char* fn = "CheckAuthenticationInfo";
    if (!connected(fn)) return kFailed;
    std::string home, correspondent;
    const clntxit::Check form = clntxit::checkRequest(request, &home, &correspondent);
    // A request of another type is logged, while a CHECK request with bad fields returns the same
    // code below without a log entry.
    if (form == clntxit::Check::NotCheck || !answer) {
        log(kError, kWrongForm, 1, fn,
            "Request Didn't Match " + std::string(request ? request : "(null)") + " -> :REQTYP:CHECK...");
        return kWrongForm;
    }
    if (form != clntxit::Check::Ok) return kWrongForm;
    Answer a(std::strlen(request) + kCheckRoom);
    if (!a.ok()) {
        QRXLog(kComponent, kSevere, kFailed, nullptr, 0, QRX_LOG_TRACE, 1, kModule, fn, "malloc", __FILE__, __LINE__,
               "%s", "malloc");
        return kFailed;
    }
    a.add(std::string(request) + ":RC:");
    BTSysData sys{};
    RCODES rcodes{};
    // The system data is read by record number, and its record 1 holds the switch tested below.
    const uint16_t record = 1;
    if (uint16_t rc = BTAccess(TID_SYSDATA, &sys, BT_KEY_RECNO, &record, &rcodes); rc != 0) {
        QRXLog(kComponent, kError, rcodes.code ? rcodes.code : rc, nullptr, 0, QRX_LOG_TRACE, 1, kModule, fn,
               "BTAccess", __FILE__, __LINE__, "%s", "BTAccess");
        return kFailed;
    }
    // With the key check switched off the answer is 08 and no key is looked up.
    if (sys.authKeyCheck == 0) {
        a.add("08");
    } else {
        dbm_init(1);
        // Zeroed first, so a value shorter than 8 characters is followed by zeros. Of the up to 12
        // characters parsed, only the first 8 of each LT enter the key.
        auth_sxxx key{};
        std::memcpy(key.own_dest, home.data(), std::min<std::size_t>(home.size(), 8));
        std::memcpy(key.cor_dest, correspondent.data(), std::min<std::size_t>(correspondent.size(), 8));
        switch (tpz_get_key_i(&key)) {
            case TPZ_KEY_FOUND: a.add("00"); break;
            case TPZ_KEY_NO_RECORD: a.add("04"); break;
            case TPZ_KEY_SUSPENDED: a.add("05"); break;
            case TPZ_KEY_EXCLUDED: a.add("06"); break;
            // Any other result gives no answer at all, as no code in the text stands for it; the
            // buffer is freed on return.
            default: log(kError, kFailed, 1, fn, "tpz_get_key_i"); return kFailed;
        }
    }
    a.give(answer);
    return 0;
}
