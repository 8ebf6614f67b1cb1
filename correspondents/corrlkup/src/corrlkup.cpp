// The correspondent lookup. Every value from a caller goes into a statement
// as a bound value; the statement texts are fixed here. The continuation of
// a search is kept as its condition text and the values bound to it.
#include "corrlkup/corrlkup.h"

#include "rdx/connection.h"
#include "rdx/statement.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each statement over QRXCORRR is assembled from fixed text with question marks and run through
// rdx::Statement. A search first counts its matches, then stores its conditions in g_next;
// fetchPage reads one page from them and notes the last BIC, from which the next page goes on.
// Single reads pass through readOne. The expansion functions let it fill g_record and hand out a
// pointer to it, so a later expansion overwrites an earlier answer. A next page depends on
// whichever search last replaced g_next.
constexpr const char* kColumns =
    "FIN_INST, BRANCHINFO, CITY, SUBTYPE, VALUE_ADDED, EXTRA_INFO, ADDRESS, LOCATION, COUNTRY, POB_NUMBER, "
    "POB_LOCATION, POB_COUNTRY, TELEX_NO, ANSWERBACK, ALT_TELEX_NO, ALT_ANSWERBACK, LAST_UPDATE, TESTKEY_LINE";

// where and values must stay in step: one question mark per value, in the same order. A search for
// bank code ABCD and subtype BANK holds "SADD LIKE ? AND SUBTYPE = ?" with the values
// "ABCD_______" and "BANK". lastBic is kept apart because it moves with the pages while the
// conditions stay.
struct Continuation {
    std::string where;                 // conditions joined with AND, or empty
    std::vector<std::string> values;   // bound to the conditions in order
    char lastBic[CORR_SLOT] = {};
};

Continuation g_next;
corr_record_s g_record;
rdx::Connection g_own;

// Cuts the value to width - 1 characters and always terminates it; width must be at least 1. A
// 14-character value in a field of 12 keeps its first 11.
void copyField(char* field, std::size_t width, const std::string& value) {
    const std::size_t n = value.size() < width - 1 ? value.size() : width - 1;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

// Reads at most width characters, so a field filled to its end without a terminator is not read
// past.
std::string text(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Fills the 18 columns FIN_INST to TESTKEY_LINE, fetched from position first on.
void fillFrom(const rdx::Statement& row, int first, corr_record_s* record) {
    struct Target { char* field; std::size_t width; };
    // The order must follow kColumns exactly, since the columns are matched by position alone. A
    // column added there needs its target at the same place here, with TESTKEY_LINE staying last.
    const Target targets[] = {
        {record->fin_inst, sizeof record->fin_inst}, {record->branchinfo, sizeof record->branchinfo},
        {record->city, sizeof record->city}, {record->subtype, sizeof record->subtype},
        {record->value_added, sizeof record->value_added}, {record->extra_info, sizeof record->extra_info},
        {record->address, sizeof record->address}, {record->location, sizeof record->location},
        {record->country, sizeof record->country}, {record->pob_number, sizeof record->pob_number},
        {record->pob_location, sizeof record->pob_location}, {record->pob_country, sizeof record->pob_country},
        {record->telex_no, sizeof record->telex_no}, {record->answerback, sizeof record->answerback},
        {record->alt_telex_no, sizeof record->alt_telex_no}, {record->alt_answerback, sizeof record->alt_answerback},
        {record->last_update, sizeof record->last_update},
    };
    std::string value;
    int position = first;
    for (const Target& t : targets) {
        value.clear();
        row.columnText(position++, &value);   // a null column reads as empty
        copyField(t.field, t.width, value);
    }
    value.clear();
    row.columnText(position, &value);
    // TESTKEY_LINE: the indicator, then the line, as one terminated text.
    char testkeyLine[4] = {};
    // "Y12" gives testkey 'Y' and line "12"; "N" gives 'N' and an empty line. At most three bytes
    // are copied, so the fourth stays zero and terminates line.
    std::memcpy(testkeyLine, value.data(), value.size() < 3 ? value.size() : 3);
    record->testkey = testkeyLine[0];
    std::memcpy(record->line, testkeyLine + 1, 3);
}

// One row by a key column into record, which stays unchanged unless found.
int16_t readOne(rdx::Connection connection, const char* keyColumn, const std::string& key, corr_record_s* record) {
    // The key column is already known to the caller, so the statement selects the other one as
    // column 1 and kColumns starts at 2. keyColumn becomes part of the statement text and must
    // therefore be a constant of this code, while key is bound.
    const bool byBic = std::strcmp(keyColumn, "SADD") == 0;
    rdx::Statement query(connection, std::string("SELECT ") + (byBic ? "NICKNAME" : "SADD") + ", " + kColumns +
                                         " FROM QRXCORRR WHERE " + keyColumn + " = ? ORDER BY SADD");
    query.bindVarchar(1, key);
    int32_t code = query.open();
    if (code == 0) code = query.fetch();
    if (code == 0) {
        // The row is built in a copy and assigned only when complete. Starting from the caller's
        // record keeps the key field, which the statement does not select.
        corr_record_s found = *record;
        std::string value;
        query.columnText(1, &value);
        if (byBic) copyField(found.nickname, sizeof found.nickname, value);
        else copyField(found.sadd, sizeof found.sadd, value);
        fillFrom(query, 2, &found);
        *record = found;
    }
    query.close();
    return static_cast<int16_t>(code);
}

// Fetches the BICs of the continuation after lastBic (when after) into a new
// list of max slots.
int16_t fetchPage(bool after, char** list, int32_t* returned, int32_t max) {
    *returned = 0;
    // At least one slot is allocated, so a max of 0 or less still yields a list to free, with no
    // rows and code 0. The zero fill leaves unused slots as empty strings.
    char* slots = static_cast<char*>(std::calloc(max > 0 ? static_cast<std::size_t>(max) : 1, CORR_SLOT));
    if (slots == nullptr) return CORR_RC_NO_MEMORY;
    std::string where = g_next.where;
    // This condition has to come last, because its value is bound after those of the search.
    if (after) where += (where.empty() ? "" : " AND ") + std::string("SADD > ?");
    rdx::Statement query(rdx::current(),
                         "SELECT SADD FROM QRXCORRR" + (where.empty() ? "" : " WHERE " + where) + " ORDER BY SADD");
    int position = 1;
    for (const std::string& value : g_next.values) query.bindVarchar(position++, value);
    if (after) query.bindVarchar(position, text(g_next.lastBic, sizeof g_next.lastBic));
    int32_t code = query.open();
    int32_t filled = 0;
    // A page that fills up ends with code 0 without looking for another row. With 2000 matches and
    // max 1000 the second page still gives 0, and only a third call gives 100 with no rows.
    while (code == 0 && filled < max) {
        code = query.fetch();
        if (code != 0) break;
        std::string bic;
        query.columnText(1, &bic);
        copyField(slots + static_cast<std::size_t>(filled) * CORR_SLOT, CORR_SLOT, bic);
        ++filled;
    }
    query.close();
    // On an error the list is freed and *list and lastBic stay as they were, so the same page can
    // be asked for again.
    if (code != 0 && code != CORR_RC_NO_MORE) {
        std::free(slots);
        return static_cast<int16_t>(code);
    }
    // An empty page keeps the old lastBic; the position does not fall back to the start.
    if (filled > 0) {
        std::memcpy(g_next.lastBic, slots + static_cast<std::size_t>(filled - 1) * CORR_SLOT, CORR_SLOT);
    }
    *returned = filled;
    *list = slots;
    return static_cast<int16_t>(code);
}

// Counts under the conditions alone and ignores lastBic, so the figure covers the whole search and
// not the rest of it.
int16_t countRows(const Continuation& c, int32_t* count) {
    rdx::Statement query(rdx::current(),
                         "SELECT COUNT(*) FROM QRXCORRR" + (c.where.empty() ? "" : " WHERE " + c.where));
    int position = 1;
    for (const std::string& value : c.values) query.bindVarchar(position++, value);
    int32_t code = query.selectRow();
    if (code == 0) code = query.column(1, count);
    return static_cast<int16_t>(code);
}

// Brings a BIC part to its width; past the text, blanks and '*' are '_'.
void padPart(char* part, std::size_t width) {
    // The length is taken before the loop, since the loop overwrites the terminator. "AB*D"
    // becomes "AB_D", and "1" at width 3 becomes "1__". The part needs room for width + 1
    // characters.
    const std::size_t given = strnlen(part, width);
    for (std::size_t i = 0; i < width; ++i) {
        if (i >= given || part[i] == ' ' || part[i] == '*') part[i] = '_';
    }
    part[width] = '\0';
}

// The address of 8, 9, 11 or 12 characters (blanks around it dropped) as an
// upper-case 11-character BIC, or false.
bool formBic(const char* address, char* bic) {
    std::size_t begin = 0, end = std::strlen(address);
    while (begin < end && address[begin] == ' ') ++begin;
    while (end > begin && address[end - 1] == ' ') --end;
    const std::size_t length = end - begin;
    if (length != 8 && length != 9 && length != 11 && length != 12) return false;
    // Twelve characters fill this array without a terminator, which is fine because only pieces of
    // fixed length are copied out of it.
    char upper[12] = {};
    for (std::size_t i = 0; i < length; ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(address[begin + i])));
    }
    std::memcpy(bic, upper, 8);
    // The ninth character of a 9 or 12-character address is dropped: "ABCDEFGHXABC" becomes
    // "ABCDEFGHABC", and "ABCDEFGHX" becomes "ABCDEFGHXXX" like the plain 8 characters.
    if (length == 8 || length == 9) std::memcpy(bic + 8, "XXX", 3);
    else if (length == 11) std::memcpy(bic + 8, upper + 8, 3);
    else std::memcpy(bic + 8, upper + 9, 3);
    bic[11] = '\0';
    return true;
}

// Runs before the input is looked at, so each early return leaves a null result and a zeroed
// message. It also wipes g_record: a pointer from an earlier answer now shows an empty record, and
// the address passed in must not lie inside that record.
void clearAnswer(corr_record_s** result, char* message, int32_t length) {
    *result = nullptr;
    if (message != nullptr && length > 0) std::memset(message, 0, static_cast<std::size_t>(length));
    std::memset(&g_record, 0, sizeof g_record);
}

// Steps of the expansion after the answer was cleared.
int32_t expand(rdx::Connection connection, corr_record_s** result, const char* address) {
    char bic[12];
    // An address of the wrong length counts as answered, with the result still null, and costs no
    // database access.
    if (!formBic(address, bic)) return 1;
    std::memcpy(g_record.sadd, bic, sizeof bic);
    const int16_t code = readOne(connection, "SADD", bic, &g_record);
    if (code == 0) {
        *result = &g_record;
        return 1;
    }
    // Removes the BIC set above, so that no half-filled record remains after a miss.
    std::memset(&g_record, 0, sizeof g_record);
    return code == CORR_RC_NO_MORE ? 1 : 0;
}

}  // namespace

extern "C" {

int16_t QRXFindFirstBIC(corr_search_s* search, char** list, int32_t* matching, int32_t* returned, int32_t max) {
    *matching = 0;
    *returned = 0;
    Continuation c;
    // One given part is enough to pad all four, so that together they form a mask of exactly 11
    // characters. "AB*D", "D ", "FF" and "1" give "AB_DD_FF1__".
    if (search->bank_code[0] || search->country_code[0] || search->location_code[0] || search->branch_code[0]) {
        padPart(search->bank_code, 4);
        padPart(search->country_code, 2);
        padPart(search->location_code, 2);
        padPart(search->branch_code, 3);
        c.where = "SADD LIKE ?";
        c.values.push_back(std::string(search->bank_code) + search->country_code + search->location_code +
                           search->branch_code);
    }
    // Adds a condition together with its value, or neither when the field is empty, which keeps
    // the question marks and the values paired.
    auto add = [&c](const char* condition, std::string value) {
        if (value.empty()) return;
        c.where += (c.where.empty() ? "" : " AND ") + std::string(condition);
        c.values.push_back(std::move(value));
    };
    add("NICKNAME LIKE ?", text(search->nickname, sizeof search->nickname));
    add("UPPER(FIN_INST) LIKE ?", text(search->fin_inst, sizeof search->fin_inst));
    add("UPPER(CITY) LIKE ?", text(search->city, sizeof search->city));
    add("SUBTYPE = ?", text(search->subtype, sizeof search->subtype));
    // Returning here and on a count of 0 leaves g_next alone, so the search before this one can
    // still be continued.
    if (c.where.empty()) return 0;
    int32_t count = 0;
    const int16_t code = countRows(c, &count);
    if (code != 0) return code;
    if (count == 0) return 0;
    *matching = count;
    g_next = std::move(c);
    return fetchPage(false, list, returned, max);
}

int16_t QRXFindNextBIC(char** list, int32_t* returned, int32_t max) { return fetchPage(true, list, returned, max); }

int16_t SqlSelectAllBIC(char** list, int32_t* matching, int32_t* returned, int32_t max) {
    *returned = 0;
    const int16_t code = countRows(Continuation{}, matching);
    if (code != 0) return code;
    // An empty continuation makes the following QRXFindNextBIC calls run through the whole table.
    g_next = Continuation{};
    return fetchPage(false, list, returned, max);
}

// Only the position changes; the conditions of the last search still apply to the next page. The
// stored text is cut to 11 characters, but the result counts the full length of bic, 12 for a
// usual BIC.
int32_t SetLastBIC(const char* bic) {
    copyField(g_next.lastBic, sizeof g_next.lastBic, bic);
    return static_cast<int32_t>(std::strlen(bic)) + 1;
}

int16_t SqlReadBIC(corr_record_s* record) {
    return readOne(rdx::current(), "SADD", text(record->sadd, sizeof record->sadd), record);
}

int16_t QRXFindBICNick(corr_record_s* record) {
    return readOne(rdx::current(), "NICKNAME", text(record->nickname, sizeof record->nickname), record);
}

int32_t QRXBICExpansion(corr_record_s** result, const char* address, char* message, int32_t length) {
    clearAnswer(result, message, length);
    if (address == nullptr) return 1;
    return expand(rdx::current(), result, address);
}

int32_t QRXGetBIC(corr_record_s** result, const char* text, char* message, int32_t length) {
    clearAnswer(result, message, length);
    if (text == nullptr) return 0;
    // Looking at 13 characters is enough to tell a text of 12 from a longer one.
    const std::size_t size = strnlen(text, 13);
    if (size == 0 || size > 12) return 0;
    if (rdx_connect_cntrl() != 0) return 0;
    int32_t answer = 1;
    // A nickname has at most 8 characters: a longer text is never one.
    int16_t code = CORR_RC_NO_MORE;
    // The record was zeroed above, so up to 8 characters in the field of 9 stay terminated. Code
    // 100 set beforehand sends longer texts straight to the address branch.
    if (size <= 8) {
        std::memcpy(g_record.nickname, text, size);
        code = readOne(g_own, "NICKNAME", std::string(text, size), &g_record);
    }
    if (code == 0) {
        *result = &g_record;
    } else if (code != CORR_RC_NO_MORE) {
        std::memset(&g_record, 0, sizeof g_record);
        answer = 0;
    } else {
        std::memset(&g_record, 0, sizeof g_record);
        // Only lengths an address can have are tried; a 6-character text without a matching
        // nickname ends as 1 with a null result.
        if (size == 8 || size == 9 || size == 11 || size == 12) answer = expand(g_own, result, text);
    }
    rdx_connect_reset();
    return answer;
}

// An open connection is kept and reported as 0, so repeated calls do not open a second one.
int32_t rdx_connect_cntrl() {
    if (g_own.valid()) return 0;
    return rdx::Connection::open("QRXCNTRL", &g_own);
}

int32_t rdx_connect_reset() {
    if (!g_own.valid()) return 0;
    const int32_t code = g_own.close();
    // Replaced whatever close returned, so the next rdx_connect_cntrl does not take the closed
    // connection for an open one.
    g_own = rdx::Connection{};
    return code;
}

}  // extern "C"
