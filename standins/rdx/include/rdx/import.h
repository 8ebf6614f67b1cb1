// The utility library's import of a delimited file (DEL) into a table of the
// current connection. The file has no header line; one row per line (LF or
// CR LF); fields separated by ","; character fields in double quotes with ""
// for a quote; numbers unquoted; an empty field is NULL.
#pragma once

#include <cstdint>
#include <string>

namespace rdx {

struct ImportRequest {
    std::string dataFile;
    std::string fileType = "DEL";  // the only type
    std::string action;            // "INSERT INTO <table>" (optionally "ZIBOL2.<table>")
    std::string modifiers;         // none are supported
    std::string messageFile;       // one line per rejected row, and a summary
    int32_t commitCount = 1;       // commit after this many rows (0: at the end)
    int32_t restartCount = 0;      // rows to skip: only 0
    bool commit = true;            // false: no commit; the rows stay in the caller's unit of work
};

struct ImportCounts {
    int64_t read = 0;
    int64_t inserted = 0;
    int64_t rejected = 0;
    int64_t committed = 0;
};

// Imports into the table named by the action, which must be an existing table
// of the database (the name only selects a table of the catalogue). Columns
// are filled in declared order; CHAR(n) values are blank-padded. A row that
// cannot be parsed or inserted is rejected with a message line and the import
// goes on. Returns 0 when no row was rejected, 3107 when some were, or a
// negative code on a fatal error (no connection, unknown table, a file that
// cannot be opened, busy, disk full, ...), after which the rows committed so
// far remain (without commits: the caller's whole unit is rolled back). Sets
// rdx::lastSqlca().
int32_t importFile(const ImportRequest& request, ImportCounts* counts = nullptr);

}  // namespace rdx
