// A table of an instance's database as text, for a test to compare states:
// every row as its columns' texts, each followed by "|", one row a line.
// Header only: the test links rdxapp.
#pragma once

#include <string>

#include "rdx/connection.h"
#include "rdx/statement.h"

namespace zibol::test {

// The rows of table (or of a "table WHERE ..." text) ordered by the first
// column; "no database" when the database does not open.
inline std::string tableRows(const std::string& table, const char* database = "QRXCNTRL") {
    rdx::Connection c;
    if (rdx::Connection::open(database, &c) != 0) return "no database";
    rdx::Statement s(c, "SELECT * FROM " + table + " ORDER BY 1");
    std::string out;
    if (s.open() == 0)
        while (s.fetch() == 0) {
            for (int i = 1; i <= s.columnCount(); ++i) {
                std::string v;
                s.columnText(i, &v);
                out += v + "|";
            }
            out += "\n";
        }
    c.close();
    return out;
}

}  // namespace zibol::test
