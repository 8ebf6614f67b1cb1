// The message database fill: the counter table of the queue store gets its one
// initial row. Unlike the control database fill it is one unit of work: a
// failed insert rolls the delete back, so the old counter stays.
#include <cstdio>

#include "fill.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace fill {

namespace {
const char* const kDatabase = "QRXQMSGC";
// The counter holds the last message reference number handed out.
constexpr int32_t kInitialCounter = 0;
}  // namespace

bool fillMessageDatabase() {
    int32_t code = startUsingDatabase(kDatabase);
    if (code != RDX_SQL_OK) {
        std::printf("\n Start Using Database (QRXQMSGC) failed, rc=%d", code);
        return false;
    }
    code = rdx::Statement("DELETE FROM QRXQTAB4").execute();
    if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) {
        std::printf("\nDELETE FROM ZIBOL2.QRXQTAB4 failed, sqlcode = %d ", code);
        rdx::rollbackWork();
        stopUsingDatabase(kDatabase);
        return false;
    }
    rdx::Statement insert("INSERT INTO QRXQTAB4 (MRN_COUNTER) VALUES (?)");
    code = insert.bindInt32(1, kInitialCounter).execute();
    if (code != RDX_SQL_OK) {
        std::printf("\nInsert into the message database (table QRXQTAB4) failed, rc = %d", code);
        rdx::rollbackWork();
        stopUsingDatabase(kDatabase);
        return false;
    }
    code = rdx::commitWork();
    if (code == RDX_SQL_OK) code = stopUsingDatabase(kDatabase);
    if (code != RDX_SQL_OK) {
        std::printf("\nStop Using Database (QRXQMSGC) failed, rc=%d", code);
        stopUsingDatabase(kDatabase);
        return false;
    }
    return true;
}

}  // namespace fill
