// The relationship list and its companion queries. Cursor 1 (the selection
// text) stays open from one list reading to the next; the names come from one
// extra query per list reading, not one per row, keyed by the list's own
// correspondents. A selection text comes from
// outside the program, so it is opened only as one statement that reads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bkemaint/bkedefs.h"
#include "bkemaint/bkequery.h"
#include "loglibry/loglibry.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

struct bke_name_s {
    bke_name_s* next;
    char bic[9];
    char* fin_inst;
};

rdx::Statement* cursor1 = nullptr;
bke_name_s* nameList = nullptr;

void trace(const char* function, int32_t code, const char* source, const char* text) {
    QRXProgTrace("", 1, "TPZBKE", function, "", 12, code, source, 0, text);
}

// A text column into a field of size bytes (cut to fit); NULL gives "".
void take(const rdx::Statement& s, int column, char* field, std::size_t size) {
    std::string value;
    int16_t indicator = 0;
    field[0] = '\0';
    if (s.columnText(column, &value, &indicator) != 0 || indicator < 0) return;
    std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(field, value.data(), n);
    field[n] = '\0';
}

char flagOf(const rdx::Statement& s, int column) {
    char f[2];
    take(s, column, f, sizeof f);
    return f[0];
}

void freeNames() {
    while (nameList) {
        bke_name_s* next = nameList->next;
        std::free(nameList->fin_inst);
        std::free(nameList);
        nameList = next;
    }
}

// The eight columns after the two destinations, in the selection's order
// (correspondent KMA, own KMA, the three flags, the three dates), from
// position first of s.
void fillRest(bke_list_s* node, const rdx::Statement& s, int kmaCor, int kmaUsr, int flags, int dates) {
    take(s, kmaCor, node->cor_kma, sizeof node->cor_kma);
    take(s, kmaUsr, node->own_kma, sizeof node->own_kma);
    const char suspAppr = flagOf(s, flags), suspend = flagOf(s, flags + 1), del = flagOf(s, flags + 2);
    node->as_text = suspAppr == 'S' ? "S" : " ";
    node->spap_text = suspend == 'S' ? "SP" : (suspAppr == 'S' && suspend == 'N') ? "AP" : nullptr;
    node->dp_text = del == 'D' ? "DP" : nullptr;
    char date[9];
    char* out[3] = {node->susp_date, node->start_date, node->end_date};
    for (int i = 0; i < 3; ++i) {
        take(s, dates + i, date, sizeof date);
        if (date[0] == '\0') {
            out[i][0] = '\0';
            continue;
        }
        char padded[9] = "        ";
        std::memcpy(padded, date, std::strlen(date));
        FnFormatDbDate(padded, out[i]);
    }
}

int32_t fetchList(bke_list_s** head, int32_t limit, int16_t* count, int16_t kind) {
    const bool pairOnly = kind >= 1003 && kind <= 1005;
    rdx::Statement single(
        "SELECT KMA_COR, KMA_USR, F_SUSP_APPR, F_SUSPEND, F_DELETE, SUSP_DATE_APPR, EFF_DATE_VAL, END_DATE_VAL "
        "FROM ZIBOL2.QRXXAUTK WHERE BK_USER_SPEC_COR = ? AND BK_USER_SPEC_USR = ?");
    bke_list_s* last = nullptr;
    int32_t rows = 0;
    int32_t result = 0;
    while (rows < limit) {
        int32_t code = cursor1->fetch();
        if (code == 0 && pairOnly) {
            char cor[9], own[9];
            take(*cursor1, 1, cor, sizeof cor);
            take(*cursor1, 3, own, sizeof own);
            code = single.bindVarchar(1, cor).bindVarchar(2, own).selectRow();
        }
        if (code != 0) {
            result = code == RDX_SQL_NOT_FOUND ? 0 : code;
            break;
        }
        auto* node = static_cast<bke_list_s*>(std::calloc(1, sizeof(bke_list_s)));
        if (!node) {
            result = BKE_RC_NO_MEMORY;
            break;
        }
        take(*cursor1, 1, node->cor_dest, sizeof node->cor_dest);
        take(*cursor1, 3, node->own_dest, sizeof node->own_dest);
        if (pairOnly)
            fillRest(node, single, 1, 2, 3, 6);
        else
            fillRest(node, *cursor1, 2, 4, 5, 8);
        node->prev = last;
        if (last)
            last->next = node;
        else
            *head = node;
        last = node;
        ++rows;
    }
    *count = static_cast<int16_t>(rows);
    return result;
}

// The current connection's reads go through a map of the database file
// while one of these lives (where the engine reads the file itself).
struct ReadsMapped {
    ReadsMapped() { rdx::current().mapReads(true); }
    ~ReadsMapped() { rdx::current().mapReads(false); }
    ReadsMapped(const ReadsMapped&) = delete;
    ReadsMapped& operator=(const ReadsMapped&) = delete;
};

// Up to this many correspondents the names are asked for by a bound list;
// beyond it the correspondent table is read once, which costs less than the
// same scan repeated per chunk of the list.
constexpr std::size_t kBoundNames = 200;

// The length of a correspondent's code (its bank identifier's first eight
// characters) and the code's bytes as one number, zeros after its end.
constexpr std::size_t kCodeLength = 8;
static_assert(sizeof(uint64_t) == kCodeLength);
uint64_t codeKey(const char* code) {
    unsigned char bytes[kCodeLength] = {};
    std::memcpy(bytes, code, strnlen(code, kCodeLength));
    uint64_t key = 0;
    for (unsigned char byte : bytes) key = key << 8 | byte;
    return key;
}

// The names of the list's correspondents (the first eight characters of the
// correspondent table's address), set on every node of each bank identifier
// in one look-up. Taken for the correspondents of the list already read, not
// by running the selection again inside the name query: the list is the set
// the selection gave, and a mask or the word ORDER in it cannot cut a name.
void attachNames(bke_list_s* head) {
    // The nodes in the order of their correspondents' codes, so that each
    // name row finds its nodes by a binary search: one array for the whole
    // list rather than a table entry and an array per correspondent. A code
    // has at most eight characters, so its bytes are its sort key.
    std::vector<std::pair<uint64_t, bke_list_s*>> byCorrespondent;
    for (bke_list_s* node = head; node; node = node->next) byCorrespondent.emplace_back(codeKey(node->cor_dest), node);
    std::sort(byCorrespondent.begin(), byCorrespondent.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<const char*> correspondents;
    for (std::size_t i = 0; i < byCorrespondent.size(); ++i)
        if (i == 0 || byCorrespondent[i].first != byCorrespondent[i - 1].first)
            correspondents.push_back(byCorrespondent[i].second->cor_dest);
    std::string text = "SELECT DISTINCT SUBSTR(SADD,1,8), FIN_INST FROM ZIBOL2.QRXCORRR";
    const bool bound = correspondents.size() <= kBoundNames;
    if (bound) {
        text += " WHERE SUBSTR(SADD,1,8) IN (";
        for (std::size_t i = 0; i < correspondents.size(); ++i) text += i ? ",?" : "?";
        text += ")";
    }
    rdx::Statement names(text);
    if (bound) {
        int position = 1;
        for (const char* correspondent : correspondents) names.bindVarchar(position++, correspondent);
    }
    int32_t code = names.openReadOnly();
    if (code != 0) {
        trace("FindFirst", code, "tpzcbsql", "Fetch open corr adr.");
        return;
    }
    bke_name_s* last = nullptr;
    std::string bic, name;
    auto keyBefore = [](const std::pair<uint64_t, bke_list_s*>& entry, uint64_t key) { return entry.first < key; };
    while ((code = names.fetch()) == 0) {
        int16_t indicator = 0;
        if (names.columnText(1, &bic, &indicator) != 0 || indicator < 0 || bic.size() > kCodeLength ||
            bic.find('\0') != std::string::npos)
            continue;
        const uint64_t key = codeKey(bic.c_str());
        auto node = std::lower_bound(byCorrespondent.begin(), byCorrespondent.end(), key, keyBefore);
        if (node == byCorrespondent.end() || node->first != key) continue;
        auto* n = static_cast<bke_name_s*>(std::calloc(1, sizeof(bke_name_s)));
        if (!n) break;
        std::snprintf(n->bic, sizeof n->bic, "%s", bic.c_str());
        if (names.columnText(2, &name, &indicator) == 0 && indicator >= 0) n->fin_inst = strdup(name.c_str());
        if (last)
            last->next = n;
        else
            nameList = n;
        last = n;
        for (; node != byCorrespondent.end() && node->first == key; ++node) node->second->fin_inst = n->fin_inst;
    }
    if (code != RDX_SQL_NOT_FOUND) trace("FindFirst", code, "tpzcbsql", "Fetch corr adr.");
    names.close();
}

}  // namespace

extern "C" {

int32_t BKEFindClose(void) {
    int32_t code = 0;
    if (cursor1) {
        code = cursor1->isOpen() ? cursor1->close() : 0;
        delete cursor1;
        cursor1 = nullptr;
        // A cursor left with rows to come kept the reading's map.
        rdx::current().mapReads(false);
    }
    freeNames();
    return code;
}

int32_t BKEFindFirst(const char* selection, bke_list_s** head, int32_t limit, int16_t* count, int16_t kind) {
    *head = nullptr;
    *count = 0;
    BKEFindClose();
    const std::string text = selection ? selection : "";
    // The selection reads the key records in the list's order, not the one
    // they are stored in, so each page is read again for each of its rows:
    // read through a map of the file, for this reading only.
    const ReadsMapped mapped;
    cursor1 = new rdx::Statement(text);
    int32_t code = cursor1->openReadOnly();
    if (code != 0) return code;
    const int32_t result = fetchList(head, limit, count, kind);
    if (result != 0 || *head == nullptr || !BkeSettings.with_address) return result;
    attachNames(*head);
    return result;
}

void BKEFreeList(bke_list_s* head) {
    while (head) {
        bke_list_s* next = head->next;
        std::free(head);
        head = next;
    }
}

void BKEFreeRelList(bke_rel_s* head) {
    while (head) {
        bke_rel_s* next = head->next;
        std::free(head);
        head = next;
    }
}

int32_t RelAllList(bke_rel_holder_s* holder, const char* lt) {
    holder->first = nullptr;
    std::string own = lt ? std::string(lt).substr(0, 8) : "";
    rdx::Statement s(
        "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR, KMA_COR FROM ZIBOL2.QRXXAUTK "
        "WHERE (SUBSTR(KMA_USR,1,8) = ? OR ? = '') AND F_DEL_APPR = 'N' ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR");
    int32_t code = s.bindVarchar(1, own).bindVarchar(2, own).open();
    if (code != 0) return code;
    int32_t result = 0;
    bke_rel_s* last = nullptr;
    while ((code = s.fetch()) == 0) {
        auto* n = static_cast<bke_rel_s*>(std::calloc(1, sizeof(bke_rel_s)));
        if (!n) {
            result = BKE_RC_NO_MEMORY_REL;
            continue;
        }
        take(s, 1, n->own_dest, sizeof n->own_dest);
        take(s, 2, n->cor_dest, sizeof n->cor_dest);
        take(s, 3, n->cor_kma, sizeof n->cor_kma);
        n->prev = last;
        if (last)
            last->next = n;
        else
            holder->first = n;
        last = n;
    }
    if (code != RDX_SQL_NOT_FOUND) result = code;
    const int32_t closed = s.close();
    if (closed != 0 && closed != RDX_SQL_CURSOR_NOT_OPEN) result = closed;
    rdx::current().commit();
    return result;
}

int32_t BKEGetLookAheadDays(int32_t* days) {
    rdx::Statement s("SELECT BKESTART FROM ZIBOL2.QRXUSEDEF");
    const int32_t code = s.selectRow();
    if (code == 0) {
        int16_t value = 0, indicator = 0;
        s.column(1, &value, &indicator);
        *days = value;
    }
    rdx::current().commit();
    return code;
}

int RelExists(const char* own, const char* cor) {
    rdx::Statement s("SELECT BK_USER_SPEC_USR FROM ZIBOL2.QRXXAUTK WHERE BK_USER_SPEC_USR = ? AND BK_USER_SPEC_COR = ?");
    return s.bindVarchar(1, std::string(own ? own : "").substr(0, 8))
                       .bindVarchar(2, std::string(cor ? cor : "").substr(0, 8))
                       .selectRow() == 0
               ? 1
               : 0;
}

void FnFormatDbDate(const char* date, char* out) {
    if (date[0] == ' ' || date[0] == '\0') {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, date, 4);
    out[4] = '-';
    std::memcpy(out + 5, date + 4, 2);
    out[7] = '-';
    std::memcpy(out + 8, date + 6, 2);
    out[10] = '\0';
}

}  // extern "C"
