// The statement module of the main menu (see qrxcjsql.h). Groups come in the
// order of their ids, the programs of a group in the order of their titles and
// names; texts longer than the host fields are cut as a fetch into a shorter
// field cuts them.
#include "qrxcjsql.h"

#include <cstdio>
#include <memory>
#include <string>

#include "fnctrace/fnctrace.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace {

// One slot for each of the two cursors; a null pointer means that the cursor is not open, which
// the fetch and close calls test.
std::unique_ptr<rdx::Statement> groups, programs;

// The width counts characters without the closing zero, so target needs width + 1 bytes.
void copyCut(const std::string& value, char* target, size_t width) {
    std::snprintf(target, width + 1, "%s", value.c_str());
}

// A statement still held in the slot is replaced. When the open fails the slot is emptied again,
// so that a later fetch answers RDX_SQL_CURSOR_NOT_OPEN instead of using a statement that did not
// open.
long openCursor(std::unique_ptr<rdx::Statement>& cursor, const char* sql, const int32_t* key) {
    cursor = std::make_unique<rdx::Statement>(sql);
    if (key != nullptr) cursor->bindInt32(1, *key);
    long code = cursor->open();
    if (code != RDX_SQL_OK) cursor.reset();
    return code;
}

// Closing a cursor that is not open counts as success. The slot is emptied whatever the close
// returns.
long closeCursor(std::unique_ptr<rdx::Statement>& cursor) {
    if (!cursor) return RDX_SQL_OK;
    long code = cursor->close();
    cursor.reset();
    return code;
}

}  // namespace

long start_using_db(const char* database) {
    QRXFuncTrace trace("", "start_using_db", __FILE__, __LINE__);
    int32_t code = rdx::connect(database != nullptr ? database : "");
    // An existing connection is as good as a new one to the caller, so this code becomes success.
    if (code == RDX_SQL_ALREADY_CONNECTED) return RDX_SQL_OK;
    if (code == RDX_SQL_RESTART_NEEDED) return rdx::restartDatabase(database);
    return code;
}

long stop_using_db() {
    QRXFuncTrace trace("", "stop_using_db", __FILE__, __LINE__);
    // Both cursors are closed while the connection still stands. Their codes are dropped; the
    // caller gets the code of the reset.
    closeCursor(programs);
    closeCursor(groups);
    return rdx::connectReset();
}

long OpenGroupCursor() {
    return openCursor(groups, "SELECT GROUPID, GROUPNAME FROM QRXPRGGP ORDER BY GROUPID", nullptr);
}

long FetchGroupCursor(int32_t* groupId, char* groupName) {
    if (!groups) return RDX_SQL_CURSOR_NOT_OPEN;
    long code = groups->fetch();
    if (code != RDX_SQL_OK) return code;
    std::string name;
    code = groups->column(1, groupId);
    if (code == RDX_SQL_OK) code = groups->columnText(2, &name);
    if (code == RDX_SQL_OK) copyCut(name, groupName, 24);
    return code;
}

long CloseGroupCursor() { return closeCursor(groups); }

long OpenProgramCursor(int32_t groupId) {
    return openCursor(programs,
                      "SELECT TITLE, PRGNAME, COMPID FROM QRXPRG WHERE GROUPID = ? ORDER BY TITLE, PRGNAME", &groupId);
}

long FetchProgramCursor(char* title, char* program, int32_t* componentId) {
    if (!programs) return RDX_SQL_CURSOR_NOT_OPEN;
    long code = programs->fetch();
    if (code != RDX_SQL_OK) return code;
    std::string t, p;
    code = programs->columnText(1, &t);
    if (code == RDX_SQL_OK) code = programs->columnText(2, &p);
    if (code == RDX_SQL_OK) code = programs->column(3, componentId);
    // The two texts reach the caller only when all three columns were read; the component id is
    // written directly by its own column call.
    if (code == RDX_SQL_OK) {
        copyCut(t, title, 39);
        copyCut(p, program, 24);
    }
    return code;
}

long CloseProgramCursor() { return closeCursor(programs); }
