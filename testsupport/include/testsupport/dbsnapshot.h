// The control and log databases of a started instance on SQLite as they
// were after its start, put back before each test of a program whose tests
// share the instance: what one test wrote (rows, log records, a table it
// renamed, a trigger it left) is not the next one's. Copied page by page
// with SQLite's online backup, so that the processes of the instance keep
// their connections and read the rows of the start again. The program links
// SQLite::SQLite3.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zibol::test {

// The databases copied.
inline const std::vector<std::string>& snapshotAliases() {
    static const std::vector<std::string> aliases = {"QRXCNTRL", "QRXLOGDB"};
    return aliases;
}

// Copies database file from into to, waiting while another connection writes:
// empty, or what failed.
inline std::string copyDatabase(const std::string& from, const std::string& to) {
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    std::string why;
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        why = "cannot open " + from;
    else if (sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        why = "cannot open " + to;
    if (why.empty()) {
        sqlite3_busy_timeout(source, 30000);
        sqlite3_busy_timeout(target, 30000);
        sqlite3_backup* b = sqlite3_backup_init(target, "main", source, "main");
        if (!b) {
            why = to + ": " + sqlite3_errmsg(target);
        } else {
            int rc = SQLITE_OK;
            // A writer of the instance holds its lock only for its commit.
            for (int tries = 0; tries < 3000; ++tries) {
                rc = sqlite3_backup_step(b, -1);
                if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
                usleep(10000);
            }
            sqlite3_backup_finish(b);
            if (rc != SQLITE_DONE) why = from + " -> " + to + ": " + sqlite3_errstr(rc);
        }
    }
    sqlite3_close_v2(source);
    sqlite3_close_v2(target);
    return why;
}

// The folder of the instance's database files (RDX_HOME/RDXINSTANCE).
inline std::string databaseFolder() {
    const char* home = std::getenv("RDX_HOME");
    const char* instance = std::getenv("RDXINSTANCE");
    return std::string(home ? home : "") + "/" + (instance ? instance : "");
}

// Takes the copies into folder: empty, or what failed.
inline std::string takeSnapshot(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (const std::string& alias : snapshotAliases()) {
        const std::string copy = folder + "/" + alias + ".sqlite";
        std::filesystem::remove(copy);
        if (std::string why = copyDatabase(databaseFolder() + "/" + alias + ".sqlite", copy); !why.empty())
            return why;
    }
    return "";
}

// Puts the copies of folder back: empty, or what failed.
inline std::string restoreSnapshot(const std::string& folder) {
    for (const std::string& alias : snapshotAliases())
        if (std::string why = copyDatabase(folder + "/" + alias + ".sqlite", databaseFolder() + "/" + alias + ".sqlite");
            !why.empty())
            return why;
    return "";
}

}  // namespace zibol::test
