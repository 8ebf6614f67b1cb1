// A queue of a test's own in the control database that the installation fill
// wrote: its names record among the sample's, in name order, and the names
// count of the directory that the table load reads. It gets no routing set, so
// the router refuses to route from it (the sample routes every queue it has).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "smiset.h"

namespace ctltest {

// Runs in the instance's environment before the tables are loaded (a running
// instance's afterFill): empty, or what failed.
inline std::string addQueueWithoutRouting(const char* name, const char* purpose, uint16_t groupIndex) {
    rdx::Connection db;
    if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
    std::vector<std::string> records;
    {
        rdx::Statement read(db, "SELECT RECORD FROM NAMES ORDER BY ROWNO");
        if (read.open() != 0) return "names not read";
        for (std::string record; read.fetch() == 0; records.push_back(record)) read.columnBlob(1, &record);
    }
    const BTNameRec added = smiset::queueName(name, purpose, groupIndex);
    records.emplace_back(reinterpret_cast<const char*>(&added), sizeof added);
    std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        const std::size_t at = offsetof(BTNameRec, name);
        return std::strncmp(a.data() + at, b.data() + at, sizeof added.name) < 0;
    });
    BTDirectory directory{};
    {
        rdx::Statement read(db, "SELECT RECORD FROM TABCON WHERE ROWNO = 1");
        std::string bytes;
        if (read.selectRow() != 0 || read.columnBlob(1, &bytes) != 0 || bytes.size() != sizeof directory)
            return "no directory record";
        std::memcpy(&directory, bytes.data(), sizeof directory);
    }
    directory.count[TID_NAMES] = static_cast<uint16_t>(records.size());
    if (db.beginWrite() != 0) return "no write unit";
    if (rdx::Statement(db, "DELETE FROM NAMES").execute() != 0) return "names not deleted";
    rdx::Statement insert(db, "INSERT INTO NAMES (ROWNO, RECORD) VALUES (?, ?)");
    for (std::size_t row = 0; row < records.size(); ++row)
        if (insert.bindInt32(1, static_cast<int32_t>(row + 1)).bindBlob(2, records[row]).execute() != 0)
            return "names not written";
    if (rdx::Statement(db, "UPDATE TABCON SET RECORD = ? WHERE ROWNO = 1").bindBlob(1, &directory, sizeof directory)
            .execute() != 0)
        return "directory not written";
    if (db.commit() != 0) return "names not committed";
    db.close();
    return "";
}

}  // namespace ctltest
