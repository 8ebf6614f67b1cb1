// The frame of the control-database writer and the rows of each component.
#include "ctlwrite.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "importers.h"
#include "rdx/statement.h"

namespace {

constexpr int32_t kNotFound = 100;

// A text column, or NULL when its keyword was not given.
rdx::Statement& text(rdx::Statement& st, int position, const char* value, size_t width, bool given) {
    return given ? st.bindChar(position, value, width) : st.bindNull(position);
}

rdx::Statement& number(rdx::Statement& st, int position, int16_t value, bool given) {
    return given ? st.bindInt16(position, value) : st.bindNull(position);
}

// The delivery monitoring code of a message header: 3 urgent with notification,
// 1 urgent without, 2 normal with, blank normal without.
const char* monitoring(const SU_HEADER& h) {
    bool urgent = h.priority[0] == 'U', notify = h.notification[0] == 'Y';
    return urgent ? (notify ? "3" : "1") : (notify ? "2" : " ");
}

int32_t insertSwiftUse(const CTL_ENTRY& entry, const char** table) {
    if (entry.kind == SU_HEADER_KIND) {
        *table = "TPZDESTTAB1 ";
        const auto& h = *static_cast<const SU_HEADER*>(entry.record);
        bool both = (h.given & 0x20) && (h.given & 0x40);
        rdx::Statement st(
            "INSERT INTO TPZDESTTAB1 (ROWSTAMP, DEST, DEST2, RDRNICK, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD, "
            "DESTEXT10, DESTEXT3) VALUES (NULL, ?, NULL, NULL, ?, ?, ?, ?, NULL, NULL)");
        text(st, 1, h.destination, 8, h.given & 0x2);
        text(st, 2, h.emittingLT, 12, h.given & 0x10);
        text(st, 3, h.priority, 1, both);
        text(st, 4, monitoring(h), 1, both);
        text(st, 5, h.obsolescence, 3, h.given & 0x80);
        return st.execute();
    }
    if (entry.kind == SU_PROCESS_KIND) {
        *table = "QRXUSEPROCESS ";
        const auto& p = *static_cast<const SU_PROCESS*>(entry.record);
        // The file names no workstation: the row is the background process's.
        return rdx::Statement("INSERT INTO QRXUSEPROCESS (WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD) VALUES (?, ?, ?, ?)")
            .bindChar(1, "", 8)
            .bindChar(2, p.received, 8)
            .bindChar(3, p.naked, 8)
            .bindChar(4, p.commands, 8)
            .execute();
    }
    *table = "QRXUSEDEF ";
    const auto& d = *static_cast<const SU_DEFS*>(entry.record);
    rdx::Statement st(
        "INSERT INTO QRXUSEDEF (CERTTIMEOUT, BKETIMEOUT, CERTEXPIRY, BKESTART, KEYCERTCENTER, CARDMGMTCENTER, "
        "SUPPORTCENTER) VALUES (?, ?, ?, ?, ?, ?, ?)");
    number(st, 1, d.certTimeout, d.given & 0x1);
    number(st, 2, d.bkeTimeout, d.given & 0x2);
    number(st, 3, d.certExpiry, d.given & 0x4);
    number(st, 4, d.bkeStart, d.given & 0x8);
    text(st, 5, d.keyCert, 12, d.given & 0x10);
    text(st, 6, d.cardMgmt, 12, d.given & 0x20);
    text(st, 7, d.support, 12, d.given & 0x40);
    return st.execute();
}

struct Component {
    uint16_t type;
    const char* label;
    const char* group;
    // The deletes, in order.
    const char* const* deletes;
    int (*insert)(const CTL_ENTRY& entry, const char** table);  // 0 or the SQL code
    bool (*writes)(int32_t kind);
};

const char* const kSwiftUseDeletes[] = {
    "TPZDESTTAB1|DELETE FROM TPZDESTTAB1",
    // Only the background process's row: the rows of the workstations are theirs.
    "QRXUSEPROCESS|DELETE FROM QRXUSEPROCESS WHERE WKSTNAME IS NULL OR TRIM(WKSTNAME) = ''",
    "QRXUSEDEF|DELETE FROM QRXUSEDEF",
    nullptr,
};

const Component kComponents[] = {
    {CTL_SWIFT_USE, "SWIFT ZOV Table", "SWIFT_USE", kSwiftUseDeletes,
     [](const CTL_ENTRY& e, const char** table) { return static_cast<int>(insertSwiftUse(e, table)); },
     [](int32_t kind) { return kind >= SU_HEADER_KIND && kind <= SU_DEFS_KIND; }},
};

}  // namespace

int WriteControlTables(uint16_t type, CTL_ENTRY** entries, int bound, int32_t* sqlcode) {
    char label[30] = "";
    const Component* component = nullptr;
    for (const Component& c : kComponents)
        if (c.type == type) component = &c;
    if (component) {
        snprintf(label, sizeof label, "%s", component->label);
        for (const char* const* d = component->deletes; *d; ++d) {
            std::string table(*d, strchr(*d, '|'));
            int32_t code = rdx::Statement(strchr(*d, '|') + 1).execute();
            if (code != 0 && code != kNotFound) {
                message(6422, component->group, table.c_str(), "DELETE", static_cast<int>(code));
                *sqlcode = code;
                return 4;
            }
        }
        int last = type == CTL_ALARMS || type == CTL_AUTOM_PRINT ? bound - 1 : bound;
        for (int i = 0; i <= last; ++i) {
            if (!entries[i] || !entries[i]->record || !component->writes(entries[i]->kind)) continue;
            const char* table = "";
            int code = component->insert(*entries[i], &table);
            if (code != 0) {
                message(6422, component->group, table, "INSERT", code);
                *sqlcode = code;
                return 4;
            }
        }
    }
    if (!ImportTestMode) printf("\n   Tables successfully overwritten for %s  \n", label);
    return 0;
}
