// What the benchmarks check in the message database after a run.
#pragma once

#include <cstdint>
#include <string>

#include "benchproc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"

namespace benchproc {

// Stops the run when rows of queue are left in the message table.
inline void checkQueueEmpty(const std::string& queue, const std::string& path) {
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) die("cannot connect to the database");
    rdx::Statement st(c, "SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    st.bindVarchar(1, queue);
    int64_t n = -1;
    if (st.selectRow() != 0 || st.column(1, &n) != 0) die("cannot count the rows");
    c.close();
    if (n != 0) die(path + ": " + std::to_string(n) + " rows left in the queue");
}

}  // namespace benchproc
