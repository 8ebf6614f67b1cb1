// The queries of fincpyqr. Each service is read in three steps (the current
// definition, its message types with their fields, the next activation); a
// cursor is read to its end and closed before the next one opens, so no two
// reads of the connection overlap.
#include "fincpyqr/fincpyqr.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// The current local time as the 26-character database time stamp text.
std::string nowStamp() {
    struct timeval tv{};
    gettimeofday(&tv, nullptr);
    struct tm t{};
    localtime_r(&tv.tv_sec, &t);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d.%06ld", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, static_cast<long>(tv.tv_usec));
    return text;
}

// A text cut to size - 1 characters with trailing blanks removed, into field.
void setTrimmed(char* field, std::size_t size, std::string value) {
    if (value.size() > size - 1) value.resize(size - 1);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size());
}

std::string columnString(const rdx::Statement& st, int position, int32_t* code) {
    std::string value;
    int16_t indicator = 0;
    if (*code == RDX_SQL_OK) *code = st.columnText(position, &value, &indicator);
    if (indicator < 0) value.clear();
    return value;
}

void freeFields(CSIDFIELD* f) {
    while (f) {
        CSIDFIELD* next = f->next;
        delete f;
        f = next;
    }
}

void freeMsgTypes(CSIDMSGTYPE* m) {
    while (m) {
        CSIDMSGTYPE* next = m->next;
        freeFields(m->firstField);
        delete m;
        m = next;
    }
}

// The field tags of one message type, in order; 0 or the code.
int32_t readFields(const std::string& id, const std::string& activation, CSIDMSGTYPE* type) {
    rdx::Statement cursor(
        "SELECT FIELDTAG FROM QRXFINCOPYFIELD WHERE ID = ? AND ACTIVATION = ? AND MSGTYPE = ? ORDER BY FIELDTAG");
    cursor.bindChar(1, id, 3).bindChar(2, activation, 26).bindChar(3, type->msgType, 3);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    CSIDFIELD** tail = &type->firstField;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string tag = columnString(cursor, 1, &code);
        if (code != RDX_SQL_OK) break;
        auto* node = new (std::nothrow) CSIDFIELD{};
        if (!node) {
            code = FINCPY_NO_MEMORY;
            break;
        }
        setTrimmed(node->fieldTag, sizeof node->fieldTag, tag);
        *tail = node;
        tail = &node->next;
    }
    cursor.close();
    return code == RDX_SQL_NOT_FOUND ? RDX_SQL_OK : code;
}

// The message types of the definition with their fields, in order.
int32_t readMsgTypes(const std::string& id, const std::string& activation, CSID* node) {
    rdx::Statement cursor(
        "SELECT MSGTYPE, TEXT1, TEXT2, TEXT3 FROM QRXFINCOPYMSGTYPE WHERE ID = ? AND ACTIVATION = ? ORDER BY MSGTYPE");
    cursor.bindChar(1, id, 3).bindChar(2, activation, 26);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    std::vector<CSIDMSGTYPE*> types;
    CSIDMSGTYPE** tail = &node->firstMsgType;
    while ((code = cursor.fetch()) == RDX_SQL_OK) {
        std::string mt = columnString(cursor, 1, &code);
        std::string t1 = columnString(cursor, 2, &code);
        std::string t2 = columnString(cursor, 3, &code);
        std::string t3 = columnString(cursor, 4, &code);
        if (code != RDX_SQL_OK) break;
        auto* type = new (std::nothrow) CSIDMSGTYPE{};
        if (!type) {
            code = FINCPY_NO_MEMORY;
            break;
        }
        setTrimmed(type->msgType, sizeof type->msgType, mt);
        setTrimmed(type->text1, sizeof type->text1, t1);
        setTrimmed(type->text2, sizeof type->text2, t2);
        setTrimmed(type->text3, sizeof type->text3, t3);
        *tail = type;
        tail = &type->next;
        types.push_back(type);
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return code;
    for (CSIDMSGTYPE* type : types)
        if ((code = readFields(id, activation, type)) != RDX_SQL_OK) return code;
    return RDX_SQL_OK;
}

// The earliest activation after now into the node (empty when there is none).
int32_t readNextActivation(const std::string& id, const std::string& now, CSID* node) {
    rdx::Statement cursor("SELECT ACTIVATION FROM QRXFINCOPYID WHERE ID = ? AND ACTIVATION > ? ORDER BY ACTIVATION");
    cursor.bindChar(1, id, 3).bindChar(2, now, 26);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) return code;
    code = cursor.fetch();
    std::string activation = code == RDX_SQL_OK ? columnString(cursor, 1, &code) : std::string();
    cursor.close();
    setTrimmed(node->activation, sizeof node->activation, code == RDX_SQL_OK ? activation : std::string());
    return code == RDX_SQL_NOT_FOUND ? RDX_SQL_OK : code;
}

void append(CSID** head, CSID* node) {
    CSID** tail = head;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

enum class Found { Node, None };

// Steps of one service: *found tells whether a node was linked. The result is
// the code of the definition cursor's open (*openFailed set), or the outcome of
// the node's reads.
int32_t queryService(const std::string& id, const std::string& now, CSID** head, Found* found, bool* openFailed) {
    *found = Found::None;
    *openFailed = false;
    rdx::Statement cursor(
        "SELECT ACTIVATION, TEXT8, FLAG1, NUMBER1, FLAG2, CODE2, CODE3, NUMBER2 FROM QRXFINCOPYID "
        "WHERE ID = ? AND ACTIVATION <= ? ORDER BY ACTIVATION DESC");
    cursor.bindChar(1, id, 3).bindChar(2, now, 26);
    int32_t code = cursor.open();
    if (code != RDX_SQL_OK) {
        *openFailed = true;
        return code;
    }
    code = cursor.fetch();
    if (code != RDX_SQL_OK) {
        cursor.close();
        return code;
    }
    std::string activation = columnString(cursor, 1, &code);
    std::string text8 = columnString(cursor, 2, &code);
    std::string flag1 = columnString(cursor, 3, &code);
    std::string flag2 = columnString(cursor, 5, &code);
    std::string code2 = columnString(cursor, 6, &code);
    std::string code3 = columnString(cursor, 7, &code);
    int16_t n1 = 0, n2 = 0;
    if (code == RDX_SQL_OK) code = cursor.column(4, &n1);
    if (code == RDX_SQL_OK) code = cursor.column(8, &n2);
    cursor.close();
    if (code != RDX_SQL_OK) return code;

    auto* node = new (std::nothrow) CSID{};
    if (!node) return FINCPY_NO_MEMORY;
    setTrimmed(node->serviceId, sizeof node->serviceId, id);
    node->flag1 = flag1.empty() ? '\0' : flag1[0];
    setTrimmed(node->text8, sizeof node->text8, text8);
    node->number1 = n1;
    node->flag2 = flag2.empty() ? '\0' : flag2[0];
    setTrimmed(node->code2, sizeof node->code2, code2);
    setTrimmed(node->code3, sizeof node->code3, code3);
    node->number2 = n2;
    append(head, node);
    *found = Found::Node;
    if ((code = readMsgTypes(id, activation, node)) != RDX_SQL_OK) return code;
    return readNextActivation(id, now, node);
}

}  // namespace

int32_t QRXQueryAllFinCopyDef(CSID** head) {
    std::vector<std::string> ids;
    {
        rdx::Statement cursor("SELECT DISTINCT ID FROM QRXFINCOPYID ORDER BY ID");
        int32_t code = cursor.open();
        if (code != RDX_SQL_OK) return code;
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            std::string id = columnString(cursor, 1, &code);
            if (code != RDX_SQL_OK) break;
            ids.push_back(id);
        }
        cursor.close();
        if (code != RDX_SQL_NOT_FOUND) return code;
    }
    std::string now = nowStamp();
    int32_t result = RDX_SQL_OK;
    for (const std::string& id : ids) {
        Found found;
        bool openFailed;
        int32_t code = queryService(id, now, head, &found, &openFailed);
        if (openFailed) return code;
        if (found == Found::Node) result = code;
    }
    return result;
}

int32_t QRXQueryOneFinCopyDef(const char* serviceId, CSID** head) {
    std::string id = serviceId ? serviceId : "";
    std::string now = nowStamp();
    Found found;
    bool openFailed;
    int32_t code = queryService(id, now, head, &found, &openFailed);
    if (found == Found::Node || openFailed || (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND)) return code;

    // No current definition: a node with the id and the next activation when
    // the service has any definition at all.
    rdx::Statement count("SELECT COUNT(*) FROM QRXFINCOPYID WHERE ID = ?");
    count.bindChar(1, id, 3);
    code = count.selectRow();
    int32_t n = 0;
    if (code == RDX_SQL_OK) code = count.column(1, &n);
    if (code != RDX_SQL_OK) return code;
    if (n == 0) return RDX_SQL_NOT_FOUND;
    auto* node = new (std::nothrow) CSID{};
    if (!node) return FINCPY_NO_MEMORY;
    setTrimmed(node->serviceId, sizeof node->serviceId, id);
    append(head, node);
    return readNextActivation(id, now, node);
}

void QRXFreeFinCopyDef(CSID* first) {
    while (first) {
        CSID* next = first->next;
        freeMsgTypes(first->firstMsgType);
        delete first;
        first = next;
    }
}
