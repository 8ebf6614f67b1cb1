// The control database fill: the default alarms, the default ZOV definitions,
// the currencies, the tables imported from the delimited files, the initial user
// and the control tables from the image files, each step emptying its tables
// first so that the fill can run again. The fill is one unit of work: it is
// committed when every step succeeded, and a failed step rolls it all back, so
// that the database is as it was before.
#include <cstdio>
#include <string>

#include "fill.h"
#include "rdx/connection.h"
#include "rdx/import.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace fill {

namespace {

const char* const kDatabase = "QRXCNTRL";

// An automatic-print alarm of a new installation and the queue it watches.
struct DefaultAlarm {
    const char* name;
    int16_t enabled;
    int16_t secondSwitch;
    const char* receiver;
    int16_t programSwitch;
    const char* programField;  // "0": the print does not start by itself
    const char* programDirectory;
    const char* flag;
    const char* eventName;  // "QRXFILE": print to a file
    const char* text64;
    const char* text8;
    const char* text32;
    const char* queue;
};

const DefaultAlarm kDefaultAlarms[] = {
    // The print queues of the sample's names table (purpose group Print).
    {"QRXP0001", 1, 1, "", 0, "0", "", "", "QRXFILE", "", "", "", "PRINT1"},
    {"QRXP0002", 1, 1, "", 0, "0", "", "", "QRXFILE", "", "", "", "PRINT2"},
    {"QRXP0003", 1, 1, "", 0, "0", "", "", "QRXFILE", "", "", "", "SLPRINT2"},
};

// The ZOV definitions row of a new installation.
struct DefaultZov {
    int16_t certTimeout, bkeTimeout, certExpiry, bkeStart;
    const char* keyCertCenter;
    const char* cardMgmtCenter;
    const char* supportCenter;
};
const DefaultZov kDefaultZov = {3, 7, 12, 30, "SWHQBECAACKC", "SWHQBECAACMC", "SWHQUSUSAXXX"};

// The delimited files, imported in this order; the list ends at an empty name.
struct ImportEntry {
    const char* dataFile;
    const char* table;  // target table, also named in the action string
    const char* messageFile;
};
constexpr int kMaxImports = 20;
const ImportEntry kImports[kMaxImports] = {
    {"qrxfkdef.del", "ZIBOL2.QRXFKDEF", "qrxfkdef.log"},
    {"qrxrinfo.del", "ZIBOL2.QRXRINFO", "qrxrinfo.log"},
    {"qrxprggp.del", "ZIBOL2.QRXPRGGP", "qrxprggp.log"},
    {"qrxprg.del", "ZIBOL2.QRXPRG", "qrxprg.log"},
    {"", "", ""},
};

bool deleted(int32_t code) { return code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND; }

// Deletes every row of table (a constant of this file); false after printing
// the failure.
bool deleteAll(const char* table) {
    int32_t code = rdx::Statement(std::string("DELETE FROM ") + table).execute();
    if (deleted(code)) return true;
    std::printf("\nDELETE FROM ZIBOL2.%s failed, sqlcode = %d ", table, code);
    return false;
}

bool fillAlarms() {
    if (!deleteAll("QRXOADT") || !deleteAll("QRXOQEDT")) return false;
    rdx::Statement adt(
        "INSERT INTO QRXOADT (ALARMNAME, ENABLED, SWITCH2, RECEIVER, PRGSWITCH, PRGFIELD, PRGDIR, FLAG, EVENTNAME, "
        "TEXT64, TEXT8, TEXT32) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    rdx::Statement qedt("INSERT INTO QRXOQEDT (ALARMNAME, QUEUENAME) VALUES (?, ?)");
    for (const DefaultAlarm& a : kDefaultAlarms) {
        int32_t code = adt.bindChar(1, a.name, 8)
                           .bindInt16(2, a.enabled)
                           .bindInt16(3, a.secondSwitch)
                           .bindVarchar(4, a.receiver)
                           .bindInt16(5, a.programSwitch)
                           .bindVarchar(6, a.programField)
                           .bindVarchar(7, a.programDirectory)
                           .bindChar(8, a.flag, 1)
                           .bindVarchar(9, a.eventName)
                           .bindVarchar(10, a.text64)
                           .bindVarchar(11, a.text8)
                           .bindVarchar(12, a.text32)
                           .execute();
        if (code != RDX_SQL_OK) {
            std::printf("\nInsert into the control database (table QRXOADT) failed, rc=%d", code);
            return false;
        }
        code = qedt.bindChar(1, a.name, 8).bindChar(2, a.queue, 8).execute();
        if (code != RDX_SQL_OK) {
            std::printf("\nInsert into the control database (table QRXOQEDT) failed, rc=%d", code);
            return false;
        }
    }
    return true;
}

bool fillZovDefinitions() {
    rdx::Statement("DELETE FROM QRXUSEDEF").execute();  // whatever it finds: the insert tells
    rdx::Statement insert(
        "INSERT INTO QRXUSEDEF (CERTTIMEOUT, BKETIMEOUT, CERTEXPIRY, BKESTART, KEYCERTCENTER, CARDMGMTCENTER, "
        "SUPPORTCENTER) VALUES (?, ?, ?, ?, ?, ?, ?)");
    const DefaultZov& z = kDefaultZov;
    int32_t code = insert.bindInt16(1, z.certTimeout)
                       .bindInt16(2, z.bkeTimeout)
                       .bindInt16(3, z.certExpiry)
                       .bindInt16(4, z.bkeStart)
                       .bindChar(5, z.keyCertCenter, 12)
                       .bindChar(6, z.cardMgmtCenter, 12)
                       .bindChar(7, z.supportCenter, 12)
                       .execute();
    if (code != RDX_SQL_OK) {
        std::printf("\nInsert into the control database (table QRXUSEDEF) failed, rc=%d", code);
        return false;
    }
    return true;
}

bool fillCurrencies(const std::string& prefix) {
    if (!deleteAll("QRXCCURR")) return false;
    if (!loadCurrencyFile(prefix)) {
        std::printf("\nInsert into the control database (table QRXCCURR) failed");
        return false;
    }
    return true;
}

void printImportFailure(const ImportEntry& e, const std::string& path, int32_t code, bool withCode) {
    std::printf("\nAn error occured while importing DEL file %s into the control database", e.dataFile);
    if (withCode) {
        const sqlca& ca = rdx::lastSqlca();
        std::printf("\nSQLCODE = %d", code);
        if (ca.sqlstate[0]) std::printf("\nSQLSTATE = %s", ca.sqlstate);
        char text[1024];
        if (rdxFormatMessage(text, sizeof text, &ca, 80) > 0) std::printf("\n%s", text);
    }
    std::printf("\nData file = %s", path.c_str());
}

bool importFiles(const std::string& prefix) {
    for (const ImportEntry& e : kImports) {
        if (!*e.dataFile) break;
        std::string table = std::string(e.table).substr(std::string(e.table).find('.') + 1);
        if (!deleteAll(table.c_str())) return false;
    }
    for (const ImportEntry& e : kImports) {
        if (!*e.dataFile) break;
        std::printf(".");
        std::fflush(stdout);
        std::string path;
        if (!buildPath(prefix, e.dataFile, &path)) {
            printImportFailure(e, prefix + e.dataFile, 0, false);
            return false;
        }
        rdx::ImportRequest request;
        request.dataFile = path;
        request.fileType = "DEL";
        request.action = std::string("INSERT INTO ") + e.table;
        request.messageFile = e.messageFile;
        request.commitCount = 1;
        request.restartCount = 0;
        request.commit = false;
        rdx::ImportCounts counts;
        int32_t code = rdx::importFile(request, &counts);
        if (code == RDX_SQL_OK) continue;
        if (code == RDX_SQL_IMPORT_WARNINGS) {
            // A row of the installation that is not stored is a failed fill; the
            // message file says which rows and why.
            printImportFailure(e, path, code, false);
            std::printf("\n%lld of %lld rows were rejected; they are listed in %s",
                        static_cast<long long>(counts.rejected), static_cast<long long>(counts.read),
                        e.messageFile);
            return false;
        }
        printImportFailure(e, path, code, true);
        return false;
    }
    return true;
}

}  // namespace

bool fillControlDatabase(const std::string& prefix) {
    // Refused before the database is touched: the fill keeps it as it was.
    if (!initialPasswordFits() || !zovStorageKeyKnown()) return false;
    int32_t code = startUsingDatabase(kDatabase);
    if (code != RDX_SQL_OK) {
        std::printf("\n Start Using Database (QRXCNTRL) failed, rc = %d ", code);
        return false;
    }
    // The log database belongs to the installation as well; the log server only writes it.
    code = ensureDatabase("QRXLOGDB");
    if (code != RDX_SQL_OK) std::printf("\n Creating the log database (QRXLOGDB) failed, rc = %d ", code);
    bool ok = fillAlarms() && fillZovDefinitions() && fillCurrencies(prefix) && importFiles(prefix);
    if (ok) {
        code = insertInitialUser();
        if (code != RDX_SQL_OK) {
            std::printf("Error occured by initial user insert; rc=%ld", static_cast<long>(code));
            ok = false;
        }
    }
    if (ok) ok = makeZovKeySettings();
    if (ok) ok = loadAndSaveControlTables(prefix);
    if (ok) {
        code = rdx::current().commit();
        if (code != RDX_SQL_OK) {
            std::printf("\nThe commit of the control database fill failed, sqlcode = %d ", code);
            ok = false;
        }
    }
    if (!ok) {
        rdx::current().rollback();
        std::printf("\nThe control database was left as it was before the fill.");
    }
    stopUsingDatabase(kDatabase);
    return ok;
}

}  // namespace fill
