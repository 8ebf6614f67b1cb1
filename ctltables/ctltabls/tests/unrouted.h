// Queues without routing rules in the control database that the installation
// fill wrote, for tests of what a router refusal does (the sample routes every
// queue it has): a queue of a test's own, or a sample queue whose routing set
// a test takes away. Both run in the instance's environment before the tables
// are loaded (a running instance's afterFill): empty, or what failed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "../../smigen/smiset.h"

namespace ctltest {

// The queue's names record among the sample's, in name order, and the names
// count of the directory that the table load reads; no routing set.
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

// Takes the routing set of queue away: its records, and their number from the
// header record's count (the first record counts those behind it and names
// the last set).
inline std::string dropRoutingSet(const char* queue) {
    rdx::Connection db;
    if (rdx::Connection::open("QRXCNTRL", &db) != 0) return "no control database";
    BTRouteRec header{};
    int32_t dropped = 0, setOfQueue = -1, lastSet = 0;
    {
        rdx::Statement read(db, "SELECT ROWNO, GROUPKEY, RECORD FROM ROUTE ORDER BY ROWNO");
        if (read.open() != 0) return "routing not read";
        while (read.fetch() == 0) {
            int32_t row = 0, set = 0;
            std::string bytes;
            read.column(1, &row);
            read.column(2, &set);
            read.columnBlob(3, &bytes);
            BTRouteRec record{};
            std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
            if (row == 0) {
                header = record;
            } else if (std::strncmp(record.sourceQueue, queue, sizeof record.sourceQueue) == 0) {
                setOfQueue = set;
                ++dropped;
            } else {
                lastSet = std::max(lastSet, set);
            }
        }
    }
    if (setOfQueue < 0) return std::string("no routing set of ") + queue;
    char count[16];
    std::snprintf(count, sizeof count, "%ld", std::atol(reinterpret_cast<const char*>(&header) + 2) - dropped);
    std::memset(reinterpret_cast<char*>(&header) + 2, 0, sizeof header - 2);
    std::memcpy(reinterpret_cast<char*>(&header) + 2, count, std::strlen(count));
    header.group = static_cast<uint16_t>(lastSet);
    if (db.beginWrite() != 0) return "no write unit";
    if (rdx::Statement(db, "DELETE FROM ROUTE WHERE GROUPKEY = ?").bindInt32(1, setOfQueue).execute() != 0)
        return "routing set not deleted";
    if (rdx::Statement(db, "UPDATE ROUTE SET RECORD = ? WHERE ROWNO = 0").bindBlob(1, &header, sizeof header).execute() != 0)
        return "route header not written";
    if (db.commit() != 0) return "routing not committed";
    db.close();
    return "";
}

}  // namespace ctltest
