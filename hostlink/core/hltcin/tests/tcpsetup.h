// What a host link conversation over TCP/IP needs in an instance of the
// tests and the benchmark: the routing of the receive queue with its copy in
// the control queue, the TCP dispatcher that starts hltcin, and the reading
// and clearing of the instance's queues and user log.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ctltabls/btrecords.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/statement.h"
#include "testsupport/child.h"

#include "../../../../ctltables/ctltabls/tests/unrouted.h"

namespace hltcin_test {

// Routing of the receive queue TXIN: every message that is no SWIFT message
// goes both into TXOUT and into the control queue ZLIN. The rules take the
// place of TXIN's own routing set (its default queue only), as a set behind
// the last one.
inline std::string addRoutes() {
    if (std::string why = ctltest::dropRoutingSet("TXIN"); !why.empty()) return why;
    int32_t rows = 0;
    {
        rdx::Statement count("SELECT MAX(ROWNO) FROM ROUTE");
        if (count.selectRow() != 0 || count.column(1, &rows) != 0) return "no ROUTE rows";
    }
    // The first record counts the records behind it and names the last set.
    rdx::Statement head("SELECT RECORD FROM ROUTE WHERE ROWNO = 0");
    std::string blob;
    if (head.selectRow() != 0 || head.columnBlob(1, &blob) != 0 || blob.size() != sizeof(BTRouteRec)) return "route header";
    BTRouteRec header;
    std::memcpy(&header, blob.data(), sizeof header);
    const uint16_t set = static_cast<uint16_t>(header.group + 1);
    std::vector<BTRouteRec> recs(3);
    auto text = [](char* f, size_t w, const char* v) {
        std::memset(f, 0, w);
        std::memcpy(f, v, std::strlen(v));
    };
    for (auto& r : recs) {
        std::memset(&r, 0, sizeof r);
        r.group = set;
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
        if (insert.bindInt32(1, rows + 1 + i).bindInt32(2, set).bindInt32(3, i + 1).bindBlob(4, &recs[i], sizeof recs[i])
                .execute() != 0)
            return "insert of a ROUTE row";
    char count[16];
    std::snprintf(count, sizeof count, "%d", static_cast<int>(std::atol(blob.c_str() + 2) % 10000) + 3);
    header.group = set;
    std::memset(reinterpret_cast<char*>(&header) + 2, 0, sizeof header - 2);
    std::memcpy(reinterpret_cast<char*>(&header) + 2, count, std::strlen(count));
    rdx::Statement update("UPDATE ROUTE SET RECORD = ? WHERE ROWNO = 0");
    if (update.bindBlob(1, &header, sizeof header).execute() != 0) return "update of the route header";
    return "";
}

// The dispatcher netstrtr in console mode on the port, its service "zlink"
// starting program (hltcin, or a wrapper of it) with the instance's IPC
// directory and the extra arguments; its files in <root>/etc and <root>/work,
// its events in <root>/events. env: the instance's settings when they are not
// this process's own (Instance::Environment::List).
inline zibol::test::Child startDispatcher(const std::string& root, int port, const std::string& program,
                                          const std::string& extra, std::vector<std::string> env = {}) {
    const std::string etc = root + "/etc", work = root + "/work";
    std::filesystem::create_directories(etc);
    std::filesystem::create_directories(work);
    std::string ipc = std::getenv("QRXD_IPC_DIR") != nullptr ? std::getenv("QRXD_IPC_DIR") : "";
    for (const std::string& e : env)
        if (e.rfind("QRXD_IPC_DIR=", 0) == 0) ipc = e.substr(13);
    std::ofstream(etc + "/services") << "zlink\t" << port << "/tcp\n";
    std::ofstream(work + "/qrxinetd.cfg") << "zlink stream tcp nowait root " << program << " " << ipc << extra << "\n";
    for (std::string e : {"WORKDIR=" + work, "QRX_ETC_DIR=" + etc, "QRX_EVENTLOG_FILE=" + root + "/events"})
        env.push_back(e);
    return zibol::test::Child("/bin/sh",
                              {"-c", "cd \"$WORKDIR\" && exec \"$0\" \"$@\"",
                               std::string(std::getenv("QRX_PATH")) + "/bin/netstrtr", "/c"},
                              env);
}

// Columns of the messages in the queue, "|" between them, one message a line.
inline std::string columnsIn(const char* queue, const std::string& columns) {
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement st("SELECT " + columns + " FROM QRXQTAB1 WHERE MSGQUEUE = ? ORDER BY PRIM_KEY");
    const int n = static_cast<int>(std::count(columns.begin(), columns.end(), ',')) + 1;
    std::string rows;
    if (st.bindVarchar(1, queue).open() == 0)
        while (st.fetch() == 0) {
            for (int i = 1; i <= n; ++i) {
                std::string v;
                st.columnText(i, &v);
                rows += (i > 1 ? "|" : "") + v;
            }
            rows += "\n";
        }
    rdx::disconnect("QRXQMSGC");
    return rows;
}

// Removes every message of the instance's queues (run in its environment),
// so that a test of a suite sharing the instance starts with empty queues:
// empty, or what failed.
inline std::string clearMessages() {
    rdx::Connection c;
    if (rdx::Connection::open("QRXQMSGC", &c) != 0) return "no connection to QRXQMSGC";
    c.beginWrite();
    const int32_t rc = rdx::Statement(c, "DELETE FROM QRXQTAB1").execute();
    const int32_t committed = c.commit();
    c.close();
    if (rc != 0 && rc != 100) return "DELETE FROM QRXQTAB1 gave " + std::to_string(rc);
    return committed == 0 ? "" : "commit of the removal gave " + std::to_string(committed);
}

// Removes the host link's user log records (its three tables), so that a
// test of a suite sharing the instance sees only its own: empty, or what failed.
inline std::string clearUserLog() {
    rdx::Connection c;
    if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "no connection to QRXLOGDB";
    c.beginWrite();
    for (const char* sql : {"DELETE FROM QRXUALMF", "DELETE FROM QRXUALPS", "DELETE FROM QRXUALOF"})
        if (const int32_t rc = rdx::Statement(c, sql).execute(); rc != 0 && rc != 100) {
            c.rollback();
            c.close();
            return std::string(sql) + " gave " + std::to_string(rc);
        }
    const int32_t committed = c.commit();
    c.close();
    return committed == 0 ? "" : "commit of the removal gave " + std::to_string(committed);
}

// The host link's user log: "<action> <text>" lines (kinds below 64, those
// below 80 and the others each have a table of their own).
inline std::string userLog() {
    std::string out;
    rdx::Connection c;
    if (rdx::Connection::open("QRXLOGDB", &c) != 0) return "no log database";
    for (const char* query : {"SELECT ACTION, TEXT1 || TEXT2 || TEXT3 || TEXTREST FROM QRXUALMF ORDER BY ROWID",
                              "SELECT ACTION, TEXT FROM QRXUALPS ORDER BY ROWID",
                              "SELECT ACTION, TEXT FROM QRXUALOF ORDER BY ROWID"}) {
        rdx::Statement st(c, query);
        if (st.open() != 0) continue;
        while (st.fetch() == 0) {
            std::string a, t;
            st.columnText(1, &a);
            st.columnText(2, &t);
            out += a + " " + t + "\n";
        }
        st.close();
    }
    c.close();
    return out;
}

// Puts a message into the queue through the queue store and answers its
// MRN: the prefix and a count, 16 characters.
inline std::string putMessage(const char* queue, const char* text, const char* ack = "", const char* key3 = "",
                              int16_t netw = 0, const char* prefix = "TCPSEND") {
    static int count = 0;
    init_crc();
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    auto buf = std::make_unique<QMGTBUF>();
    std::snprintf(buf->mrn, sizeof buf->mrn, "%s%0*d", prefix, static_cast<int>(16 - std::strlen(prefix)), ++count);
    std::strcpy(buf->text, text);
    buf->length = static_cast<uint16_t>(std::strlen(text));
    std::strcpy(buf->ack, ack);
    std::strcpy(buf->key3, key3);
    buf->netw = netw;
    EXPECT_EQ(q_put("DOMAIN01", queue, buf.get()), 0);
    EXPECT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
    return buf->mrn;
}

}  // namespace hltcin_test
