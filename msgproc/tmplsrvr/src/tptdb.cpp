// The template server's statements on the template table QRXTMPLT of the
// control database: the count, the list cursor ordered by identifier and the
// select of one template. Every value is bound.
#include <cstring>

#include "fnctrace/fnctrace.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "tptserver.h"

namespace {

// Connect and disconnect must name the same database, so both take it from here.
const char* const kDatabase = "QRXCNTRL";

// One statement object, built at the first call and shared by open, fetch and close. There is thus
// a single list cursor, to be used in the order TptDbOpenList, TptDbFetchList until a result other
// than 0, TptDbCloseList.
rdx::Statement& listCursor() {
    static rdx::Statement s(
        "SELECT TMPLTID, DESCRIPTION, LTNAME, APPLICATION, CATEGORY, MSGTYPE, USERID, USERSTAMP "
        "FROM QRXTMPLT ORDER BY TMPLTID");
    return s;
}

// A text column into a fixed field: cut to the field, always terminated.
int32_t textInto(const rdx::Statement& s, int position, char* field, size_t size) {
    std::string value;
    int16_t indicator = 0;
    int32_t rc = s.columnText(position, &value, &indicator);
    if (rc != 0) return rc;
    // For a field of 9 bytes and a value of 12 characters n is 8: eight characters are copied and
    // the last byte becomes zero. A shorter value has the whole rest zeroed, so no old bytes
    // remain.
    size_t n = strnlen(value.c_str(), size - 1);
    std::memcpy(field, value.data(), n);
    std::memset(field + n, 0, size - n);
    return 0;
}

// Drops trailing blanks only, so "AB      " becomes "AB". GetList and findEntry compare
// identifiers exactly, and a padded one would not match.
void trimIdentifier(char* id) {
    size_t n = std::strlen(id);
    while (n > 0 && id[n - 1] == ' ') id[--n] = '\0';
}

}  // namespace

int32_t TptDbConnect() { return rdx::connect(kDatabase); }

int32_t TptDbDisconnect() { return rdx::disconnect(kDatabase); }

int32_t TptDbCount(int32_t* count) {
    QRXFuncTrace ft(TPT_COMPONENT, "TptDbCount", __FILE__, __LINE__);
    static rdx::Statement s("SELECT COUNT(*) FROM QRXTMPLT");
    int32_t rc = s.selectRow();
    // COUNT(*) yields a row even for an empty table, so "not found" is turned into an error here.
    if (rc != 0) return rc == RDX_SQL_NOT_FOUND ? RDX_SQL_ERROR : rc;
    return s.column(1, count);
}

int32_t TptDbOpenList() { return listCursor().open(); }

int32_t TptDbFetchList(TptEntry* e) {
    rdx::Statement& s = listCursor();
    int32_t rc = s.fetch();
    // At the end of the list this passes on RDX_SQL_NOT_FOUND and leaves *e untouched.
    if (rc != 0) return rc;
    *e = TptEntry{};
    struct {
        char* field;
        size_t size;
    } const columns[] = {{e->template_id, sizeof e->template_id}, {e->description, sizeof e->description},
                         {e->template_lt, sizeof e->template_lt}, {e->application, sizeof e->application},
                         {e->category, sizeof e->category},       {e->message_type, sizeof e->message_type},
                         {e->owner_user, sizeof e->owner_user},   {e->owner_stamp, sizeof e->owner_stamp}};
    // Positions are counted up, so the order of columns must follow the SELECT list of listCursor.
    int position = 1;
    for (const auto& c : columns)
        if ((rc = textInto(s, position++, c.field, c.size)) != 0) return rc;
    trimIdentifier(e->template_id);
    return 0;
}

int32_t TptDbCloseList() { return listCursor().close(); }

// Returns RDX_SQL_NOT_FOUND unchanged, which GetTmplt takes as a missing template and not as a
// failure. Positions are written out here because 6 and 7, the two texts, go uncut into strings.
int32_t TptDbSelect(const char* templateId, TptRow* row) {
    QRXFuncTrace ft(TPT_COMPONENT, "TptDbSelect", __FILE__, __LINE__);
    static rdx::Statement s(
        "SELECT TMPLTID, DESCRIPTION, LTNAME, USERID, USERSTAMP, TMPLTDATA, TMPLTTEXT, APPLICATION, CATEGORY, "
        "MSGTYPE FROM QRXTMPLT WHERE TMPLTID = ?");
    s.bindChar(1, templateId, 8);
    int32_t rc = s.selectRow();
    if (rc != 0) return rc;
    TptEntry& e = row->entry;
    e = TptEntry{};
    struct {
        int position;
        char* field;
        size_t size;
    } const columns[] = {{1, e.template_id, sizeof e.template_id}, {2, e.description, sizeof e.description},
                         {3, e.template_lt, sizeof e.template_lt}, {4, e.owner_user, sizeof e.owner_user},
                         {5, e.owner_stamp, sizeof e.owner_stamp}, {8, e.application, sizeof e.application},
                         {9, e.category, sizeof e.category},       {10, e.message_type, sizeof e.message_type}};
    for (const auto& c : columns)
        if ((rc = textInto(s, c.position, c.field, c.size)) != 0) return rc;
    trimIdentifier(e.template_id);
    int16_t indicator = 0;
    if ((rc = s.columnText(6, &row->data, &indicator)) != 0) return rc;
    if ((rc = s.columnText(7, &row->text, &indicator)) != 0) return rc;
    // The indicator now belongs to column 7; a negative one means NULL, which is stored as an
    // empty text.
    if (indicator < 0) row->text.clear();
    // Cuts at the first zero byte: "AB", zero, "CD" shrinks from 5 to 2. storeTexts copies by size
    // while textSpan measures up to the terminator, so both must agree.
    row->data.resize(std::strlen(row->data.c_str()));
    row->text.resize(std::strlen(row->text.c_str()));
    return 0;
}

int32_t TptDbCommit() { return rdx::commitWork(); }

int32_t TptDbRollback() { return rdx::rollbackWork(); }
