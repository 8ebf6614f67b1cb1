// Read access to the correspondent table QRXCORRR of the control database: a
// search by parts of the BIC, nickname, institution name, city and subtype
// that hands out the matching BICs page by page in ascending order, the read
// of one correspondent by BIC or nickname, and the expansion of an address to
// its correspondent. Searches and reads run on the process's current
// connection; QRXGetBIC alone uses a connection of its own. The library's
// state (the continuation of the last search, its own record) is one per
// process and unprotected: one thread at a time.
#pragma once

#include <cstdint>

extern "C" {

// One row of the table as terminated fields (widths count the terminator).
struct corr_record_s {
    char sadd[12];
    char nickname[9];
    char fin_inst[106];
    char city[36];
    char address[141];
    char subtype[5];
    char value_added[61];
    char extra_info[36];
    char location[106];
    char country[71];
    char pob_number[36];
    char pob_location[106];
    char pob_country[71];
    char telex_no[21];
    char answerback[21];
    char alt_telex_no[21];
    char alt_answerback[21];
    char last_update[21];
    char branchinfo[71];
    char testkey;   // with line: the TESTKEY_LINE value as one terminated text
    char line[3];
};

// The search record; an empty field sets no condition.
struct corr_search_s {
    char bank_code[5];
    char country_code[3];
    char location_code[3];
    char branch_code[4];
    char nickname[9];   // mask, '%' and '_' as wildcards
    char fin_inst[106]; // upper-case mask
    char city[36];      // upper-case mask
    char subtype[5];    // compared exactly
};

enum : int16_t {
    CORR_RC_NO_MORE = 100,
    CORR_RC_NO_MEMORY = 1100,
};

// One slot of a BIC list: a terminated BIC.
constexpr int CORR_SLOT = 12;

// The first page of the search: 0 (more may follow), 100 (no further row),
// 1100 or a negative SQL code. Without any condition, or when nothing
// matches, 0 with *list untouched. The BIC parts of search are written back
// padded to their full widths. The caller frees *list with free().
int16_t QRXFindFirstBIC(corr_search_s* search, char** list, int32_t* matching, int32_t* returned, int32_t max);
// The next page of the last search (or of SqlSelectAllBIC). Codes as above.
int16_t QRXFindNextBIC(char** list, int32_t* returned, int32_t max);
// The first page of every correspondent; matching is the table's row count.
int16_t SqlSelectAllBIC(char** list, int32_t* matching, int32_t* returned, int32_t max);
// The next page starts after bic. Its length plus one.
int32_t SetLastBIC(const char* bic);

// The correspondent of record->sadd into record: 0, 100 (record unchanged) or
// a negative SQL code.
int16_t SqlReadBIC(corr_record_s* record);
// The (first) correspondent of record->nickname into record. Codes as above.
int16_t QRXFindBICNick(corr_record_s* record);

// The correspondent of an 8, 9, 11 or 12-character address (blanks around it
// dropped): 1 with *result the library's record, or null when the address is
// invalid or unknown; 0 for a database error. message (length characters) is
// always left all zero.
int32_t QRXBICExpansion(corr_record_s** result, const char* address, char* message, int32_t length);
// The same for a nickname or an address, on a connection of the library's
// own that is released before the return: 1 done, 0 error.
int32_t QRXGetBIC(corr_record_s** result, const char* text, char* message, int32_t length);

// The library's own connection to QRXCNTRL, beside the caller's: the SQL code
// of its connect and of its release.
int32_t rdx_connect_cntrl();
int32_t rdx_connect_reset();

}  // extern "C"
