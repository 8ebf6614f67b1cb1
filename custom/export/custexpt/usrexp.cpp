// The user rights writer: every right of the database, numbered for the file,
// and every user awaiting or holding approval with his granted rights, the
// queues of each queue right and the message types of "Messages - Create". A
// user without any grant is written too, so that an import of the file keeps him.
#include <cstdio>
#include <string>
#include <vector>

#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "sqlconct/sqlconct.h"
#include "writers.h"

namespace {

// Heads the table in the file and is the first argument of each error message here, so a reader of
// the log sees which table was being written.
const char* const kTable = "User_Rights";

// One right as the file knows it. The number is its place in the export, counted from 1, while id
// is the key RIGHTID that grants refer to. userGroup translates from id to number, and details
// tells it whether to look for the user's queues under that right.
struct Right {
    int number;
    std::string name;
    int32_t id;
    bool details;
};

// Cuts blanks at the end only; leading ones stay, and a text of nothing but blanks becomes empty.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The result is 1 in every case, so a caller can report and leave in a single return statement.
int sqlFailed(const char* table, const char* operation, int32_t code) {
    ExportMessage(6422, "\n %s", kTable, table, operation, static_cast<int>(code));
    return 1;
}

// Each null entry is a gap that note() fills with a group name in order: the first with
// "All_Access_Rights", any later one with "All_Users". Moving or adding a null entry changes which
// name appears where.
const char* const kNote[] = {
    ";          +------------------------------------------+ ", ";          !     Important Note                       ! ",
    ";          !     ==============                       ! ", ";          ! The user should not change the           ! ",
    ";          ! informations in following part           ! ", ";          !                                          ! ",
    nullptr,
    ";          !                                          ! ", ";          ! in ASCII file !!!                        ! ",
    ";          ! All changes are rejected when ASCII file ! ", ";          ! is read by the import tool qrxbtimp!     ! ",
    ";          ! Only data in part                        ! ", ";          !                                          ! ",
    nullptr,
    ";          !                                          ! ", ";          ! may be changed.                          ! ",
    ";          +------------------------------------------+ ",
};

void note(ExportFile& out) {
    int names = 0;
    for (const char* line : kNote) {
        if (line) {
            out.put(std::string("\n") + line);
            continue;
        }
        char text[80];
        // The name is padded to 31 columns so that the right border stays in line with the fixed
        // lines of the box.
        snprintf(text, sizeof text, ";          !        %-31s   !", names++ == 0 ? "All_Access_Rights" : "All_Users");
        out.put(std::string("\n") + text);
    }
}

// The queues a right may carry, as comments: none when its purpose group list
// is missing or malformed or one of its groups has no queue. 0, or 1 after
// message 6415 when the control tables cannot be read.
int associatedQueues(ExportFile& out, int32_t right) {
    rdx::Statement info("SELECT RINFO FROM QRXRINFO WHERE RIGHTID = ?");
    std::string text;
    // A right without a readable RINFO row simply gets no queue comments; this does not fail the
    // export.
    if (info.bindInt32(1, right).selectRow() != 0 || info.columnText(1, &text) != 0) return 0;
    std::vector<RightPurposeGroup> groups;
    std::string failure;
    int read = ReadRightPurposeGroups(text, &groups, &failure);
    // Result 6 alone fails the writer. Other nonzero results only suppress the comments.
    if (read == 6) {
        ExportMessage(6415, "\n %s", kTable, failure.c_str());
        return 1;
    }
    if (read != 0) return 0;
    // All groups are checked before the first line is written, so a list is complete or absent.
    // With queues A and B in one group and none in the next, not even A and B appear.
    for (const RightPurposeGroup& g : groups)
        if (g.queues.empty()) return 0;
    // Indents by five blanks per open level plus ten: level 2 gives 20 blanks after the semicolon.
    const std::string blanks(5 * static_cast<size_t>(out.level()) + 10, ' ');
    for (const RightPurposeGroup& g : groups)
        for (const std::string& q : g.queues) out.put("\n;" + blanks + "Associated Queue  =  " + q);
    return 0;
}

// The message types of the user, grouped by application.
int messageTypes(ExportFile& out, const std::string& user) {
    // The order by APPLID brings the rows of one application together; the grouping below compares
    // each row with the one before and would open an application twice without it.
    rdx::Statement cursor("SELECT APPLID, CATID, MSGTYPES, FILTER, INCLUDENEW FROM QRXSGTSD WHERE USERID = ? "
                          "ORDER BY APPLID, CATID");
    int32_t code = cursor.bindChar(1, user, 8).open();
    if (code != 0) return sqlFailed("QRXSGTSD", "OPEN CURSOR", code);
    bool opened = false;
    std::string application;
    while ((code = cursor.fetch()) == 0) {
        std::string appl, cat, text, filter;
        int16_t textNull = 0, filterNull = 0, include = 0, includeNull = 0;
        cursor.columnText(1, &appl);
        cursor.columnText(2, &cat);
        cursor.columnText(3, &text, &textNull);
        cursor.columnText(4, &filter, &filterNull);
        cursor.column(5, &include, &includeNull);
        appl = trimmed(appl);
        // Besides dropping a nameless row, this keeps an empty "application" free to mean that no
        // Application group is open yet.
        if (appl.empty()) continue;
        // Opened at the first usable row, so a user without message types gets no empty group.
        if (!opened) {
            out.open("Message_Types");
            opened = true;
        }
        // A change of application closes the old group before the new one opens. For rows (A,1),
        // (A,2), (B,1), A opens once and closes at the third row; B is left for the code after the
        // loop.
        if (appl != application) {
            if (!application.empty()) {
                out.close();
                out.endComment("Application " + application);
            }
            application = appl;
            out.open("Application");
            out.keyword("Name", appl);
        }
        cat = trimmed(cat);
        out.open("Category");
        out.keyword("Name", cat);
        // INCLUDENEW decides what a category lists: 1 writes the filter, 0 the single message
        // types. With NULL or another value the category carries just its name.
        if (includeNull >= 0) {
            if (include == 1 && filterNull >= 0) {
                out.keyword("Filter", trimmed(filter));
            } else if (include == 0 && textNull >= 0 && text.size() >= 2) {
                // Splits at blanks. "100  103" gives 100, then an empty piece between the two
                // blanks that is skipped, then 103, whose end is the end of the text.
                size_t at = 0;
                while (at < text.size()) {
                    size_t end = text.find(' ', at);
                    if (end == std::string::npos) end = text.size();
                    if (end > at) out.keyword("Message_Type", text.substr(at, end - at));
                    at = end + 1;
                }
            }
        }
        out.close();
        out.endComment("Category " + cat);
    }
    cursor.close();
    // The fetch loop stops at any nonzero code, and just "not found" means that all rows were
    // read. The same test follows the other fetch loops.
    if (code != RDX_SQL_NOT_FOUND) return sqlFailed("QRXSGTSD", "FETCH", code);
    // The last application has no following row to close it.
    if (!application.empty()) {
        out.close();
        out.endComment("Application " + application);
    }
    if (opened) {
        out.close();
        out.endComment("Message_Types");
    }
    return 0;
}

// The User group of one user.
int userGroup(ExportFile& out, const std::string& user, const std::string& lt, const std::vector<Right>& rights,
              int createNumber) {
    out.open("User");
    out.keyword("UserID", user);
    out.keyword("Assigned_LT", lt);
    // The grants are read by RIGHTID, the order in which the rights were numbered, so the numbers
    // of a user ascend in the file.
    rdx::Statement grants("SELECT RIGHTID FROM QRXRGHSD WHERE USERID = ? ORDER BY RIGHTID");
    int32_t code = grants.bindChar(1, user, 8).open();
    if (code != 0) return sqlFailed("QRXRGHSD", "OPEN CURSOR", code);
    while ((code = grants.fetch()) == 0) {
        int32_t id = 0;
        grants.column(1, &id);
        const Right* right = nullptr;
        for (const Right& r : rights)
            if (r.id == id) right = &r;
        // A grant naming a right outside the list has no number to be written with, so the whole
        // export fails instead of losing the grant silently.
        if (!right) {
            ExportMessage(6435, "\n %s", kTable, std::to_string(id).c_str(), "QRXFKDEF ");
            return 1;
        }
        char number[16];
        // Must build the same text as the keyword in exportRights, because this is how a grant
        // points to its right: number 7 gives "Right_0007" in both places.
        snprintf(number, sizeof number, "%s%04d", "Right_", right->number);
        out.keyword("Granted_Right", number);
        if (right->details) {
            rdx::Statement queues("SELECT QUEUENAME FROM QRXQURSD WHERE USERID = ? AND RIGHTID = ? ORDER BY QUEUENAME");
            int32_t q = queues.bindChar(1, user, 8).bindInt32(2, id).open();
            if (q != 0) return sqlFailed("QRXQURSD", "OPEN CURSOR", q);
            bool opened = false;
            while ((q = queues.fetch()) == 0) {
                std::string name;
                queues.columnText(1, &name);
                // "Details" appears with the first queue; a right that may have queues but has
                // none for this user stays a bare Granted_Right.
                if (!opened) out.open("Details");
                opened = true;
                out.keyword("Queue", trimmed(name));
            }
            queues.close();
            if (q != RDX_SQL_NOT_FOUND) return sqlFailed("QRXQURSD", "FETCH", q);
            if (opened) {
                out.close();
                out.endComment("Details");
            }
        }
        // The message types follow directly after the grant they belong to. When the database has
        // no such right, createNumber is 0 and matches nothing, as numbers begin at 1.
        if (right->number == createNumber && messageTypes(out, user) != 0) return 1;
    }
    grants.close();
    if (code != RDX_SQL_NOT_FOUND) return sqlFailed("QRXRGHSD", "FETCH", code);
    out.close();
    out.endComment("User " + user);
    return 0;
}

// Rights come first, since the users' grants are written with the numbers given out here. An empty
// QRXFKDEF leaves the table header and its close with nothing between them.
int exportRights(ExportFile& out) {
    rdx::Statement count("SELECT COUNT(*) FROM QRXFKDEF");
    int32_t rows = 0;
    int32_t code = count.selectRow();
    if (code == 0) code = count.column(1, &rows);
    if (code != 0) return sqlFailed("QRXFKDEF", "SELECT COUNT", code);
    printf("\n   ZIBOL User Right Data are exported");
    out.tableHeader(kTable);
    if (rows > 0) {
        printf("\n      All Right Data are exported");
        rdx::Statement cursor("SELECT RIGHTID, RIGHTNAME, QUEUEFLAG FROM QRXFKDEF ORDER BY RIGHTID");
        if ((code = cursor.open()) != 0) return sqlFailed("QRXFKDEF", "OPEN CURSOR", code);
        out.open("All_Access_Rights");
        note(out);
        std::vector<Right> rights;
        int createNumber = 0;
        while ((code = cursor.fetch()) == 0) {
            // Numbers run without gaps whatever the ids are: ids 10, 20 and 35 become 1, 2 and 3.
            // They hold for this file alone, since a right added or removed shifts those after it.
            Right r{static_cast<int>(rights.size()) + 1, "", 0, false};
            int16_t flag = 0;
            cursor.column(1, &r.id);
            cursor.columnText(2, &r.name);
            cursor.column(3, &flag);
            r.name = trimmed(r.name);
            // Flags 0 to 2 make userGroup look for queues, but only 1 and 2 also bring the
            // associated queue comments below. Flag 0 therefore gives user queues without
            // comments.
            r.details = flag >= 0 && flag <= 2;
            char keyword[16];
            snprintf(keyword, sizeof keyword, "%s%04d", "Right_", r.number);
            out.keyword(keyword, r.name);
            // The comparison is exact and relies on the trailing blanks having been cut above.
            if (r.name == "Messages - Create") createNumber = r.number;
            if ((flag == 1 || flag == 2) && associatedQueues(out, r.id) != 0) return 1;
            rights.push_back(r);
        }
        cursor.close();
        if (code != RDX_SQL_NOT_FOUND) return sqlFailed("QRXFKDEF", "FETCH", code);
        out.close();
        out.endComment("All_Access_Rights");
        printf("\n      All Right Data export finished\n");

        // Every user, also one without a grant.
        rdx::Statement users("SELECT USERID, LTID FROM QRXUSRSD ORDER BY USERID");
        if ((code = users.open()) != 0) return sqlFailed("QRXUSRSD", "OPEN CURSOR", code);
        printf("\n      User Right Data are exported");
        out.open("All_Users");
        while ((code = users.fetch()) == 0) {
            std::string user, lt;
            users.columnText(1, &user);
            users.columnText(2, &lt);
            if (userGroup(out, trimmed(user), trimmed(lt), rights, createNumber) != 0) return 1;
        }
        users.close();
        if (code != RDX_SQL_NOT_FOUND) return sqlFailed("QRXUSRSD", "FETCH", code);
        out.close();
        out.endComment("All_Users");
    }
    // Closes the level begun by tableHeader.
    out.close();
    return 0;
}

}  // namespace

int ExportUserRights(ExportFile& out) {
    if (SqlConnectToDBs("QRXCNTRL", nullptr) != 0) return 1;
    // The result is kept instead of returned at once, so that the disconnect also runs after a
    // failure. The statements are local to exportRights and are gone by then. The component end
    // comment is written on success only.
    int result = exportRights(out);
    SqlDisconnectFromDBs("QRXCNTRL", nullptr);
    if (result != 0) return result;
    out.componentEnd("User Rights");
    printf("\n      User Right Data export finished\n");
    printf("\n   ZIBOL User Rights export finished\n");
    return 0;
}
