// The statements of fincpydb and the binding to the message-type library
// GXTNMTU: one loader object for the life of the library, the load tried again
// on each call while it fails, the two entries looked up once.
#include "fincpydb/fincpydb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gxtnmtu/gxtnmtu.h"
#include "osfacet/library.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

QRXOSLibrary mtLibrary;
bool mtLoaded = false;
bool mtLookedUp = false;
gxtGetMTListFn getList = nullptr;
gxtFreeMTListFn freeList = nullptr;

// Both entries of the library, loading it first when needed; false without.
bool libraryEntries() {
    if (!mtLoaded) {
        if (mtLibrary.loadLibrary("GXTNMTU") != 0) return false;
        mtLoaded = true;
    }
    if (!mtLookedUp) {
        getList = reinterpret_cast<gxtGetMTListFn>(mtLibrary.getProcAddress("gxtGetMTList"));
        freeList = reinterpret_cast<gxtFreeMTListFn>(mtLibrary.getProcAddress("gxtFreeMTList"));
        mtLookedUp = true;
    }
    return getList && freeList;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void setText(char* field, std::size_t size, const std::string& value) {
    std::string v = rtrim(value.substr(0, size - 1));
    std::memset(field, 0, size);
    std::memcpy(field, v.data(), v.size());
}

std::string text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

std::string columnString(const rdx::Statement& st, int position, int32_t* code) {
    std::string value;
    int16_t indicator = 0;
    if (*code == RDX_SQL_OK) *code = st.columnText(position, &value, &indicator);
    if (indicator < 0) value.clear();
    return value;
}

// "YYYY-MM-DD-HH.MM.00.000000" from "YYYYMMDD" and "HHMM".
std::string activation(const char* date, const char* time) {
    std::string d = text(date, 8) + std::string(8, '0');
    std::string t = text(time, 4) + std::string(4, '0');
    return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "-" + t.substr(0, 2) + "." + t.substr(2, 2) +
           ".00.000000";
}

bool excluded(const GkSList* exclude, const std::string& type) {
    for (int i = 0; i < xvt_slist_count(exclude); ++i)
        if (type == xvt_slist_get_elt(exclude, i, nullptr)) return true;
    return false;
}

// Reads the message types (and their field tags) of one definition into its list.
int32_t readMsgTypes(const std::string& id, const std::string& act, COPYSERVICEID* def) {
    struct Row {
        std::string type, t1, t2, t3;
    };
    std::vector<Row> rows;
    {
        rdx::Statement cursor(
            "SELECT MSGTYPE, TEXT1, TEXT2, TEXT3 FROM QRXFINCOPYMSGTYPE WHERE ID = ? AND ACTIVATION = ? "
            "ORDER BY MSGTYPE");
        int32_t code = cursor.bindChar(1, id, 3).bindChar(2, act, 26).open();
        if (code != RDX_SQL_OK) return code;
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            Row r;
            r.type = columnString(cursor, 1, &code);
            r.t1 = columnString(cursor, 2, &code);
            r.t2 = columnString(cursor, 3, &code);
            r.t3 = columnString(cursor, 4, &code);
            if (code != RDX_SQL_OK) break;
            rows.push_back(r);
        }
        cursor.close();
        if (code != RDX_SQL_NOT_FOUND) return code;
    }
    for (const Row& r : rows) {
        auto* type = static_cast<COPYMSGTYPE*>(std::calloc(1, sizeof(COPYMSGTYPE)));
        if (!type || !(type->fieldTags = xvt_slist_create())) {
            std::free(type);
            return FINCPYDB_NO_MEMORY;
        }
        setText(type->msgType, sizeof type->msgType, r.type);
        setText(type->text1, sizeof type->text1, r.t1);
        setText(type->text2, sizeof type->text2, r.t2);
        setText(type->text3, sizeof type->text3, r.t3);
        if (!xvt_slist_add_at_elt(def->msgTypes, nullptr, type->msgType, reinterpret_cast<long>(type))) {
            xvt_slist_destroy(type->fieldTags);
            std::free(type);
            return FINCPYDB_NO_MEMORY;
        }
        rdx::Statement fields(
            "SELECT FIELDTAG FROM QRXFINCOPYFIELD WHERE ID = ? AND ACTIVATION = ? AND MSGTYPE = ? ORDER BY FIELDTAG");
        int32_t code = fields.bindChar(1, id, 3).bindChar(2, act, 26).bindChar(3, r.type, 3).open();
        if (code != RDX_SQL_OK) return code;
        while ((code = fields.fetch()) == RDX_SQL_OK) {
            std::string tag = rtrim(columnString(fields, 1, &code));
            if (code != RDX_SQL_OK) break;
            if (!xvt_slist_add_at_elt(type->fieldTags, nullptr, tag.c_str(), 0)) {
                code = FINCPYDB_NO_MEMORY;
                break;
            }
        }
        fields.close();
        if (code != RDX_SQL_NOT_FOUND) return code;
    }
    return RDX_SQL_OK;
}

}  // namespace

int16_t SqlReadCSID(GkSList* list) {
    struct Row {
        std::string id, act, text8, flag1, flag2, code2, code3;
        int16_t n1 = 0, n2 = 0;
    };
    std::vector<Row> rows;
    {
        rdx::Statement cursor(
            "SELECT ID, ACTIVATION, TEXT8, FLAG1, NUMBER1, FLAG2, CODE2, CODE3, NUMBER2 FROM QRXFINCOPYID "
            "ORDER BY ID, ACTIVATION");
        int32_t code = cursor.open();
        if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            Row r;
            r.id = columnString(cursor, 1, &code);
            r.act = columnString(cursor, 2, &code);
            r.text8 = columnString(cursor, 3, &code);
            r.flag1 = columnString(cursor, 4, &code);
            r.flag2 = columnString(cursor, 6, &code);
            r.code2 = columnString(cursor, 7, &code);
            r.code3 = columnString(cursor, 8, &code);
            if (code == RDX_SQL_OK) code = cursor.column(5, &r.n1);
            if (code == RDX_SQL_OK) code = cursor.column(9, &r.n2);
            if (code != RDX_SQL_OK) break;
            rows.push_back(r);
        }
        cursor.close();
        if (code != RDX_SQL_NOT_FOUND) return static_cast<int16_t>(code);
    }
    for (const Row& r : rows) {
        auto* def = static_cast<COPYSERVICEID*>(std::calloc(1, sizeof(COPYSERVICEID)));
        if (!def || !(def->msgTypes = xvt_slist_create())) {
            std::free(def);
            return FINCPYDB_NO_MEMORY;
        }
        setText(def->serviceId, sizeof def->serviceId, r.id);
        // "YYYY-MM-DD-HH.MM.SS.NNNNNN" into "YYYYMMDD" and "HHMM".
        std::string a = r.act + std::string(26, ' ');
        std::string date = a.substr(0, 4) + a.substr(5, 2) + a.substr(8, 2);
        std::string time = a.substr(11, 2) + a.substr(14, 2);
        setText(def->activationDate, sizeof def->activationDate, date);
        setText(def->activationTime, sizeof def->activationTime, time);
        setText(def->storedDate, sizeof def->storedDate, date);
        setText(def->storedTime, sizeof def->storedTime, time);
        def->flag1 = r.flag1.empty() ? '\0' : r.flag1[0];
        setText(def->text8, sizeof def->text8, r.text8);
        def->number1 = r.n1;
        def->flag2 = r.flag2.empty() ? '\0' : r.flag2[0];
        setText(def->code2, sizeof def->code2, r.code2);
        setText(def->code3, sizeof def->code3, r.code3);
        def->number2 = r.n2;
        int32_t code = readMsgTypes(r.id, r.act, def);
        std::string label = text(def->serviceId, 4) + "  " + date + "  " + time;
        if (!xvt_slist_add_at_elt(list, nullptr, label.c_str(), reinterpret_cast<long>(def))) {
            xvt_slist_destroy(def->msgTypes);
            std::free(def);
            return FINCPYDB_NO_MEMORY;
        }
        if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
    }
    return RDX_SQL_NOT_FOUND;
}

int16_t SqlInsertCSID(const COPYSERVICEID* def) {
    std::string id = text(def->serviceId, sizeof def->serviceId);
    std::string act = activation(def->activationDate, def->activationTime);
    rdx::Statement insert(
        "INSERT INTO QRXFINCOPYID (ID, ACTIVATION, TEXT8, FLAG1, NUMBER1, FLAG2, CODE2, CODE3, NUMBER2) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    int32_t code = insert.bindChar(1, id, 3)
                       .bindChar(2, act, 26)
                       .bindChar(3, text(def->text8, sizeof def->text8), 8)
                       .bindChar(4, def->flag1 ? std::string(1, def->flag1) : std::string(), 1)
                       .bindInt16(5, def->number1)
                       .bindChar(6, def->flag2 ? std::string(1, def->flag2) : std::string(), 1)
                       .bindChar(7, text(def->code2, sizeof def->code2), 2)
                       .bindChar(8, text(def->code3, sizeof def->code3), 3)
                       .bindInt16(9, def->number2)
                       .execute();
    if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
    rdx::Statement type("INSERT INTO QRXFINCOPYMSGTYPE (ID, ACTIVATION, MSGTYPE, TEXT1, TEXT2, TEXT3) VALUES (?, ?, ?, ?, ?, ?)");
    rdx::Statement field("INSERT INTO QRXFINCOPYFIELD (ID, ACTIVATION, MSGTYPE, FIELDTAG) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < xvt_slist_count(def->msgTypes); ++i) {
        long data = 0;
        xvt_slist_get_elt(def->msgTypes, i, &data);
        const auto* mt = reinterpret_cast<const COPYMSGTYPE*>(data);
        if (!mt) continue;
        std::string msgType = text(mt->msgType, sizeof mt->msgType);
        code = type.bindChar(1, id, 3)
                   .bindChar(2, act, 26)
                   .bindChar(3, msgType, 3)
                   .bindChar(4, text(mt->text1, sizeof mt->text1), 3)
                   .bindChar(5, text(mt->text2, sizeof mt->text2), 3)
                   .bindChar(6, text(mt->text3, sizeof mt->text3), 3)
                   .execute();
        if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
        for (int k = 0; k < xvt_slist_count(mt->fieldTags); ++k) {
            std::string tag = std::string(xvt_slist_get_elt(mt->fieldTags, k, nullptr)).substr(0, 3);
            code = field.bindChar(1, id, 3).bindChar(2, act, 26).bindChar(3, msgType, 3).bindChar(4, tag, 3).execute();
            if (code != RDX_SQL_OK) return static_cast<int16_t>(code);
        }
    }
    return RDX_SQL_OK;
}

int16_t SqlDeleteCSID(const COPYSERVICEID* def) {
    bool edited = text(def->activationDate, sizeof def->activationDate) != text(def->storedDate, sizeof def->storedDate) ||
                  text(def->activationTime, sizeof def->activationTime) != text(def->storedTime, sizeof def->storedTime);
    std::string act = edited ? activation(def->storedDate, def->storedTime)
                             : activation(def->activationDate, def->activationTime);
    std::string id = text(def->serviceId, sizeof def->serviceId);
    // The message types and field tags go with their definition, so that no
    // row is left to join a later definition of the same key.
    const char* const statements[] = {
        "DELETE FROM QRXFINCOPYFIELD WHERE ID = ? AND ACTIVATION = ?",
        "DELETE FROM QRXFINCOPYMSGTYPE WHERE ID = ? AND ACTIVATION = ?",
        "DELETE FROM QRXFINCOPYID WHERE ID = ? AND ACTIVATION = ?",
    };
    int32_t code = RDX_SQL_OK;
    for (const char* sql : statements) {
        code = rdx::Statement(sql).bindChar(1, id, 3).bindChar(2, act, 26).execute();
        if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return static_cast<int16_t>(code);
    }
    return static_cast<int16_t>(code);
}

int16_t SqlFillMsgTypesCSID(GkWin listControl, const GkSList* exclude) {
    GkSList* temp = xvt_slist_create();
    if (!temp) return FINCPYDB_NO_LIST;
    auto offer = [&](const std::string& type) {
        if (!excluded(exclude, type)) xvt_slist_add_sorted(temp, type.c_str(), 0, true, true);
    };
    int32_t code = RDX_SQL_OK;
    if (libraryEntries()) {
        for (GXTMTNODE* node = getList(); node; node = node->next)
            if (node->mt[0] >= '1' && node->mt[0] <= '9') offer(rtrim(std::string(node->mt, strnlen(node->mt, 3))));
        freeList();
    } else {
        rdx::Statement cursor("SELECT DISTINCT MSGTYPE FROM QRXFINCOPYMSGTYPE ORDER BY MSGTYPE");
        code = cursor.open();
        if (code != RDX_SQL_OK) {
            xvt_slist_destroy(temp);
            return static_cast<int16_t>(code);
        }
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            std::string type = columnString(cursor, 1, &code);
            if (code != RDX_SQL_OK) break;
            if (!type.empty() && type[0] >= '0' && type[0] <= '9') offer(rtrim(type.substr(0, 3)));
        }
        cursor.close();
    }
    xvt_list_clear(listControl);
    xvt_list_add(listControl, -1, temp);
    xvt_slist_destroy(temp);
    return static_cast<int16_t>(code);
}

int16_t SqlFillCurrencyCSID(GkWin listControl) {
    GkSList* temp = xvt_slist_create();
    if (!temp) return FINCPYDB_NO_LIST;
    rdx::Statement cursor("SELECT CURRCODE FROM QRXCCURR ORDER BY CURRCODE");
    int32_t code = cursor.open();
    if (code == RDX_SQL_OK) {
        while ((code = cursor.fetch()) == RDX_SQL_OK) {
            std::string c = columnString(cursor, 1, &code);
            if (code != RDX_SQL_OK) break;
            xvt_slist_add_at_elt(temp, nullptr, c.c_str(), 0);
        }
        cursor.close();
        xvt_list_add(listControl, -1, temp);
    }
    xvt_slist_destroy(temp);
    return static_cast<int16_t>(code);
}
