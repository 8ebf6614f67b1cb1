// The host link writer: the local node, the partner nodes and the ASPs of the
// host link tables, as the table "ZIBOL_Link". No partner password is read.
// Every count, cursor or fetch failure fails the writer, so that no short file
// passes for an export.
#include <cstdio>
#include <string>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "writers.h"

namespace {

constexpr const char* kGroup = "ZIBOL_Link";

// Reports the failed statement and returns 1, so that callers can pass its result straight on as
// their own failure.
int failed(const char* table, const char* operation, int32_t code) {
    ExportMessage(6422, "\n %s", kGroup, table, operation, static_cast<int>(code));
    return 1;
}

// A text column without its trailing blanks (NULL: empty).
std::string text(const rdx::Statement& st, int position) {
    std::string value;
    int16_t indicator = 0;
    // A NULL and a column that can't be read both become an empty text, so the keyword is still
    // written, with an empty value.
    if (st.columnText(position, &value, &indicator) != 0 || indicator < 0) return "";
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

// NULL reads as 0. A NULL flag is therefore written as "NO", a NULL port as "0" and a NULL
// password method as "crypt".
int32_t number(const rdx::Statement& st, int position) {
    int32_t value = 0;
    int16_t indicator = 0;
    if (st.column(position, &value, &indicator) != 0 || indicator < 0) return 0;
    return value;
}

const char* yesNo(int32_t flag) { return flag != 0 ? "YES" : "NO"; }

// Gives 0 with *n set, or 1 after reporting. The table name goes into the statement as it stands;
// the callers pass literals.
int count(const char* table, int32_t* n) {
    rdx::Statement st(std::string("SELECT COUNT(*) FROM ") + table);
    int32_t code = st.selectRow();
    if (code == 0) code = st.column(1, n);
    return code == 0 ? 0 : failed(table, "SELECT COUNT", code);
}

int localNode(ExportFile& out, int32_t rows) {
    printf("\n      ZIBOL Link Local Node is exported");
    out.open("Local_Node");
    // The import's layout needs a local node, so an empty table is written as the node "INITIAL"
    // instead of an empty group.
    if (rows == 0) {
        out.keyword("Nodename", "INITIAL");
    } else {
        rdx::Statement cursor("SELECT NODENAME FROM QRXMLL ORDER BY NODENAME");
        if (int32_t code = cursor.open(); code != 0) return failed("QRXMLL", "OPEN CURSOR", code);
        int32_t code;
        while ((code = cursor.fetch()) == 0) out.keyword("Nodename", text(cursor, 1));
        cursor.close();
        // The fetch loop ends at any code but 0. Only RDX_SQL_NOT_FOUND means that all rows were
        // read; another code is an error in the middle of the table.
        if (code != RDX_SQL_NOT_FOUND) return failed("QRXMLL", "FETCH", code);
    }
    out.close();
    out.endComment("Local_Node");
    printf("\n      ZIBOL Link  Local Node export finished\n");
    return 0;
}

int partnerNodes(ExportFile& out) {
    printf("\n      ZIBOL Link Partner Nodes are exported");
    rdx::Statement cursor(
        "SELECT NODENAME, SYMDEST, CSIUSER, PWMETHOD, HOSTNAME, MSGPORT, TPNAME, GATEWAY FROM QRXMLISC ORDER BY NODENAME");
    // The cursor is opened before the group, so a failed open leaves no half-written Partner_Nodes
    // behind.
    if (int32_t code = cursor.open(); code != 0) return failed("QRXMLISC", "OPEN CURSOR", code);
    out.open("Partner_Nodes");
    int32_t code;
    while ((code = cursor.fetch()) == 0) {
        const std::string node = text(cursor, 1);
        out.open("Partner_Node");
        out.keyword("Nodename", node);
        out.keyword("SNA_Symbolic_Destination", text(cursor, 2));
        out.keyword("User_ID", text(cursor, 3));
        int32_t method = number(cursor, 4);
        // 0 gives "crypt", 1 gives "basic", and any other value, such as 2, an empty text; the
        // keyword line itself is never left out.
        out.keyword("Passwd_Encrypt_Method", method == 0 ? "crypt" : method == 1 ? "basic" : "");
        out.keyword("TCP/IP_Host_Name", text(cursor, 5));
        out.keyword("TCP/IP_Port_Number", std::to_string(number(cursor, 6)));
        out.keyword("SNA_TP_Name", text(cursor, 7));
        out.keyword("Gateway_Alternate", text(cursor, 8));
        out.close();
        out.endComment("Partner_Node " + node);
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return failed("QRXMLISC", "FETCH", code);
    out.close();
    out.endComment("Partner_Nodes");
    printf("\n      ZIBOL Link  Partner Nodes export finished \n");
    return 0;
}

// The column positions below follow the order of this SELECT list, so a column added in the middle
// shifts every number after it.
int asps(ExportFile& out) {
    rdx::Statement cursor(
        "SELECT ASPNAME, LOCALMTP, PARTNERASP, PARTNERMTP, PARTNERNODE, SENDQ1, SENDQ2, SENDQ3, ACKWAITQ, RECVQ, "
        "PREFCONN, UXFLAG1, UXFLAG2, TRANSFERFMT, TEXTENC, ENCRYPT, AUTOSTART, DISABLED, AUTHENTICATE, FFN, "
        "APPLEXIT, SECEXIT, KEYMOD, AUDIT FROM QRXMLASP ORDER BY ASPNAME");
    if (int32_t code = cursor.open(); code != 0) return failed("QRXMLASP", "OPEN CURSOR", code);
    printf("\n      ZIBOL Link ASPs are exported");
    out.open("Application_Support");
    int32_t code;
    while ((code = cursor.fetch()) == 0) {
        const std::string name = text(cursor, 1);
        out.open("ASP");
        out.keyword("Local_ASP_Name", name);
        const char* names[] = {"Local_MTP_Name",    "Partner_ASP_Name",  "Partner_MTP_Name", "Partner_Node_Name",
                               "Urgent_Send_Queue", "Normal_Send_Queue", "Low_Send_Queue",   "ACK_Wait_Queue",
                               "Receive_Queue"};
        // names[i] belongs to column i + 2: i = 0 reads LOCALMTP at position 2 and i = 8 reads
        // RECVQ at position 10.
        for (int i = 0; i < 9; ++i) out.keyword(names[i], text(cursor, i + 2));
        int32_t connection = number(cursor, 11);
        // Values other than 1 and 2 have no word in the file, so the line is left out and the ASP
        // carries no preference.
        if (connection == 1 || connection == 2) out.keyword("Preferred_Connection", connection == 1 ? "SNA APPC" : "TCP/IP");
        out.keyword("User_Exit_Flag_1", yesNo(number(cursor, 12)));
        out.keyword("User_Exit_Flag_2", yesNo(number(cursor, 13)));
        // Format and encoding together select one word, for example 'N' with 'E' gives "Line
        // EBCDIC". A pair that none of the three tests matches, such as 'Q' with 'E', writes no
        // Transfer_Format line.
        int32_t format = number(cursor, 14), encoding = number(cursor, 15);
        if (format == 'Q' && encoding == 'A') out.keyword("Transfer_Format", "Queue Buffer");
        if (format == 'N' && encoding == 'A') out.keyword("Transfer_Format", "Line ASCII");
        if (format == 'N' && encoding == 'E') out.keyword("Transfer_Format", "Line EBCDIC");
        out.keyword("Encryption", yesNo(number(cursor, 16)));
        out.keyword("Autostart", yesNo(number(cursor, 17)));
        // The column is a "disabled" flag, so the sense is turned round: 0 is written as
        // "Enabled".
        out.keyword("State_of_Receiving_Process", number(cursor, 18) != 0 ? "Disabled" : "Enabled");
        out.keyword("Authentication", yesNo(number(cursor, 19)));
        out.keyword("Description", text(cursor, 20));
        out.keyword("Application_User_Exit", text(cursor, 21));
        out.keyword("Security_User_Exit", text(cursor, 22));
        out.keyword("Security_Key_Modifier", text(cursor, 23));
        out.keyword("Message_Audit_Logging", yesNo(number(cursor, 24)));
        out.close();
        out.endComment("ASP " + name);
    }
    cursor.close();
    if (code != RDX_SQL_NOT_FOUND) return failed("QRXMLASP", "FETCH", code);
    out.close();
    out.endComment("Application_Support");
    printf("\n      ZIBOL Link ASP export finished\n");
    return 0;
}

}  // namespace

int ExportZibolLink(ExportFile& out) {
    printf("\n   ZIBOL Link entries are exported");
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return 1;
    // All three tables are counted before the first line is written, so a table that can't be read
    // stops the writer before the table header. The counts also decide which groups appear:
    // partners and ASPs without rows get no group at all.
    int32_t locals = 0, partners = 0, aspRows = 0;
    int result = count("QRXMLL", &locals);
    if (result == 0) result = count("QRXMLISC", &partners);
    if (result == 0) result = count("QRXMLASP", &aspRows);
    if (result == 0) {
        out.tableHeader(kGroup);
        result = localNode(out, locals);
    }
    if (result == 0 && partners > 0) result = partnerNodes(out);
    if (result == 0 && aspRows > 0) result = asps(out);
    // Reached on success and on failure alike, so the connection is given back before the result
    // is looked at.
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    if (result != 0) return result;
    // Closes the "ZIBOL_Link" table that tableHeader opened at level 1. It comes after the check,
    // so a failed export never looks complete.
    out.close();
    out.componentEnd("ZIBOL Link");
    printf("\n   ZIBOL Link export finished\n");
    return 0;
}
