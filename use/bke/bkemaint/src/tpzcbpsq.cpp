// The relationships of two bank codes, which the pre-agreement dialog shows
// as the relationships with the same institution.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bkemaint/bkequery.h"
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// Copies a text column into field, cut to size - 1 characters and terminated. A failed read or an
// SQL NULL gives an empty string.
void text(const rdx::Statement& s, int column, char* field, std::size_t size) {
    std::string value;
    int16_t indicator = 0;
    field[0] = '\0';
    if (s.columnText(column, &value, &indicator) != 0 || indicator < 0) return;
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

void date(const rdx::Statement& s, int column, char* out) {
    char raw[9];
    text(s, column, raw, sizeof raw);
    // FnFormatDbDate reads fixed positions, so a short value is filled up with blanks. 20240131
    // becomes 2024-01-31, while NULL becomes eight blanks and gives an empty string.
    char padded[9] = "        ";
    std::memcpy(padded, raw, std::strlen(raw));
    FnFormatDbDate(padded, out);
}

}  // namespace

extern "C" {

// Builds the chain in the order of the query; the caller frees it with BKEFreeInstList. Rows read
// before an error stay in the holder, so a non-zero result can come with a chain that is not
// empty.
int32_t RelInstList(const char* ownBank, const char* corBank, bke_inst_holder_s* holder) {
    holder->first = nullptr;
    rdx::Statement s(
        "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR, EFF_DATE_VAL, END_DATE_VAL, SUSP_DATE_APPR, F_SUSP_APPR, "
        "F_SUSPEND, F_DELETE FROM ZIBOL2.QRXXAUTK WHERE SUBSTR(BK_USER_SPEC_USR,1,4) = ? AND "
        "SUBSTR(BK_USER_SPEC_COR,1,4) = ? ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR");
    int32_t code = s.bindVarchar(1, std::string(ownBank ? ownBank : "").substr(0, 4))
                       .bindVarchar(2, std::string(corBank ? corBank : "").substr(0, 4))
                       .open();
    if (code != 0) {
        QRXProgTrace("", 1, "TPZBKE", "RelInstList", "", 12, code, "tpzcbpsq", 0, "Open cursor");
        return code;
    }
    int32_t result = 0;
    bke_inst_s* last = nullptr;
    while ((code = s.fetch()) == 0) {
        auto* n = static_cast<bke_inst_s*>(std::calloc(1, sizeof(bke_inst_s)));
        if (!n) {
            // The row is left out and reading goes on, so the loop still ends with the fetch code
            // that is tested below.
            result = BKE_RC_NO_MEMORY_REL;
            continue;
        }
        text(s, 1, n->own_dest, sizeof n->own_dest);
        text(s, 2, n->cor_dest, sizeof n->cor_dest);
        date(s, 3, n->start_date);
        date(s, 4, n->end_date);
        date(s, 5, n->susp_date);
        char f[2];
        text(s, 6, f, sizeof f);
        n->f_susp_appr = f[0];
        text(s, 7, f, sizeof f);
        n->f_suspend = f[0];
        text(s, 8, f, sizeof f);
        n->f_delete = f[0];
        if (last)
            last->next = n;
        else
            holder->first = n;
        last = n;
    }
    if (code != RDX_SQL_NOT_FOUND) {
        QRXProgTrace("", 1, "TPZBKE", "RelInstList", "", 12, code, "tpzcbpsq", 0, "Fetch cursor");
        result = code;
    }
    const int32_t closed = s.close();
    // A cursor that is no longer open is not a failure; another close error replaces an earlier
    // result.
    if (closed != 0 && closed != RDX_SQL_CURSOR_NOT_OPEN) result = closed;
    // Ends the read transaction, after a fetch error too.
    rdx::current().commit();
    return result;
}

void BKEFreeInstList(bke_inst_s* head) {
    while (head) {
        // Read before the free, since head is gone afterwards.
        bke_inst_s* next = head->next;
        std::free(head);
        head = next;
    }
}

}  // extern "C"
