// The connection of the ZOV tables library and what all families share: the
// cursor registry that term_use_sql clears and the commit rules of changes.
#include <vector>

#include "family.h"
#include "keyrec/keyrec.h"
#include "rdx/connection.h"
#include "usetabls/usetabls.h"

namespace usetabls {

namespace {

// Function-local, so that cursors of any family may register during static
// initialisation in whatever order the sources come.
std::vector<CursorBase*>& registry() {
    static std::vector<CursorBase*> cursors;
    return cursors;
}

}  // namespace

CursorBase::CursorBase() { registry().push_back(this); }

void CursorBase::dropAll() {
    for (CursorBase* c : registry()) c->drop();
}

int32_t endChange(int32_t code, CommitRule rule) {
    rdx::Connection connection = rdx::current();
    if (code == RDX_SQL_OK) {
        int32_t committed = connection.commit();
        return rule == CommitRule::CommitOrRollback ? committed : RDX_SQL_OK;
    }
    if (rule != CommitRule::CommitDropResult) connection.rollback();
    return code;
}

}  // namespace usetabls

long init_use_sql(void) {
    int32_t code = rdx::connect("QRXCNTRL");
    // Connected by another library of the process: its connection serves.
    if (code == RDX_SQL_ALREADY_CONNECTED) return RDX_SQL_OK;
    return code;
}

long term_use_sql(void) {
    usetabls::CursorBase::dropAll();
    return rdx::connectReset();
}

void strip_ending_blanks(char* field, short size) { keyrec::stripEndingBlanks(field, size); }
