// What the queue request server suites share: the instance's definitions
// (four ASPs, log level 4 so that the servers write their request traces), the
// PROCESS entries of the servers' requestors, messages put straight into the
// queue store, and a requestor process driven line by line.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ctltabls/btrecords.h"
#include "dmnobjts/osfuncs.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/hldefs.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"
#include "qmanager/qmgtbuf.h"
#include "qstoredb/qput.h"
#include "qstoredb/qstorecrc.h"
#include "rdx/connection.h"
#include "rdx/fault.h"
#include "rdx/statement.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace hlqsrver_test {

using namespace std::chrono_literals;
using zibol::test::Child;
using zibol::test::helperPath;

inline void set(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::strncpy(field, value, width - 1);
}
#define SET(field, value) set(field, sizeof field, value)

// ASP1 sends from API_IN (routed on to API_OUT), receives into USERIN and waits in HOLDQ; the others
// send from a queue of their own.
inline std::string fillDefinitions() {
    if (rdx::connect("QRXCNTRL") != 0) return "no connection to QRXCNTRL";
    const char* asps[][2] = {{"ASP1", "API_IN"}, {"ASP2", "REPAIR"}, {"ASP3", "ARCHIVE"}, {"ASP4", "ERRORQ"}};
    for (const auto& a : asps) {
        ACT_ASP_ENTRY e{};
        SET(e.localAsp, a[0]);
        SET(e.sendQueue[0], a[1]);
        if (std::strcmp(a[0], "ASP1") == 0) {
            SET(e.receiveQueue, "USERIN");
            SET(e.ackWaitQueue, "HOLDQ");
        }
        e.autoStart = 1;
        if (int32_t rc = AddASPDef(&e); rc != 0) return "AddASPDef " + std::to_string(rc);
    }
    // Log level 4 in the system data: the servers write their request traces.
    std::string record;
    int32_t row = 0;
    {
        rdx::Statement read("SELECT ROWNO, RECORD FROM SYSDATA ORDER BY ROWNO");
        if (read.open() != 0 || read.fetch() != 0 || read.column(1, &row) != 0 || read.columnBlob(2, &record) != 0 ||
            record.size() < sizeof(BTSysData))
            return "SYSDATA";
        read.close();
    }
    const uint16_t level = 4;
    std::memcpy(record.data() + offsetof(BTSysData, logLevel), &level, sizeof level);
    rdx::Statement write("UPDATE SYSDATA SET RECORD = ? WHERE ROWNO = ?");
    if (int32_t rc = write.bindBlob(1, record).bindInt32(2, row).execute(); rc != 0) return "SYSDATA " + std::to_string(rc);
    if (rdx::commitWork() != 0 || rdx::disconnect("QRXCNTRL") != 0) return "commit of the definitions";
    return "";
}

using zibol::test::slurp;

// A message put straight into the queue store: its MRN.
inline std::string putMessage(const char* queue, const char* text) {
    static int count = 0;
    init_crc();
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    auto buf = std::make_unique<QMGTBUF>();
    std::snprintf(buf->mrn, sizeof buf->mrn, "HLTEST%010d", ++count);
    std::strcpy(buf->text, text);
    buf->length = static_cast<uint16_t>(std::strlen(text));
    EXPECT_EQ(q_put("DOMAIN01", queue, buf.get()), 0);
    EXPECT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXQMSGC");
    return buf->mrn;
}

inline int rowsIn(const char* queue) {
    EXPECT_EQ(rdx::connect("QRXQMSGC"), 0);
    rdx::Statement st("SELECT COUNT(*) FROM QRXQTAB1 WHERE MSGQUEUE = ?");
    EXPECT_EQ(st.bindVarchar(1, queue).selectRow(), 0);
    int32_t n = -1;
    st.column(1, &n);
    rdx::disconnect("QRXQMSGC");
    return n;
}

inline zibol::test::RunningOptions options() {
    zibol::test::RunningOptions o;
    o.hostLinkServers = true;
    o.processes.push_back({"actholder", zibol::test::kSignOnOnly, helperPath("actholder"), ""});
    for (const char* name : {"hlreq1", "hlreq2", "hlreq3", "hlreq4"})
        o.processes.push_back({name, zibol::test::kSignOnOnly, helperPath("hlrequestor"), ""});
    o.afterFill = fillDefinitions;
    return o;
}

// A requestor process; it looks whether the server still lives every 50 ms
// of its waits for the server.
class Requestor {
public:
    explicit Requestor(const std::string& name)
        : c_(helperPath("hlrequestor"), {name}, {"OZW_QMSRV_WAIT=1", "OZW_QMSRV_WAIT_MS=50"}) {
        EXPECT_TRUE(c_.waitForOutput("signed on", 30s)) << c_.output();
    }
    // Runs the command: its answer line without the command word, or "?".
    std::string ask(const std::string& command, std::chrono::milliseconds timeout = 30s) {
        const std::string word = command.substr(0, command.find(' '));
        const std::string head = "#" + std::to_string(++asked_) + " " + word + " ";
        c_.send(head.substr(0, head.find(' ') + 1) + command);
        if (!c_.waitForOutput(head, timeout)) return "?";
        const std::string out = c_.output();
        const size_t at = out.find(head);
        if (at == std::string::npos) return "?";
        return out.substr(at + head.size(), out.find('\n', at) - at - head.size());
    }
    Child& child() { return c_; }

private:
    Child c_;
    int asked_ = 0;
};


}  // namespace hlqsrver_test
