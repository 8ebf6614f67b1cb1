// The ZOV writer: the message header destinations, the queues of the ZOV
// background process and the ZOV definitions of the control database, as the
// table "SWIFT_USE". Every count, cursor or fetch failure fails the writer, so
// that no short file passes for an export.
#include <cstdio>
#include <string>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "writers.h"

namespace {

// Used for the table header and as the first argument of the error messages.
constexpr const char* kGroup = "SWIFT_USE";

int failed(const char* table, const char* operation, int32_t code) {
    ExportMessage(6422, "\n %s", kGroup, table, operation, static_cast<int>(code));
    return 1;
}

// A column's text without its trailing blanks; false for NULL.
bool value(const rdx::Statement& st, int position, std::string* text) {
    // A column that cannot be read counts like NULL, and callers then leave the keyword out. A
    // column of blanks is different: it yields true with an empty text.
    int16_t indicator = 0;
    if (st.columnText(position, text, &indicator) != 0 || indicator < 0) return false;
    while (!text->empty() && text->back() == ' ') text->pop_back();
    return true;
}

// The row of the background process is the one of the blank workstation name.
const char kProcessRow[] = " FROM QRXUSEPROCESS WHERE WKSTNAME IS NULL OR TRIM(WKSTNAME) = ''";

// Leaves *n untouched when the select fails, and reports a failed select and a failed column read
// alike.
int count(const std::string& sql, const char* table, int32_t* n) {
    rdx::Statement st(sql);
    int32_t code = st.selectRow();
    if (code == 0) code = st.column(1, n);
    return code == 0 ? 0 : failed(table, "SELECT COUNT", code);
}

int destinations(ExportFile& out) {
    printf("\n      SWIFT ZOV Destinations are exported");
    rdx::Statement cursor(
        "SELECT DEST, DEST2, RDRNICK, EMITLT, PRIORITY, DELIVNOTIF, OBSOLPERIOD, DESTEXT10, DESTEXT3 "
        "FROM TPZDESTTAB1 ORDER BY DEST");
    // This code lives only inside the if; the loop below uses its own variable.
    if (int32_t code = cursor.open(); code != 0) return failed("TPZDESTTAB1", "OPEN CURSOR", code);
    out.open("Message_Headers");
    int32_t code;
    while ((code = cursor.fetch()) == 0) {
        std::string name, lt, priority, notification, period;
        // A destination without a name is still written, as a group lacking the Name keyword and
        // with a plain end comment.
        bool named = value(cursor, 1, &name);
        out.open("Destination");
        if (named) out.keyword("Name", name);
        if (value(cursor, 4, &lt)) out.keyword("Emitting_LT", lt);
        int16_t indicator = 0;
        // Read without value(), which would cut a blank and hide it. A NULL priority skips both
        // the priority and the delivery notification, whose meaning depends on it.
        if (cursor.columnText(5, &priority, &indicator) == 0 && indicator >= 0) {
            char p = priority.empty() ? ' ' : priority[0];
            // The fetch itself succeeded here, so the message carries code 0; an unknown or blank
            // priority stops the export.
            if (p != 'N' && p != 'U') return failed("TPZDESTTAB1", "FETCH", 0);
            out.keyword("Priority", p == 'N' ? "Normal" : "Urgent");
            cursor.columnText(6, &notification, &indicator);
            // NULL becomes a zero character, which matches none of the cases below. A blank must
            // survive as it is, because with priority N it means NO. The pairs are N with blank or
            // U with 1 for NO, N with 2 or U with 3 for YES; others, such as N with 3, write no
            // keyword.
            char n = indicator < 0 || notification.empty() ? '\0' : notification[0];
            if ((p == 'N' && n == ' ') || (p == 'U' && n == '1')) out.keyword("Deliv_Notification", "NO");
            if ((p == 'N' && n == '2') || (p == 'U' && n == '3')) out.keyword("Deliv_Notification", "YES");
        }
        if (value(cursor, 7, &period)) out.keyword("Obsolesc_Period", period);
        out.close();
        out.endComment(named ? "Destination " + name : "Destination");
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return failed("TPZDESTTAB1", "FETCH", code);
    out.close();
    out.endComment("Message_Headers");
    return 0;
}

int processes(ExportFile& out) {
    printf("\n      SWIFT ZOV Processes are exported");
    // Shares its condition with the count in ExportSwiftUse, so both look at the same rows.
    rdx::Statement cursor(std::string("SELECT WKSTNAME, QRCVMSG, QNAKMSG, QRCVCMD") + kProcessRow);
    if (int32_t code = cursor.open(); code != 0) return failed("QRXUSEPROCESS", "OPEN CURSOR", code);
    out.open("Processes");
    int32_t code;
    while ((code = cursor.fetch()) == 0) {
        std::string queue;
        // The one string is reused for the three queues; each is written only if its own read
        // succeeded, so no earlier value is carried over.
        if (value(cursor, 2, &queue)) out.keyword("Received_Messages", queue);
        if (value(cursor, 3, &queue)) out.keyword("NAKed", queue);
        if (value(cursor, 4, &queue)) out.keyword("Received_Commands", queue);
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return failed("QRXUSEPROCESS", "FETCH", code);
    out.close();
    out.endComment("Processes");
    printf("\n      SWIFT ZOV Processes export finished \n");
    return 0;
}

// Takes the first row only. If none is found, no group is written and the function still succeeds.
int definitions(ExportFile& out) {
    printf("\n      SWIFT ZOV Definitions are exported");
    rdx::Statement st(
        "SELECT CERTTIMEOUT, BKETIMEOUT, CERTEXPIRY, BKESTART, KEYCERTCENTER, CARDMGMTCENTER, SUPPORTCENTER "
        "FROM QRXUSEDEF");
    int32_t code = st.open();
    if (code == 0) code = st.fetch();
    if (code == 0) {
        out.open("Definitions");
        const char* numbers[] = {"Timeout_for_Cert", "Timeout_for_BKE", "Cert_exp_after", "BKE_Start"};
        // Names and columns are matched by position: i = 2 reads column 3, CERTEXPIRY, for
        // "Cert_exp_after". A change to the select list must be made in these arrays too.
        for (int i = 0; i < 4; ++i) {
            int16_t n = 0, indicator = 0;
            if (st.column(i + 1, &n, &indicator) == 0 && indicator >= 0) out.keyword(numbers[i], std::to_string(n));
        }
        const char* texts[] = {"Key_certification", "Card_Management", "Support_Center"};
        for (int i = 0; i < 3; ++i) {
            std::string text;
            // The texts begin after the four numbers, at column 5, so i = 0 reads KEYCERTCENTER.
            if (value(st, i + 5, &text)) out.keyword(texts[i], text);
        }
        out.close();
        out.endComment("Definitions");
    }
    st.close();
    if (code != 0 && code != RDX_SQL_NOT_FOUND) return failed("QRXUSEDEF", "FETCH", code);
    printf("\n      SWIFT ZOV Definition export finished\n");
    return 0;
}

}  // namespace

// Each step runs only while result is 0, so the first failure skips the rest but still reaches the
// disconnect.
int ExportSwiftUse(ExportFile& out) {
    printf("\n   SWIFT ZOV data are exported\n");
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return 1;
    int32_t headers = 0, process = 0, defs = 0;
    int result = count("SELECT COUNT(*) FROM TPZDESTTAB1", "TPZDESTTAB1", &headers);
    if (result == 0) result = count(std::string("SELECT COUNT(*)") + kProcessRow, "QRXUSEPROCESS", &process);
    if (result == 0) result = count("SELECT COUNT(*) FROM QRXUSEDEF", "QRXUSEDEF", &defs);
    // All three counts are taken before anything is written, so the header appears only if at
    // least one part has rows. With counts 0, 1 and 0 the table holds just the processes.
    bool table = result == 0 && (headers > 0 || process > 0 || defs > 0);
    if (table) out.tableHeader(kGroup);
    if (result == 0 && headers > 0) result = destinations(out);
    if (result == 0) printf("\n      SWIFT ZOV Destination export finished\n");
    if (result == 0 && process > 0) result = processes(out);
    if (result == 0 && defs > 0) result = definitions(out);
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    if (result != 0) return result;
    // Pairs with the tableHeader call under the same condition. The component end comment follows
    // even when there was no table.
    if (table) out.close();
    out.componentEnd("SWIFT ZOV");
    printf("\n   SWIFT ZOV export finished\n");
    return 0;
}
