// The reader processing of the ZOV batch process: the certificate lists of
// every secure card reader, the destinations they serve and the BKE version of
// the installation (batch.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch.h"
#include "certlists.h"
#include "options.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/dates.h"
#include "usereqs/readercmds.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

namespace usebtch {

namespace {

// Rebuilt by each readerProcessing(); readerTable() and readerCheck() read it.
Readers readers;

std::string text(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

// Opens the reader of the row: 0, or the code of the card reader layer (the
// reader closed again).
short openReader(const rdr_tab1_s& row, char* message) {
    unsigned char line[4] = {row.line_params[0], row.line_params[1], row.line_params[2], 0};
    const short rc = init_cr(row.rdr_host, static_cast<unsigned short>(row.tcp_port),
                             static_cast<unsigned short>(row.com_port), static_cast<unsigned short>(row.line_speed),
                             line, message);
    // Closed here, so a caller closes the reader only after a successful open.
    if (rc != 0) close_cr(0, static_cast<unsigned short>(row.com_port), message);
    return rc;
}

void readerFailed(const rdr_tab1_s& row, int code) {
    const std::string rc = std::to_string(code);
    diagnose("rdrproc", 9066, rc.c_str());
    const std::string name = text(row.rdr_name, 8), number = text(row.rdr_no, 6);
    diagnose("rdrproc", 9065, {name.c_str(), number.c_str()});
}

// The result of a reader command: 0 done, else above 4 (its catalogue text in
// the diagnosis log).
int commandResult(int16_t rc, const void* reply, char* message) {
    // Callers test for more than 4, so a small code is raised: 3 becomes 8, while 12 stays 12.
    // With 0 the command itself went through, and get_error() judges the status in the reply.
    if (rc != 0) return rc > 4 ? rc : 8;
    return get_error(static_cast<const resp00_s*>(reply), 0, message);
}

// Command 72 for the list of the row with its version: 0, or above 4. A reply
// "3J" is an empty list.
int readList72(rdr_tab1_s& row, int list, uint16_t port, char* message) {
    // The reply area is static and keeps the previous reader's answer, so it is cleared for each
    // call.
    static resp72_s reply;
    std::memset(&reply, 0, sizeof reply);
    char version[4] = {};
    std::memcpy(version, cvVersion(row, list), 3);
    const int16_t rc = retrieve_cv_id2(&reply, version, port, 0, message);
    // Tested ahead of commandResult(), so that an empty list is not judged as an error there.
    if (rc == 0 && reply.head.status_class == '3' && reply.head.status_detail == 'J') {
        std::memset(cvList(row, list), ' ', CV_LIST);
        return 0;
    }
    const int r = commandResult(rc, &reply, message);
    if (r > 4) return r;
    std::memcpy(cvList(row, list), reinterpret_cast<const char*>(&reply) + 12, CV_LIST);
    return 0;
}

int readList56(rdr_tab1_s& row, uint16_t port, char* message) {
    static resp56_s reply;
    std::memset(&reply, 0, sizeof reply);
    const int r = commandResult(retrieve_cv_id(&reply, port, 0, message), &reply, message);
    if (r > 4) return r;
    // This command takes no version and fills list 0 alone; list 1 of the row stays as stored.
    std::memcpy(cvList(row, 0), reinterpret_cast<const char*>(&reply) + 12, CV_LIST);
    return 0;
}

// A list taken from a reader may hold zero bytes; the stored lists are text.
void blankZeros(rdr_tab1_s& row) {
    for (char& c : row.rdr_cv_data)
        if (c == '\0') c = ' ';
}

// Records the reader as the one that serves the destination.
void serveDestination(const char* owner, const rdr_tab1_s& row) {
    dest_tab1_s dest{};
    std::memcpy(dest.dest, owner, 8);
    // Reads the row for update; each way out of this function calls term_upd_dest() to end that
    // access.
    const long rc = get_upd_dest(&dest);
    if (rc == RDX_SQL_NOT_FOUND) {
        // A certificate of an address that has no destination row serves none.
        term_upd_dest();
        return;
    }
    if (rc != 0) {
        term_upd_dest();
        const std::string code = std::to_string(rc), address = text(owner, 8);
        diagnose("rdrproc", 9100, {code.c_str(), address.c_str()});
        return;
    }
    std::memcpy(dest.rdr_nick, row.rdr_name, 8);
    const long u = upd_dest(&dest);
    term_upd_dest();
    if (u != 0) {
        const std::string code = std::to_string(u);
        diagnose("rdrproc", 9117, code.c_str());
    }
}

// The work for one reader: 16 when its row cannot be read for update.
int processReader(rdr_tab1_s& row, const char* month) {
    char message[CR_ERROR_TEXT_SIZE] = {};
    const auto port = static_cast<uint16_t>(row.com_port);

    // The reader information tells whether this is the reader of the row.
    static resp10_s info;
    std::memset(&info, 0, sizeof info);
    // The reader is opened twice, once for its information and once for the lists. A failure with
    // the reader returns 0, so that the next reader still gets its turn.
    if (short rc = openReader(row, message); rc != 0) {
        readerFailed(row, rc);
        return 0;
    }
    const int r10 = commandResult(req_rdr_inf(&info, port, 0, message), &info, message);
    close_cr(0, port, message);
    if (r10 > 4) {
        readerFailed(row, r10);
        return 0;
    }
    if (short rc = openReader(row, message); rc != 0) {
        readerFailed(row, rc);
        return 0;
    }
    bool versions = false;
    // The first six bytes of the reply must match the number in the row before the reader is asked
    // about versions. Without a match, the single list of readList56() is used.
    if (std::memcmp(&info, row.rdr_no, 6) == 0) {
        static resp15_s extended;
        std::memset(&extended, 0, sizeof extended);
        versions = req_rdr_inf2(&extended, port, 0, message) == 0 && extended.head.status_class == '0';
    }
    const std::string name = text(row.rdr_name, 8);
    // From here to term_upd_rdr() the row is held for update, and each early return has to end
    // that access and close the reader.
    if (get_upd_rdr(&row) != 0) {
        term_upd_rdr();
        close_cr(0, port, message);
        diagnose("rdrproc", 9104, name.c_str());
        return 16;
    }
    blankZeros(row);

    int failed = 0;
    if (versions) {
        // The versions must stand in the row before the lists are read, since readList72() asks by
        // version. With the installation at "014" and none stored, list 0 gets "014" and list 1
        // gets "015".
        if (!cvHasVersion(cvVersion(row, 0))) {
            std::memcpy(cvVersion(row, 0), batch().version, 3);
            if (std::memcmp(batch().version, "000", 3) == 0) std::memcpy(cvVersion(row, 1), "001", 3);
        }
        if (!cvHasVersion(cvVersion(row, 1))) {
            char next[8];
            // The remainder keeps the number at three digits: "999" is followed by "000".
            std::snprintf(next, sizeof next, "%03d", (std::atoi(text(cvVersion(row, 0), 3).c_str()) + 1) % 1000);
            std::memcpy(cvVersion(row, 1), next, 3);
        }
        failed = readList72(row, 0, port, message);
        if (failed <= 4) failed = readList72(row, 1, port, message);
    } else {
        failed = readList56(row, port, message);
    }
    // The row is let go unwritten, and the reader enters neither the table nor the search for the
    // lowest version.
    if (failed > 4) {
        term_upd_rdr();
        close_cr(0, port, message);
        readerFailed(row, failed);
        return 0;
    }
    // Needed a second time because the lists just read may have brought in new zero bytes.
    blankZeros(row);
    // The second list moves up together with its version. This comes before the comparison below,
    // so the version that counts is the one of the list now in first place.
    if (cvListEmpty(cvList(row, 0))) {
        std::memcpy(cvList(row, 0), cvList(row, 1), CV_LIST_WITH_VERSION);
        std::memset(cvList(row, 1), ' ', CV_LIST_WITH_VERSION);
    }
    // Versions are three digits with leading zeros, so comparing bytes orders them as numbers.
    if (cvHasVersion(cvVersion(row, 0)) && std::memcmp(cvVersion(row, 0), readers.lowest, 3) < 0)
        std::memcpy(readers.lowest, cvVersion(row, 0), 3);

    // Expired certificates serve no destination any more; the valid ones of
    // list 1 are the reader's own addresses.
    for (int list = 0; list < 2; ++list)
        for (int i = 0; i < CV_ENTRIES; ++i) {
            char* entry = cvList(row, list) + i * CV_ENTRY;
            if (cvEntryEmpty(entry) || std::memcmp(entry, "TPZINVAL", 8) == 0) continue;
            // The expiry stands behind the eight bytes of the address. An expired entry keeps its
            // place and has its address overwritten, and the test above passes over it next time.
            if (chk_date4(entry + 8, month) < 0) {
                std::memcpy(entry, "TPZINVAL", 8);
            } else if (list == 0) {
                readers.own.emplace_back(entry, 8);
                serveDestination(entry, row);
            }
        }

    const long u = upd_rdr(&row);
    term_upd_rdr();
    close_cr(0, port, message);
    // A failed write is reported, yet the row still enters the table, where readerCheck() can find
    // it.
    if (u != 0) readerFailed(row, static_cast<int>(u));
    if (readers.count < READER_ROWS) readers.rows[readers.count++] = row;
    return 0;
}

void writeVersion(const char* version) {
    use_tab1_s row{};
    // Any code but 0 ends the process, a missing row included.
    if (const long rc = get_upd_tab1(&row); rc != 0) {
        term_upd_tab1();
        const std::string code = std::to_string(rc);
        diagnose("rdrproc", 9116, code.c_str());
        fjkabnd("USEBTCH: access tab1 failed");
    }
    row.param_text.length = 3;
    std::memcpy(row.param_text.data, version, 3);
    const long rc = upd_tab1(&row);
    term_upd_tab1();
    if (rc != 0) {
        const std::string code = std::to_string(rc);
        diagnose("rdrproc", 9116, code.c_str());
        fjkabnd("USEBTCH: update tab1 failed");
    }
    // Set after the table was written, so the version in memory does not run ahead of the stored
    // one.
    std::memcpy(batch().version, version, 3);
    batch().versionNumber = 3;
}

}  // namespace

const Readers& readerTable() { return readers; }

// Starts from an empty table at each call, at start-up and again from readerCheck(). The result is
// 16 when the reader rows cannot be walked or one cannot be read for update; a reader that fails
// otherwise does not change it.
int readerProcessing() {
    readers.count = 0;
    readers.own.clear();
    std::memcpy(readers.lowest, "999", 4);
    date_s_s today{};
    get_gm_date(&today);
    char month[7];
    std::memcpy(month, &today, 6);
    month[6] = '\0';

    // The rows first: the walk's cursor stays out of the updates below.
    static rdr_tab1_s rows[READER_ROWS];
    int count = 0;
    static rdr_tab1_s walk;
    std::memset(&walk, 0, sizeof walk);
    long rc = get_rdr_no_GT(&walk);
    while (rc == 0) {
        // Rows whose name does not begin with "SCR" are passed over, as are those beyond
        // READER_ROWS.
        if (std::memcmp(walk.rdr_name, "SCR", 3) == 0 && count < READER_ROWS) rows[count++] = walk;
        rc = getnext_rdr_no_GT(&walk);
    }
    term_rdr_no_GT();
    // The walk ends normally with "not found"; any other code means that it broke off. The cursor
    // is already closed in both cases.
    if (rc != RDX_SQL_NOT_FOUND) {
        const std::string code = std::to_string(rc);
        diagnose("rdrproc", 9104, code.c_str());
        return 16;
    }
    int result = 0;
    for (int i = 0; i < count && result == 0; ++i) result = processReader(rows[i], month);

    const int low = usebtch_version_low(std::getenv("QRX_VERSION_LOW"));
    // 999 stands for unset, so a variable set to "999" has no effect either.
    const bool given = low < 999;
    if (given) {
        char v[16];
        std::snprintf(v, sizeof v, "%03d", low);
        diagnose("rdrproc", 9253, v);
        std::memcpy(readers.lowest, v, 4);
    }
    // "999" means that no reader gave a version. With the installation at "014", a lowest of "012"
    // is written and "015" is not; a version from the environment is written even when it is
    // higher.
    if ((std::memcmp(readers.lowest, "999", 3) != 0 && std::memcmp(readers.lowest, batch().version, 3) < 0) || given)
        writeVersion(readers.lowest);
    // Sorted first because unique() drops only neighbours that are equal.
    std::sort(readers.own.begin(), readers.own.end());
    readers.own.erase(std::unique(readers.own.begin(), readers.own.end()), readers.own.end());
    return result;
}

// Looks among the first four readers of the table; after a miss the readers are processed once
// more and the search is repeated. A second miss is reported and gives 8. The destination serves
// the message alone.
int readerCheck(const char* reader, const char* destination) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < readers.count && i < 4; ++i)
            if (std::memcmp(readers.rows[i].rdr_name, reader, 8) == 0) return 0;
        if (pass == 0) readerProcessing();
    }
    const std::string name = text(reader, 8), dest = text(destination, 8);
    diagnose("rdrcheck", 9167, {name.c_str(), dest.c_str()});
    return 8;
}

}  // namespace usebtch
