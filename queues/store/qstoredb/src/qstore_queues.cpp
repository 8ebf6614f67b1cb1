// The queues that hold messages (see qqueues.h).
//
// The query opens a connection of its own to QRXQMSGC rather than connecting
// the process by alias: a caller connected to the message database already
// (the host link library, a request processor) would otherwise get that
// connection back and lose it at the disconnect.
#include "qstoredb/qqueues.h"

#include <cstring>
#include <new>

#include "loglibry/loglibry.h"
#include "qstore_base.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"

namespace {

constexpr int32_t kNoMemory = 8;
constexpr int32_t kHelperFailed = 8;
constexpr char kDatabase[] = "QRXQMSGC";
// The catalogue message of a failed connect.
constexpr int kMsgConnectFailed = 4070;

// The caller's current connection, kept across the query and made current
// again after it.
class KeptConnection {
public:
    KeptConnection() {
        if (rdx::current()) SqlGetConnection(alias_);
    }
    ~KeptConnection() {
        if (alias_[0] == '\0') return;
        char now[rdx::kMaxAliasLength + 1] = {};
        if (!rdx::current() || SqlGetConnection(now) != 0 || std::strcmp(now, alias_) != 0)
            SqlSetConnection(alias_);
    }

private:
    char alias_[rdx::kMaxAliasLength + 1] = {};
};

}  // namespace

int32_t QMGTQueryMessageInQueue(_QINFO** list) {
    KeptConnection kept;
    rdx::Connection db;
    if (int32_t code = rdx::Connection::open(kDatabase, &db); code != RDX_SQL_OK) {
        // Logged as the connection helper logs a failed connect.
        QRXLog("     ", kHelperFailed, code, nullptr, kMsgConnectFailed, QRX_LOG_DIAG, 1, "SQLCONCT", "sql", "CONNECT",
               __FILE__, __LINE__, nullptr, kDatabase, static_cast<int>(code));
        return kHelperFailed;
    }

    _QINFO** tail = list;
    while (*tail) tail = &(*tail)->next;
    int32_t result = 0;
    rdx::Statement st(db, "SELECT DISTINCT MSGQUEUE FROM QRXQTAB1");
    int32_t code = st.open();
    if (code != RDX_SQL_OK) {
        result = code;
    } else {
        for (;;) {
            code = st.fetch();
            if (code == RDX_SQL_NOT_FOUND) break;
            if (code != RDX_SQL_OK) {
                result = code;
                break;
            }
            auto* node = new (std::nothrow) _QINFO{};
            if (!node) {
                result = kNoMemory;
                break;
            }
            qstore::columnField(st, 1, node->queue);
            *tail = node;
            tail = &node->next;
        }
        st.close();
    }
    db.rollback();
    if (int32_t closed = db.close(); closed != RDX_SQL_OK && result == 0) result = kHelperFailed;
    return result;
}

int32_t QMGTCheckMessageInQueue(const _QINFO* list, const char* name, int16_t* out) {
    *out = 1;
    for (const _QINFO* node = list; node; node = node->next)
        if (name && std::strcmp(node->queue, name) == 0) *out = 0;
    return 0;
}

int32_t QMGTFreeQueueInfoList(_QINFO* list) {
    while (list) {
        _QINFO* next = list->next;
        delete list;
        list = next;
    }
    return 0;
}
