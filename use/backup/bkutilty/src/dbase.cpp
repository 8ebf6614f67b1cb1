// The key record queries of backup and restore. Every value is bound. The
// deletion reads a batch of pairs, closes its cursor and then deletes them,
// so that no cursor reads a table the same loop writes.
#include "bkutilty/bkdbase.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bkutilty/bkfiles.h"
#include "bkutilty/bklog.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "usetabls/params.h"

namespace {

// The commit interval of fDeleteAll, counted in pairs. The LIMIT 41 in its query repeats the
// number as text, so the two have to change together. While they are equal, a commit falls on the
// last pair of a full batch (pair 41, 82 and so on).
constexpr int kDeleteBatch = 41;
constexpr int32_t kDefaultBkeStart = 5;

// "ALL" counts when the string ends there or a blank follows: "ALL" and "ALL  " select all
// records, while "ALLXYYZZ" is taken as a KMA.
bool all(const char* selector) { return std::strncmp(selector, "ALL", 3) == 0 && (selector[3] == '\0' || selector[3] == ' '); }

// strnlen bounds the read, so a field of 8 characters without a terminator may be passed.
std::string first8(const char* text) {
    std::string s(text, strnlen(text, 8));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Returns BK_SQL_FAILED so that callers can end with "return failed(...)". The code goes through
// uint32_t first, so that a negative one is not sign-extended to the width of uintptr_t: -501
// arrives as 4294966795, and the callback gets it back by casting to int32_t.
int32_t failed(int32_t sqlCode, BACK_RESP_FN resp) {
    if (resp) resp(BK_SQL_FAILED, static_cast<uintptr_t>(static_cast<uint32_t>(sqlCode)));
    fLogWriteMsg(resp, 6105, BACK_ERROR, 1, nullptr, sqlCode);
    return BK_SQL_FAILED;
}

void commit() { rdx::current().commit(); }

// The part of a mask before its first '*' (at most 8 characters).
std::string prefix(const char* mask) {
    // The cut to 8 characters comes before the search, so a '*' further on is not seen. "AB*"
    // gives "AB", and a mask without '*' gives its whole trimmed text.
    std::string s(mask ? mask : "", mask ? strnlen(mask, 8) : 0);
    const size_t star = s.find('*');
    return star == std::string::npos ? trimmed(s) : s.substr(0, star);
}

}  // namespace

// Counts the distinct KMAs to size one block of 9-byte rows, then fills it. calloc zeroes the
// block, so a name of at most 8 characters is terminated without further work. The caller owns
// *list and releases it with free, also when the second query fails; *count then says how many
// rows were filled.
int32_t fGetKMAList(uint32_t* count, char (**list)[9], int32_t* sqlCode) {
    *count = 0;
    *list = nullptr;
    *sqlCode = 0;
    rdx::Statement number("SELECT COUNT(DISTINCT SUBSTR(KMA_USR, 1, 8)) FROM QRXXAUTK");
    int32_t rc = number.selectRow();
    int32_t total = 0;
    if (rc == RDX_SQL_OK) rc = number.column(1, &total);
    if (rc != RDX_SQL_OK && rc != RDX_SQL_NOT_FOUND) {
        *sqlCode = rc;
        return BK_SQL_FAILED;
    }
    // Without records the list stays null and the count 0, so the caller has nothing to free.
    if (total <= 0) {
        commit();
        return 0;
    }
    *list = static_cast<char(*)[9]>(std::calloc(static_cast<size_t>(total), 9));
    if (!*list) return BK_NO_MEMORY;
    rdx::Statement kmas("SELECT DISTINCT SUBSTR(KMA_USR, 1, 8) FROM QRXXAUTK ORDER BY 1");
    rc = kmas.open();
    uint32_t n = 0;
    // The total comes from an earlier query, so n is held below it: a KMA added between the two
    // queries must not be written past the block. A nonzero fStop ends the loop with the names
    // read so far, and the result is still 0.
    while (rc == RDX_SQL_OK && n < static_cast<uint32_t>(total) && fStop == 0) {
        rc = kmas.fetch();
        if (rc != RDX_SQL_OK) break;
        std::string kma;
        rc = kmas.columnText(1, &kma);
        if (rc != RDX_SQL_OK) break;
        kma = trimmed(kma).substr(0, 8);
        std::memcpy((*list)[n], kma.data(), kma.size());
        ++n;
    }
    if (kmas.isOpen()) kmas.close();
    commit();
    *count = n;
    if (rc != RDX_SQL_OK && rc != RDX_SQL_NOT_FOUND) {
        *sqlCode = rc;
        return BK_SQL_FAILED;
    }
    return 0;
}

// Counts what fDeleteAll would delete for the same selector, as both use all() and first8().
// *count is 0 until a row has been read.
int32_t fCountAll(const char* selector, int32_t* count, BACK_RESP_FN resp) {
    *count = 0;
    rdx::Statement st(all(selector) ? "SELECT COUNT(*) FROM QRXXAUTK"
                                    : "SELECT COUNT(*) FROM QRXXAUTK WHERE SUBSTR(KMA_USR, 1, 8) = ?");
    if (!all(selector)) st.bindVarchar(1, first8(selector));
    int32_t rc = st.selectRow();
    if (rc == RDX_SQL_OK) rc = st.column(1, count);
    if (rc != RDX_SQL_OK && rc != RDX_SQL_NOT_FOUND) return failed(rc, resp);
    commit();
    return 0;
}

// Works through the table in key order, one batch per turn of the outer loop, and deletes the
// QRXXAUTK record and the BK_DATA rows of a pair together. Failures and stops log 6108 at the end,
// but a stop through fStop returns 0, so the return value alone does not tell it from a complete
// run.
int32_t fDeleteAll(const char* selector, BACK_RESP_FN resp) {
    fLogWriteMsg(resp, 6106, BACK_INFO, 1, nullptr, selector);
    const bool every = all(selector);
    const std::string kma = first8(selector);
    // The condition resumes strictly after the pair (lastOwn, lastCor): a greater first column, or
    // the same first column and a greater second one. The ORDER BY has to name the same columns in
    // the same order, or pairs would be skipped.
    const std::string range = " (BK_USER_SPEC_USR > ? OR (BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR > ?))"
                              " ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR LIMIT 41";
    rdx::Statement next(every ? "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR FROM QRXXAUTK WHERE" + range
                              : "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR FROM QRXXAUTK WHERE "
                                "SUBSTR(KMA_USR, 1, 8) = ? AND" + range);
    rdx::Statement record("DELETE FROM QRXXAUTK WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?");
    rdx::Statement data("DELETE FROM BK_DATA WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?");
    std::string lastOwn, lastCor;
    int32_t result = 0;
    bool stopped = false, opened = false;
    long deleted = 0;
    while (result == 0 && !stopped) {
        // The next pairs after the last one deleted.
        const int base = every ? 0 : 1;
        if (!every) next.bindVarchar(1, kma);
        // With a single KMA its value is parameter 1 and the range takes 2 to 4; with "ALL" the
        // range takes 1 to 3. The first column is bound twice because the condition names it
        // twice.
        next.bindVarchar(base + 1, lastOwn).bindVarchar(base + 2, lastOwn).bindVarchar(base + 3, lastCor);
        std::vector<std::pair<std::string, std::string>> pairs;
        int32_t rc = next.open();
        if (rc != RDX_SQL_OK) {
            result = failed(rc, resp);
            // If the first open fails, nothing has been deleted, so 6108 is logged here and the
            // routine leaves. Later failures break out instead and get 6108 from the common end,
            // which also commits.
            if (!opened) fLogWriteMsg(resp, 6108, BACK_ERROR, 1, nullptr);
            if (!opened) return result;
            break;
        }
        opened = true;
        while ((rc = next.fetch()) == RDX_SQL_OK) {
            std::string own, cor;
            next.columnText(1, &own);
            next.columnText(2, &cor);
            pairs.emplace_back(own, cor);
        }
        const int32_t closed = next.close();
        // The fetch loop ends normally with RDX_SQL_NOT_FOUND alone; another code means the batch
        // may be incomplete, and none of it is deleted.
        if (rc != RDX_SQL_NOT_FOUND) {
            result = failed(rc, resp);
            break;
        }
        if (closed != RDX_SQL_OK && closed != -501) {
            result = failed(closed, resp);
            break;
        }
        if (pairs.empty()) break;
        for (const auto& [own, cor] : pairs) {
            if (fStop != 0) {
                stopped = true;
                break;
            }
            rc = record.bindVarchar(1, own).bindVarchar(2, cor).execute();
            // A record that is already gone is no error, and its BK_DATA rows are still deleted.
            if (rc == RDX_SQL_OK || rc == RDX_SQL_NOT_FOUND)
                rc = data.bindVarchar(1, own).bindVarchar(2, cor).execute();
            if (rc != RDX_SQL_OK && rc != RDX_SQL_NOT_FOUND) {
                result = failed(rc, resp);
                break;
            }
            // Moved on after both deletions succeeded, so the next batch starts behind this pair.
            lastOwn = own;
            lastCor = cor;
            if (++deleted % kDeleteBatch == 0) {
                commit();
                if (resp) resp(BK_PROGRESS_DELETING, 0);
            }
        }
    }
    // Keeps the deletions made since the last full batch, also after an error or a stop.
    commit();
    if (result != 0 || stopped) {
        fLogWriteMsg(resp, 6108, BACK_ERROR, 1, nullptr);
        return result;
    }
    fLogWriteMsg(resp, 6107, BACK_INFO, 1, nullptr, selector);
    return 0;
}

// Builds a linked list in key order; the nodes come from calloc and belong to the caller, also
// when an error is returned after some were added. Both masks are compared as prefixes, so one
// without '*' also matches longer values that begin with it.
int32_t fGetExceptions(const char* ownMask, const char* corMask, const char* kma, tbl_exp_pair_s** first,
                       BACK_RESP_FN resp) {
    *first = nullptr;
    const std::string own = prefix(ownMask), cor = prefix(corMask);
    rdx::Statement st(
        "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR, KMA_COR FROM QRXXAUTK WHERE SUBSTR(KMA_USR, 1, 8) = ? "
        "AND SUBSTR(BK_USER_SPEC_USR, 1, ?) = ? AND SUBSTR(BK_USER_SPEC_COR, 1, ?) = ? "
        "ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR");
    st.bindVarchar(1, first8(kma))
        .bindInt32(2, static_cast<int32_t>(own.size()))
        .bindVarchar(3, own)
        .bindInt32(4, static_cast<int32_t>(cor.size()))
        .bindVarchar(5, cor);
    int32_t rc = st.open();
    if (rc != RDX_SQL_OK) return failed(rc, resp);
    int32_t result = 0;
    tbl_exp_pair_s** tail = first;
    while ((rc = st.fetch()) == RDX_SQL_OK) {
        std::string o, c, k;
        st.columnText(1, &o);
        st.columnText(2, &c);
        st.columnText(3, &k);
        auto* node = static_cast<tbl_exp_pair_s*>(std::calloc(1, sizeof(tbl_exp_pair_s)));
        // The cursor is read to its end even without memory, so the close and commit below still
        // run; BK_NO_MEMORY is returned after them.
        if (!node) {
            result = BK_NO_MEMORY;
            continue;
        }
        o = trimmed(o).substr(0, 8);
        c = trimmed(c).substr(0, 8);
        std::memcpy(node->own, o.data(), o.size());
        std::memcpy(node->cor, c.data(), c.size());
        // Decided by the eighth character of KMA_COR: '0' there gives '0', another character or a
        // shorter value gives '1'.
        node->test = k.size() >= 8 && k[7] == '0' ? '0' : '1';
        *tail = node;
        tail = &node->next;
    }
    if (rc != RDX_SQL_NOT_FOUND) {
        st.close();
        return failed(rc, resp);
    }
    const int32_t closed = st.close();
    commit();
    if (closed != RDX_SQL_OK && closed != -501) return failed(closed, resp);
    return result;
}

int32_t fGetBKEStart(int32_t* days, BACK_RESP_FN resp) {
    use_tab0_s definitions{};
    // Set before the read because a missing row is accepted below and the field is then returned
    // as it stands. On a failure *days is left untouched.
    definitions.bke_start = kDefaultBkeStart;
    const long rc = get_tab0(&definitions);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) return failed(static_cast<int32_t>(rc), resp);
    *days = definitions.bke_start;
    return 0;
}
