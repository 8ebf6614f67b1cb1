// The frame of the control-database writer and the rows of each component.
#include "ctlwrite.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alarmdb/alarmdb.h"
#include "hlnkcomn/hldefs.h"
#include "importers.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// Replaces the rows of one customization component in the control database. WriteControlTables
// chooses the way by type: alarms and automatic print have functions of their own, which go on to
// the next entry after a failing one, while the types in kComponents run their list of deletes and
// then one insert per entry, stopping at the first failure. The insert functions set *table before
// they write to it, so that the caller can name the table in its message. Nothing here commits or
// rolls back: after a failure the rows already deleted or inserted are left to the unit of work of
// the caller.
constexpr int32_t kNotFound = 100;

// A text column, or NULL when its keyword was not given.
rdx::Statement& text(rdx::Statement& st, int position, const char* value, size_t width, bool given) {
    return given ? st.bindChar(position, value, width) : st.bindNull(position);
}

// The int16 counterpart of text. A 0 that stands in the file is stored as 0 and a missing keyword
// as NULL, which the value alone could not tell apart, as the field is 0 in both cases.
rdx::Statement& number(rdx::Statement& st, int position, int16_t value, bool given) {
    return given ? st.bindInt16(position, value) : st.bindNull(position);
}

// The delivery monitoring code of a message header: 3 urgent with notification,
// 1 urgent without, 2 normal with, blank normal without.
const char* monitoring(const SU_HEADER& h) {
    // The fields hold a letter and a blank, so the first character decides. Priority "U " with
    // notification "N " gives "1"; whatever is not 'U' counts as normal and whatever is not 'Y' as
    // no notification.
    bool urgent = h.priority[0] == 'U', notify = h.notification[0] == 'Y';
    return urgent ? (notify ? "3" : "1") : (notify ? "2" : " ");
}

// Writes one row to the table that belongs to the entry's kind and returns the code of the insert.
// A kind that is neither header nor process is taken for SU_DEFS and the record is cast unchecked,
// so the kind has to pass the writes test of the component first.
int32_t insertSwiftUse(const CTL_ENTRY& entry, const char** table) {
    if (entry.kind == SU_HEADER_KIND) {
        *table = "TPZDESTTAB1 ";
        const auto& h = *static_cast<const SU_HEADER*>(entry.record);
        // The monitoring code is made from priority and notification together. With one of the two
        // missing, both columns are left NULL, so that no code is stored for half a pair.
        bool both = (h.given & 0x20) && (h.given & 0x40);
        rdx::Statement st(
            "INSERT INTO TPZDESTTAB1 (ROWSTAMP, DEST, DEST2, RDRNICK, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD, "
            "DESTEXT10, DESTEXT3) VALUES (NULL, ?, NULL, NULL, ?, ?, ?, ?, NULL, NULL)");
        // Positions count the question marks, not the columns: the literal NULLs of ROWSTAMP,
        // DEST2 and RDRNICK take none, so EMITLT, the fifth column, is position 2.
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

// Writes one host link entry: one row for a local or partner node, and for an ASP that starts by
// itself also its alarm and the alarm's queues. Returns 0, -1 when a key keyword is missing, a
// positive code when the alarm was refused outside SQL, else the SQL code. *alarms is the running
// alarm number and has to be the same counter for the whole run.
int32_t insertZibolLink(const CTL_ENTRY& entry, const char** table, int* alarms) {
    if (entry.kind == ML_LOCAL_KIND) {
        *table = "QRXMLL";
        const auto& l = *static_cast<const ML_LOCAL*>(entry.record);
        if (!(l.given & 0x1)) return -1;
        // The host link's own insert, which gives a new node its intervals.
        s_localdef def{};
        snprintf(def.nodeName, sizeof def.nodeName, "%s", l.node);
        def.tpiTraceLevel = l.snaTrace;
        def.tciTraceLevel = l.tcpTrace;
        return PutLocalDef(&def);
    }
    if (entry.kind == ML_PARTNER_KIND) {
        *table = "QRXMLISC";
        const auto& p = *static_cast<const ML_PARTNER*>(entry.record);
        if (!(p.given & 0x1)) return -1;
        // No password comes with the file: the slot stays empty.
        const unsigned char none[8] = {};
        // CSISTATE is a literal 0, so PWMETHOD is the seventh column but position 6. Method and
        // port are never NULL: without their keywords, method 1 (basic) and port 0 are bound.
        return rdx::Statement(
                   "INSERT INTO QRXMLISC (NODENAME, SYMDEST, GATEWAY, CSIUSER, CSIPASSWORD, CSISTATE, PWMETHOD, HOSTNAME, "
                   "MSGPORT, TPNAME) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?, ?)")
            .bindChar(1, p.node, 8)
            .bindVarchar(2, p.symDest)
            .bindVarchar(3, p.gateway)
            .bindVarchar(4, p.userId)
            .bindBlob(5, none, sizeof none)
            .bindInt16(6, (p.given & 0x40) ? p.method : 1)
            .bindVarchar(7, p.host)
            .bindInt32(8, (p.given & 0x100) ? p.port : 0)
            .bindVarchar(9, p.tpName)
            .execute();
    }
    *table = "QRXMLASP";
    const auto& a = *static_cast<const ML_ASP*>(entry.record);
    // An ASP row needs its own name (0x1) and the name of its partner node (0x20). The other
    // fields may be missing and then keep the zeros of the cleared record.
    if (!(a.given & 0x1) || !(a.given & 0x20)) return -1;
    ACT_ASP_ENTRY asp{};
    snprintf(asp.localAsp, sizeof asp.localAsp, "%s", a.localAsp);
    snprintf(asp.freeFormName, sizeof asp.freeFormName, "%s", a.description);
    snprintf(asp.localMtp, sizeof asp.localMtp, "%s", a.localMtp);
    snprintf(asp.partnerAsp, sizeof asp.partnerAsp, "%s", a.partnerAsp);
    snprintf(asp.partnerMtp, sizeof asp.partnerMtp, "%s", a.partnerMtp);
    snprintf(asp.partnerNode, sizeof asp.partnerNode, "%s", a.partnerNode);
    // The index is the priority, 0 urgent, 1 normal and 2 low, and has to stay the same in both
    // structures.
    for (int q = 0; q < 3; ++q) snprintf(asp.sendQueue[q], sizeof asp.sendQueue[q], "%s", a.sendQueue[q]);
    snprintf(asp.ackWaitQueue, sizeof asp.ackWaitQueue, "%s", a.ackWait);
    snprintf(asp.receiveQueue, sizeof asp.receiveQueue, "%s", a.receive);
    snprintf(asp.applExit, sizeof asp.applExit, "%s", a.applExit);
    snprintf(asp.securityExit, sizeof asp.securityExit, "%s", a.secExit);
    snprintf(asp.keyModifier, sizeof asp.keyModifier, "%s", a.keyMod);
    asp.prefConnection = a.prefConnection;
    asp.userExitFlag1 = a.uxFlag1;
    asp.userExitFlag2 = a.uxFlag2;
    asp.transferFormat = a.format1;
    asp.textEncoding = a.format2;
    asp.encrypt = a.encrypt;
    asp.autoStart = a.autostart;
    asp.disabled = a.recvDisabled;
    // Authentication is on unless the file turns it off, so a missing keyword gives 1 and not the
    // 0 of the cleared record. CheckZLinkTable relies on this when it lets encryption pass without
    // the keyword.
    asp.authenticate = (a.given & 0x800000) ? a.authenticate : 1;
    asp.traceLevel = a.traceLevel;
    asp.auditFlag = asp.auditCopy = a.audit;
    // Only an ASP that starts by itself has an alarm, named from 0001 in file order.
    if (a.autostart == 1) snprintf(asp.alarmName, sizeof asp.alarmName, "%s%4.4u", "OZWS", static_cast<unsigned>(++*alarms) % 10000u);
    // The ASP goes in with its alarm's name already set. The first ASP with autostart gets
    // "OZWS0001" and the twelfth "OZWS0012"; ASPs without autostart use up no number. The four
    // digits fit the pattern 'OZWS____' of the deletes, so the next import finds these alarms
    // again.
    int32_t code = AddASPDef(&asp);
    if (code != 0 || a.autostart != 1) return code;
    adt alarm{};
    snprintf(alarm.alarmName, sizeof alarm.alarmName, "%s", asp.alarmName);
    alarm.enabled = 1;
    alarm.secondSwitch = 1;
    alarm.programSwitch = 1;
    snprintf(alarm.programField, sizeof alarm.programField, "hlalarm");
    *table = "QRXOADT";
    code = SqlWriteADT(&alarm);
    // A positive code is no SQL error, so it gets its own message here. WriteControlTables then
    // ends the run without a second message.
    if (code > 0) {
        message(6425, "ZIBOL_Link", " QRXDGetName", static_cast<int>(code));
        return code;
    }
    if (code != 0) return code;
    *table = "QRXOQEDT";
    // One row ties the alarm to each send queue in use. An ASP with an urgent and a low queue but
    // no normal one gets two rows, both under the same alarm name.
    for (int q = 0; q < 3; ++q) {
        if (!a.sendQueue[q][0]) continue;
        code = SqlWriteQEDT(alarm.alarmName, a.sendQueue[q]);
        if (code != 0) return code;
    }
    return 0;
}

// How one component is replaced: what to delete, how to insert an entry and which kinds of entry
// it takes. The label appears in the success text, the group in the error messages.
struct Component {
    uint16_t type;
    const char* label;
    const char* group;
    // The deletes, in order.
    const char* const* deletes;
    int (*insert)(const CTL_ENTRY& entry, const char** table, int* alarms);  // 0 or the SQL code
    // Tells whether a kind belongs to the component. It guards the casts in insert, and it is
    // needed because the kind numbers of different components overlap: 1 is both a ZOV header and
    // a local node.
    bool (*writes)(int32_t kind);
};

// Each string is a table name for the messages, a '|' and the statement to run. WriteControlTables
// cuts at the first '|' and stops at the nullptr, so both have to be kept when a line is added.
const char* const kSwiftUseDeletes[] = {
    "TPZDESTTAB1|DELETE FROM TPZDESTTAB1",
    // Only the background process's row: the rows of the workstations are theirs.
    "QRXUSEPROCESS|DELETE FROM QRXUSEPROCESS WHERE WKSTNAME IS NULL OR TRIM(WKSTNAME) = ''",
    "QRXUSEDEF|DELETE FROM QRXUSEDEF",
    nullptr,
};

// Every table that insertZibolLink fills has a delete here. A table added there needs a line here
// too, or the rows of the previous import would stay beside the new ones.
const char* const kZibolLinkDeletes[] = {
    "QRXMLL|DELETE FROM QRXMLL",
    "QRXMLISC|DELETE FROM QRXMLISC",
    "QRXMLASP|DELETE FROM QRXMLASP",
    // The host link's alarms, those of the customizer included; other alarms stay.
    "QRXOADT|DELETE FROM QRXOADT WHERE ALARMNAME LIKE 'OZWS____'",
    "QRXOQEDT|DELETE FROM QRXOQEDT WHERE ALARMNAME LIKE 'OZWS____'",
    nullptr,
};

const Component kComponents[] = {
    {CTL_ZIBOL_LINK, "ZIBOL Link Table", "ZIBOL_Link", kZibolLinkDeletes,
     [](const CTL_ENTRY& e, const char** table, int* alarms) { return static_cast<int>(insertZibolLink(e, table, alarms)); },
     [](int32_t kind) { return kind >= ML_LOCAL_KIND && kind <= ML_ASP_KIND; }},
    {CTL_SWIFT_USE, "SWIFT ZOV Table", "SWIFT_USE", kSwiftUseDeletes,
     [](const CTL_ENTRY& e, const char** table, int*) { return static_cast<int>(insertSwiftUse(e, table)); },
     [](int32_t kind) { return kind >= SU_HEADER_KIND && kind <= SU_DEFS_KIND; }},
};

// The print alarm of each checked print queue gets the entry's printer and
// autostart text; no row is deleted. A failing entry does not stop the others.
bool writeAutomPrint(CTL_ENTRY** entries, int count, int32_t* sqlcode) {
    const char* group = "Automatic_Print";
    bool ok = true;
    // Notes a failure and lets the loop go on. *sqlcode is replaced only by a lower code, so of
    // -204 and -911 the latter is kept, while a positive code does not displace 0. The result of
    // the function, not *sqlcode, therefore tells whether something failed.
    auto fail = [&](int32_t code) {
        if (code < *sqlcode) *sqlcode = code;
        ok = false;
    };
    for (int i = 0; i < count; ++i) {
        if (!entries[i]) continue;
        const auto& e = *static_cast<const QueueEventEntry*>(entries[i]->record);
        // Entries without a queue have no alarm to look up, and entries marked QE_FAILED are
        // passed over without a message or an effect on the result.
        if (!(e.flags & QE_QUEUE) || (e.flags & QE_FAILED)) continue;
        // A queue can stand under more than one alarm; the order makes the alarm with the lowest
        // name the one that is updated, in each run alike.
        rdx::Statement event("SELECT ALARMNAME FROM QRXOQEDT WHERE QUEUENAME = ? ORDER BY ALARMNAME");
        int32_t code = event.bindChar(1, e.queue, 8).selectRow();
        std::string alarm;
        if (code == 0) code = event.columnText(1, &alarm);
        if (code != 0) {
            message(6422, group, "QRXOQEDT ", "SELECT", static_cast<int>(code));
            message(6502, group, e.queue, "PrintQueue");
            fail(code);
            continue;
        }
        rdx::Statement row(
            "SELECT ENABLED, SWITCH2, RECEIVER, PRGSWITCH, PRGFIELD, PRGDIR, FLAG, EVENTNAME, TEXT64, TEXT8, TEXT32 "
            "FROM QRXOADT WHERE ALARMNAME = ?");
        code = row.bindChar(1, alarm, 8).selectRow();
        if (code != 0) {
            message(6422, group, "QRXOADT", "SELECT", static_cast<int>(code));
            message(6502, group, e.queue, "PrintQueue");
            fail(code);
            continue;
        }
        // The row is read into a full alarm definition before the update, so that the values the
        // entry does not name are carried over. PRGFIELD (5) and EVENTNAME (8) are selected but
        // not fetched, as the entry's autostart text and printer take their place.
        adt def{};
        std::string text;
        while (!alarm.empty() && alarm.back() == ' ') alarm.pop_back();
        snprintf(def.alarmName, sizeof def.alarmName, "%s", alarm.c_str());
        row.column(1, &def.enabled);
        row.column(2, &def.secondSwitch);
        row.columnText(3, def.receiver, sizeof def.receiver);
        row.column(4, &def.programSwitch);
        row.columnText(6, def.programDir, sizeof def.programDir);
        row.columnText(7, &text);
        // The flag is a single character in the definition, and an empty column becomes a zero
        // byte.
        def.flag = text.empty() ? '\0' : text[0];
        row.columnText(9, def.furtherText, sizeof def.furtherText);
        row.columnText(10, def.furtherShortText, sizeof def.furtherShortText);
        row.columnText(11, def.furtherLongText, sizeof def.furtherLongText);
        // The field keeps "1" or "0" and the blanks it has room for.
        snprintf(def.programField, sizeof def.programField, "%.*s", static_cast<int>(sizeof def.programField - 1), e.autostart);
        snprintf(def.eventName, sizeof def.eventName, "%s", e.printer);
        // The update makes sure of the alarm's event semaphore as well.
        code = SqlUpdateADT(&def);
        if (code < 0) {
            message(6422, group, "QRXOADT", "UPDATE", static_cast<int>(code));
            fail(code);
        } else if (code > 0) {
            message(6425, group, " QRXDGetName", static_cast<int>(code));
            fail(0);
        }
    }
    return ok;
}

// The user alarms: every alarm whose name has none of the prefixes the system
// names its own alarms with, as the import refuses them from a user.
const char kUserAlarms[] =
    " WHERE SUBSTR(ALARMNAME, 1, 3) NOT IN ('OZW', 'QRX', 'HJQ', 'TPZ', 'ozw', 'qrx', 'hjq', 'tpz')";

bool writeAlarms(CTL_ENTRY** entries, int count, int32_t* sqlcode) {
    const char* group = "Alarms";
    bool ok = true;
    auto fail = [&](int32_t code) {
        if (code < *sqlcode) *sqlcode = code;
        ok = false;
    };
    // Both tables are tried even when the first delete fails, so that each failure gets its
    // message. Code 100 means that there were no user alarms and is no failure.
    for (const char* table : {"QRXOQEDT", "QRXOADT"}) {
        int32_t code = rdx::Statement(std::string("DELETE FROM ") + table + kUserAlarms).execute();
        if (code != 0 && code != kNotFound) {
            message(6422, group, table, "DELETE", static_cast<int>(code));
            fail(code);
        }
    }
    // Without a complete delete nothing is inserted, as new rows would mix with old ones.
    if (!ok) return false;
    for (int i = 0; i < count; ++i) {
        if (!entries[i]) continue;
        const auto& e = *static_cast<const QueueEventEntry*>(entries[i]->record);
        if (!(e.flags & QE_QUEUE)) continue;
        adt def{};
        snprintf(def.alarmName, sizeof def.alarmName, "%s", e.alarm);
        def.enabled = 1;
        snprintf(def.eventName, sizeof def.eventName, "%s", e.alarm);
        // A duplicate alarm is no failure and still gets its queue row below. Two entries with
        // alarm A for the queues Q1 and Q2 leave one row in QRXOADT and two in QRXOQEDT.
        int32_t code = SqlWriteADT(&def);
        // -803: an earlier group named the alarm for another queue.
        if (code < 0 && code != RDX_SQL_DUPLICATE_KEY) {
            message(6422, group, "QRXOADT", "INSERT", static_cast<int>(code));
            fail(code);
            continue;
        }
        // The entry counts as failed, but its queue row is still written. fail(0) makes the result
        // false without putting a made-up SQL code into *sqlcode.
        if (code > 0) {
            message(6425, group, " QRXDGetName", static_cast<int>(code));
            fail(0);
        }
        code = SqlWriteQEDT(e.alarm, e.queue);
        if (code != 0) {
            message(6422, group, "QRXOQEDT", "INSERT", static_cast<int>(code));
            fail(code);
        }
    }
    return ok;
}

}  // namespace

int WriteControlTables(uint16_t type, CTL_ENTRY** entries, int bound, int32_t* sqlcode) {
    char label[30] = "";
    const Component* component = nullptr;
    for (const Component& c : kComponents)
        if (c.type == type) component = &c;
    if (type == CTL_AUTOM_PRINT || type == CTL_ALARMS) {
        snprintf(label, sizeof label, "%s", type == CTL_ALARMS ? "Alarm Maintenance" : "Automatic Print Table");
        bool written = type == CTL_ALARMS ? writeAlarms(entries, bound, sqlcode) : writeAutomPrint(entries, bound, sqlcode);
        if (!written) return 4;
    } else if (component) {
        snprintf(label, sizeof label, "%s", component->label);
        for (const char* const* d = component->deletes; *d; ++d) {
            // "QRXMLL|DELETE FROM QRXMLL" gives the table name "QRXMLL" for the message and, from
            // the character after the '|', the statement.
            std::string table(*d, strchr(*d, '|'));
            int32_t code = rdx::Statement(strchr(*d, '|') + 1).execute();
            // An empty table answers a delete with 100, which is normal for a first import.
            if (code != 0 && code != kNotFound) {
                message(6422, component->group, table.c_str(), "DELETE", static_cast<int>(code));
                *sqlcode = code;
                return 4;
            }
        }
        int last = type == CTL_ALARMS || type == CTL_AUTOM_PRINT ? bound - 1 : bound;
        // Starts at 0 in every call: the old OZWS alarms have just been deleted, so their numbers
        // are free again.
        int alarms = 0;
        // The bound is the last index here, not the count: three entries come with bound 2.
        // writeAlarms and writeAutomPrint above stop before the bound instead.
        for (int i = 0; i <= last; ++i) {
            if (!entries[i] || !entries[i]->record || !component->writes(entries[i]->kind)) continue;
            const char* table = "";
            int code = component->insert(*entries[i], &table, &alarms);
            if (code == -1) {
                // An entry without its key: the checks let none through.
                message(6423, component->group, std::to_string(i + 1).c_str(), table);
                *sqlcode = code;
                return 4;
            }
            if (code > 0) {
                // The daemon refused the alarm's semaphore; reported where it happened.
                *sqlcode = code;
                return 4;
            }
            if (code != 0) {
                message(6422, component->group, table, "INSERT", code);
                *sqlcode = code;
                return 4;
            }
        }
    }
    // The text is handed over and not printed here, because the rows are not committed yet. The
    // main program calls ImportPrintTablesWritten only after its commit has succeeded.
    ImportTablesWritten(std::string("\n   Tables successfully overwritten for ") + label + "  \n");
    return 0;
}
