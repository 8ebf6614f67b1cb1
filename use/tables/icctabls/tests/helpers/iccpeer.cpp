// A second process on the chip card tables for the tests: reads lines
// "TAG write TABLE" from standard input and answers "TAG=CODE" per line, the
// SQL code of a write to the table that does not wait for a lock another
// connection holds (-911 then).
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "rdx/connection.h"
#include "rdx/statement.h"

int main() {
    const std::map<std::string, std::string> writes = {
        {"QRXICCSET", "UPDATE QRXICCSET SET ORDERNO = ORDERNO"},
        {"QRXICCCARD", "UPDATE QRXICCCARD SET DEST = DEST"},
        {"QRXICCLTACC", "UPDATE QRXICCLTACC SET DEST = DEST"},
    };
    rdx::Connection connection;
    int32_t opened = rdx::Connection::open("QRXCNTRL", &connection);
    if (opened == 0) connection.setBusyTimeout(0);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string tag, command, table;
        in >> tag >> command >> table;
        if (command == "quit") break;
        long rc = opened;
        auto sql = writes.find(table);
        if (opened == 0 && command == "write" && sql != writes.end()) {
            rdx::Statement st(connection, sql->second);
            rc = st.execute();
            if (rc == 0 || rc == 100) {
                long committed = connection.commit();
                if (committed != 0) rc = committed;
            } else {
                connection.rollback();
            }
        }
        std::printf("%s=%ld\n", tag.c_str(), rc);
        std::fflush(stdout);
    }
    connection.close();
    return 0;
}
