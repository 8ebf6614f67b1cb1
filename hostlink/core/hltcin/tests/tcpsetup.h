// What a host link conversation over TCP/IP needs in an instance of the
// tests and the benchmark: the routing of the receive queue with its copy in
// the control queue, and the TCP dispatcher that starts hltcin.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ctltabls/btrecords.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"

namespace hltcin_test {

// Routing of the receive queue TXIN: every message that is no SWIFT message
// goes both into TXOUT and into the control queue ZLIN.
inline std::string addRoutes() {
    int32_t rows = 0;
    {
        rdx::Statement count("SELECT MAX(ROWNO) FROM ROUTE");
        if (count.selectRow() != 0 || count.column(1, &rows) != 0) return "no ROUTE rows";
    }
    std::vector<BTRouteRec> recs(3);
    auto text = [](char* f, size_t w, const char* v) {
        std::memset(f, 0, w);
        std::memcpy(f, v, std::strlen(v));
    };
    for (auto& r : recs) {
        std::memset(&r, 0, sizeof r);
        r.group = 9;
        text(r.sourceQueue, sizeof r.sourceQueue, "TXIN");
    }
    recs[0].cond[0].op = 68;
    text(recs[0].defaultQueue, sizeof recs[0].defaultQueue, "TXOUT");
    for (int i = 1; i <= 2; ++i) {
        text(recs[i].cond[0].name, sizeof recs[i].cond[0].name, "MSGTYPE");
        recs[i].cond[0].op = 7;  // the field is not in the text
        recs[i].cond[0].connector = 3;
        text(recs[i].targetQueue, sizeof recs[i].targetQueue, i == 1 ? "TXOUT" : "ZLIN");
        text(recs[i].defaultQueue, sizeof recs[i].defaultQueue, "TXOUT");
    }
    rdx::Statement insert("INSERT INTO ROUTE (ROWNO, GROUPKEY, SEQNO, RECORD) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < 3; ++i)
        if (insert.bindInt32(1, rows + 1 + i).bindInt32(2, 9).bindInt32(3, i).bindBlob(4, &recs[i], sizeof recs[i]).execute() != 0)
            return "insert of a ROUTE row";
    // The first record counts the records behind it.
    rdx::Statement head("SELECT RECORD FROM ROUTE WHERE ROWNO = 0");
    std::string blob;
    if (head.selectRow() != 0 || head.columnBlob(1, &blob) != 0 || blob.size() != sizeof(BTRouteRec)) return "route header";
    char count[16];
    std::snprintf(count, sizeof count, "%d", static_cast<int>(std::atol(blob.c_str() + 2) % 10000) + 3);
    std::memset(blob.data() + 2, 0, blob.size() - 2);
    std::memcpy(blob.data() + 2, count, std::strlen(count));
    rdx::Statement update("UPDATE ROUTE SET RECORD = ? WHERE ROWNO = 0");
    if (update.bindBlob(1, blob.data(), blob.size()).execute() != 0) return "update of the route header";
    return "";
}

// The dispatcher netstrtr in console mode on the port, its service "zlink"
// starting program (hltcin, or a wrapper of it) with the instance's IPC
// directory and the extra arguments; its files in <root>/etc and <root>/work,
// its events in <root>/events.
inline zibol::test::Child startDispatcher(const std::string& root, int port, const std::string& program,
                                          const std::string& extra) {
    const std::string etc = root + "/etc", work = root + "/work";
    std::filesystem::create_directories(etc);
    std::filesystem::create_directories(work);
    std::ofstream(etc + "/services") << "zlink\t" << port << "/tcp\n";
    std::ofstream(work + "/qrxinetd.cfg") << "zlink stream tcp nowait root " << program << " "
                                          << std::getenv("QRXD_IPC_DIR") << extra << "\n";
    return zibol::test::Child("/bin/sh",
                              {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"",
                               std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr", "/c"},
                              {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + root + "/events"});
}

}  // namespace hltcin_test
