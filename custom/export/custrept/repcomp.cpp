// The component sections of the customization report: ZOV, host link and
// automatic print in the component data group, the alarm list at the end of
// the system configuration. They read the control database; a failure is
// written into the report and ends only its section (or part of it).
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alarmdb/alarmdb.h"
#include "guikit/slist.h"
#include "hlnkcomn/hldefs.h"
#include "rdx/sqlcode.h"
#include "report.h"
#include "usedfdb/usedfdb.h"

namespace {

const char* const B = kReportBlanks;

// A text field up to its first zero byte, trailing blanks removed.
std::string trimmed(const char* field, size_t size) {
    // strnlen stops at the field's size, so a field filled to its last byte without a zero is read
    // no further than its end. With size 9, the bytes "AB", blanks and a zero give "AB", and a
    // field of blanks alone gives the empty string that the callers test for.
    std::string s(field, strnlen(field, size));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Blanks go from the end only; leading and inner blanks stay in the text.
    return s;
}
// Takes the size from the array type, so it works on the record's own char arrays. A plain char
// pointer does not match it and needs the form with an explicit size.
template <size_t N>
std::string trimmed(const char (&field)[N]) {
    return trimmed(field, N);
}

// --- ZOV ------------------------------------------------------------------

void zovQueues(FILE* f) {
    // RDX_SQL_NOT_FOUND is not a failure here. The record starts zeroed, so unless the call fills
    // it, the three names are empty and the row shows "--None--" three times.
    WKSTQUEUES ws{};  // the empty workstation name: the ZOV background process
    const int32_t rc = SqlReadWorkstation(&ws);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadWorkstation returns %d\n", rc);
        return;
    }
    // The placeholder is exactly eight characters, the width of the %-8s columns, so an empty
    // queue keeps the table aligned. The lambda returns a string by value; the temporaries live
    // until the end of the fprintf statement, so the c_str() pointers passed there stay valid.
    auto queue = [](const char (&name)[9]) {
        std::string q = trimmed(name);
        return q.empty() ? std::string("--None--") : q;
    };
    // Only the data row and the closing border are written here. The three head lines come from
    // ReportZOV before the read, so an SQL error stands below an already printed table head.
    fprintf(f, "\n%-.19s!  %-8s  !  %-8s  !  %-8s  !", B, queue(ws.rcvMsgQueue).c_str(), queue(ws.nakMsgQueue).c_str(),
            queue(ws.rcvCmdQueue).c_str());
    fprintf(f, "\n%-.19s+------------+------------+------------+", B);
}

// Prints the four numeric ZOV settings in a box. The read comes before the title, so a failure
// leaves one error line and no empty box. A missing row is accepted, and the zeroed record then
// prints 0 for each value the call did not set.
void zovDefinitions(FILE* f) {
    USEDEF def{};
    const int32_t rc = SqlReadDefinitions(&def);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadDefinitions returns %d\n", rc);
        return;
    }
    fprintf(f, "\n\n\n%-.25s+-------------------------+", B);
    fprintf(f, "\n%-.25s! ZOV Timeout Definitions !", B);
    fprintf(f, "\n%-.25s+-------------------------+\n\n", B);
    fprintf(f, "%-.16s+-------------------------------------------+\n", B);
    const char* empty = "%-.16s!                                           !\n";
    // Pairs each line's format with its value, so that one loop can print all of them. Every
    // format must take exactly two strings, first the indentation and then the value as text,
    // because the loop passes the same two arguments to each.
    const struct {
        const char* format;
        int16_t value;
    } lines[] = {
        {"%-.16s!  Timeout for Certificates:      %-3s       !\n", def.certTimeout},
        {"%-.16s!  Timeout for BKE:               %-3s       !\n", def.bkeTimeout},
        {"%-.16s!  Certificates expiry after:     %-3s       !\n", def.certExpiry},
        {"%-.16s!  BKE Start:                     %-3s       !\n", def.bkeStart},
    };
    // An empty box line goes before each value and one more after the loop, which gives the four
    // values five spacer lines.
    for (const auto& line : lines) {
        fprintf(f, empty, B);
        fprintf(f, line.format, B, std::to_string(line.value).c_str());
    }
    fprintf(f, empty, B);
    fprintf(f, "%-.16s+-------------------------------------------+\n", B);
}

// The non-delivery and delivery notification marks of a delivery monitoring
// code. A blank (or empty) code is a normal message without notification.
void marks(const char* code, char* nonDelivery, char* notification) {
    // Only the first character counts. '1' sets the non-delivery mark alone, '2' the notification
    // mark alone and '3' both, so the code reads as the sum of the two marks.
    switch (code[0]) {
    case '0':
    case ' ':
    case '\0': *nonDelivery = '-', *notification = '-'; break;
    case '1': *nonDelivery = 'X', *notification = '-'; break;
    case '2': *nonDelivery = '-', *notification = 'X'; break;
    case '3': *nonDelivery = 'X', *notification = 'X'; break;
    // An unknown code is shown as '?' in both columns, so it can be told apart from '-', which
    // means not requested. Both outputs are set on every path, so the caller may leave its
    // variables uninitialized.
    default: *nonDelivery = '?', *notification = '?'; break;
    }
}

// Prints the message header table in two database steps: the row count, which sizes the buffer,
// and then the rows. The table head is written before either step, so an error or the "No ZOV
// Message Headers" line appears below it.
void zovHeaders(FILE* f) {
    const char* border = "\n%-.2s+-------------+----------+----------+-------------+----------+----------+";
    fprintf(f, "\n\n%-.27s+---------------------+", B);
    fprintf(f, "\n%-.27s! ZOV Message Headers !", B);
    fprintf(f, "\n%-.27s+---------------------+\n", B);
    fprintf(f, border, B);
    fprintf(f, "\n%-.2s! Destination ! Non-deli ! Del Noti ! Emitting LT ! Priority ! Obsol Per!", B);
    fprintf(f, border, B);
    int16_t count = 0;
    int32_t rc = SqlGetDestinationCount(&count);
    if (rc != 0) {
        fprintf(f, "\nERROR: SqlGetDestinationCount returns %d\n", rc);
        return;
    }
    // Stops a zero or negative count before it is cast to size_t, where a negative number would
    // become a huge allocation size.
    if (count <= 0) {
        fprintf(f, "\n%-.24s--- No ZOV Message Headers ---\n", B);
        return;
    }
    // calloc matters here, not just for the memory: rows that the read does not fill stay zeroed,
    // and the print loop takes an empty destination as the end of the data.
    auto* headers = static_cast<MSGHEADER*>(std::calloc(static_cast<size_t>(count), sizeof(MSGHEADER)));
    if (headers == nullptr) {
        fprintf(f, "\nERROR: Unable to allocate memory for pMsgHeader\n");
        return;
    }
    rc = SqlReadAllMsgHeader(headers, count);
    // Two codes besides 0 are accepted. The count and the rows are read by separate calls, so the
    // table may differ between them; with USEDF_MORE_ROWS the loop still prints no more than the
    // count entries the buffer holds.
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND && rc != USEDF_MORE_ROWS) {
        fprintf(f, "\nERROR: SqlReadAllMsgHeader returns %d\n", rc);
        std::free(headers);
        return;
    }
    // Example: with a count of 5 and three rows filled, entries 0 to 2 are printed and entry 3,
    // still zeroed, ends the loop.
    for (int16_t i = 0; i < count; ++i) {
        const MSGHEADER& h = headers[i];
        if (h.destination[0] == '\0') break;  // fewer rows than counted
        char nonDelivery, notification;
        marks(h.delivMonitoring, &nonDelivery, &notification);
        fprintf(f, "\n%-.2s! %-12s!    %c     !    %c     ! %-12s!    %-6s!    %-6s!", B, trimmed(h.destination).c_str(),
                nonDelivery, notification, trimmed(h.emittingLT).c_str(), trimmed(h.priority).c_str(),
                trimmed(h.obsolescence).c_str());
        // The border after each row also closes the table, so nothing is left to print after the
        // loop.
        fprintf(f, border, B);
    }
    std::free(headers);
}

// Prints the three centre addresses in one box. On an SQL error it returns before the title,
// leaving only the error line. A missing row still gives the box, with blanks for the fields that
// the call left zeroed.
bool zovDestinations(FILE* f) {
    DEST dest{};
    const int32_t rc = SqlReadDestination(&dest);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadDestination returns %d\n", rc);
        return false;
    }
    fprintf(f, "\n\n\n%-.23s+-----------------------------+", B);
    fprintf(f, "\n%-.23s! ZOV S.W.I.F.T. Destinations !", B);
    fprintf(f, "\n%-.23s+-----------------------------+\n\n", B);
    fprintf(f, "%-.14s+------------------------------------------------+\n", B);
    // Used as a format with the indentation as its one argument. The width between its marks has
    // to equal that of the top and bottom borders.
    const char* empty = "%-.14s!                                                !\n";
    fprintf(f, empty, B);
    fprintf(f, "%-.14s!  Key Certification Center:      %-12s   !\n", B, trimmed(dest.keyCertCenter).c_str());
    fprintf(f, empty, B);
    fprintf(f, "%-.14s!  Card Management Center:        %-12s   !\n", B, trimmed(dest.cardMgmtCenter).c_str());
    fprintf(f, empty, B);
    fprintf(f, "%-.14s!  Support Center:                %-12s   !\n", B, trimmed(dest.supportCenter).c_str());
    fprintf(f, empty, B);
    fprintf(f, "%-.14s+------------------------------------------------+\n", B);
    return true;
}

// --- Host link --------------------------------------------------------------

const char* const kAspHead[] = {
    "+---------+---------+--------------------------+-----------------+------------+\n",
    "!  ASP    ! PARTNER !          QUEUES          ! FLAGS           !            !\n",
    "+---------+---------+--------+--------+--------+-----------------+------------+\n",
    "!  ASP    !  ASP    !Receive !Send    !Ack Wait!User Exit Flag1  ! Transfer   !\n",
    "!  Name   !  Name   !        !        !        !! User Exit Flag2! Format     !\n",
    "!         !         !        ! Urgent !        !! ! Autom. Start !            !\n",
    "!  MTP    !  MTP    !        !        !        !! ! ! Encryption ! Preferred  !\n",
    "!  Name   !  Name   !        ! Normal !        !! ! ! ! Authent. ! Connection !\n",
    "!         !         !        !        !        !! ! ! ! ! Message!            !\n",
    "!         !  Node   !        ! Low    !        !! ! ! ! ! Audit  ! Application!\n",
    "!         !  Name   !        !        !        !! ! ! ! ! Logging! User Exit  !\n",
    "!         !         !        !        !        !! ! ! ! ! !      !            !\n",
    "!         !         !        !        !        !! ! ! ! ! !      ! Security   !\n",
    "!         !         !        !        !        !! ! ! ! ! !      ! User Exit  !\n",
    "!         !         !        !        !        !! ! ! ! ! !      !            !\n",
    "!         !         !        !        !        !! ! ! ! ! !      ! Security   !\n",
    "!         !         !        !        !        !! ! ! ! ! !      ! Key Modif. !\n",
    "#=========#=========#========#========#========#!=!=!=!=!=!======#============#\n",
};

// Column heads of the partner table. Each entry printed by partnerNodes takes two lines, the
// second holding the host name across all columns but the first, and the last head lines show the
// same layout. A change of a column width has to be made here, in the row format and in the part
// border together.
const char* const kPartnerHead[] = {
    "+----------+----------+----------+----------+--------------+------+----------+\n",
    "! Partner  ! Symbolic ! Trans-   ! User ID  !   Password   ! Port ! Alternate!\n",
    "! Node     ! Destina- ! action   !          +------+-------+ No.  ! Gateway  !\n",
    "! Name     ! tion     ! Program  !          ! Used !Encrypt!      !          !\n",
    "!          !          ! Name     !          !   ?  !Method !      !          !\n",
    "!          +----------+----------+----------+------+-------+------+----------+\n",
    "!          ! Host Name                                                       !\n",
    "+==========+==========+==========+==========+======+=======+======+==========+\n",
};

// Any nonzero byte counts as set, not only 1.
char mark(unsigned char flag) { return flag != 0 ? 'X' : '-'; }

// A queue name of an ASP definition; "None" when it is empty.
std::string queueOf(const char (&name)[9]) {
    // Uses the shorter word "None", unlike the ZOV queue table; the eight-character columns of the
    // ASP rows pad it.
    std::string q = trimmed(name);
    return q.empty() ? std::string("None") : q;
}

// The text depends on both fields together. 'N' with 'A' gives "Line ASCII" and 'N' with 'E' gives
// "Line EBCDIC", while 'Q' is known only with 'A'; 'Q' with 'E' prints "unknown", as does any
// other pair.
const char* transferFormat(const ACT_ASP_ENTRY& a) {
    if (a.transferFormat == 'Q' && a.textEncoding == 'A') return "Queue Buffer";
    if (a.transferFormat == 'N' && a.textEncoding == 'A') return "Line ASCII";
    if (a.transferFormat == 'N' && a.textEncoding == 'E') return "Line EBCDIC";
    return "unknown";
}

// One ASP definition takes five lines and a border, because its columns hold several values below
// each other, in the order of kAspHead. The send column shows sendQueue[0], [1] and [2] on the
// first three lines, under the head's Urgent, Normal and Low.
void asp(FILE* f, const ACT_ASP_ENTRY& a) {
    // Widths such as %-8.8s both pad and cut, so an overlong name is shortened rather than pushing
    // the columns apart. The flags column has 17 places: the first line fills it with six marks,
    // five blanks between them and six behind (6 + 5 + 6 = 17), and the other lines with 17
    // blanks.
    const char* five = "! %-8.8s! %-8.8s!%-8.8s!%-8.8s!%-8.8s!%-.17s!%-12.12s!\n";
    fprintf(f, "! %-8.8s! %-8.8s!%-8.8s!%-8.8s!%-8.8s!%c %c %c %c %c %c      !%-12.12s!\n", trimmed(a.localAsp).c_str(),
            trimmed(a.partnerAsp).c_str(), queueOf(a.receiveQueue).c_str(), queueOf(a.sendQueue[0]).c_str(),
            queueOf(a.ackWaitQueue).c_str(), mark(a.userExitFlag1), mark(a.userExitFlag2), mark(a.autoStart),
            mark(a.encrypt), mark(a.authenticate), mark(a.auditFlag), transferFormat(a));
    // Only 1 and 2 name a connection; every other value, 0 included, prints "none".
    const char* connection = a.prefConnection == 1 ? "APPC" : a.prefConnection == 2 ? "TCP/IP" : "none";
    fprintf(f, five, trimmed(a.localMtp).c_str(), trimmed(a.partnerMtp).c_str(), B, queueOf(a.sendQueue[1]).c_str(), B,
            B, connection);
    fprintf(f, five, B, trimmed(a.partnerNode).c_str(), B, queueOf(a.sendQueue[2]).c_str(), B, B,
            trimmed(a.applExit).c_str());
    // The last two lines carry only the security exit and the key modifier in the right-hand
    // column. Passing B in a name column prints blanks there, because the precision cuts it to the
    // column's width.
    fprintf(f, five, B, B, B, B, B, B, trimmed(a.securityExit).c_str());
    fprintf(f, five, B, B, B, B, B, B, trimmed(a.keyModifier).c_str());
    fprintf(f, "+---------+---------+--------+--------+--------+-----------------+------------+\n");
}

// false when the section ends here.
bool asps(FILE* f) {
    // The count sizes the list below. A missing result and a count of zero or less are both
    // treated as "no ASPs", which also keeps a negative count out of the size_t cast.
    int32_t count = 0;
    int32_t rc = CountASPDefs(&count);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: Cannot get Count of ASP definitions with CountASPDefs from database(SQL error %ld",
                static_cast<long>(rc));
        return false;
    }
    // Returning false makes ReportHostLink stop, so without ASP definitions the partner nodes are
    // not listed either.
    if (rc == RDX_SQL_NOT_FOUND || count <= 0) {
        fprintf(f, "%-.25sNo ASPs are defined\n", B);
        return false;
    }
    auto* list = static_cast<ACT_ASP_ENTRY*>(std::calloc(static_cast<size_t>(count), sizeof(ACT_ASP_ENTRY)));
    if (list == nullptr) {
        fprintf(f, "\nERROR: Unable to allocate memory\n");
        return false;
    }
    // The call gets no capacity, only the pointer; the room for the entries comes from the
    // CountASPDefs result just before.
    rc = GetListofASPs(list);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: Cannot get List of ASP definitions with GetListofASPs from database(SQL error %ld",
                static_cast<long>(rc));
        std::free(list);
        return false;
    }
    fprintf(f, "\n%-.31sASP Definitions\n", B);
    for (const char* line : kAspHead) fputs(line, f);
    for (int32_t i = 0; i < count; ++i) asp(f, list[i]);
    // From the allocation on, every way out of this function frees the list, the error return
    // above included. A new early return has to do the same.
    std::free(list);
    return true;
}

// Lists the partner nodes, reached only when asps has printed its table. It counts first,
// allocates for that count and then reads, and each failure ends the function with its own
// message.
void partnerNodes(FILE* f) {
    fprintf(f, "\n");
    int32_t count = 0;
    int32_t rc = CountNodeDefs(&count);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: Cannot get Count of Nodes with CountNodeDefs from database(SQL error %ld",
                static_cast<long>(rc));
        return;
    }
    if (rc == RDX_SQL_NOT_FOUND || count <= 0) {
        fprintf(f, "%-.25sNo Partner Node defined\n", B);
        return;
    }
    // Kept for the wipe at the end, which has to cover the whole buffer and not only the entries
    // printed.
    const size_t bytes = static_cast<size_t>(count) * sizeof(ACT_ISC_ENTRY);
    auto* list = static_cast<ACT_ISC_ENTRY*>(std::calloc(static_cast<size_t>(count), sizeof(ACT_ISC_ENTRY)));
    if (list == nullptr) {
        fprintf(f, "\nERROR: Unable to allocate memory\n");
        return;
    }
    int32_t sqlcode = 0;
    rc = GetListofNodes(list, &sqlcode);
    // A return code of 4 is accepted like 0 and the list is printed. Other codes are reported with
    // both the return code and the SQL code, which come back separately.
    if (rc == 0 || rc == 4) {
        const char* part = "+----------+----------+----------+------+-------+------+----------+\n";
        fprintf(f, "\n%-.27sPartner Definitions\n", B);
        for (const char* line : kPartnerHead) fputs(line, f);
        for (int32_t i = 0; i < count; ++i) {
            // The user ID and the password state come from csi[0], the first element. A password
            // counts as set when either the state says so or the first password byte is not zero.
            const ACT_ISC_ENTRY& n = list[i];
            // Only whether a password is set is shown, never the password.
            const bool password = n.csi[0].state != OZW_CSI_STATE_NONE || n.csi[0].password[0] != 0;
            // Only the values 0 and 1 have a name; others show a question mark padded to the five
            // places of the column.
            const char* method = n.pwMethod == 0 ? "crypt" : n.pwMethod == 1 ? "basic" : "  ?  ";
            fprintf(f, "! %-8.8s ! %-8.8s ! %-8.8s ! %-8.8s !   %c  ! %-5.5s ! %-4d ! %-8.8s !\n",
                    trimmed(n.partnerNode).c_str(), trimmed(n.symbolicDestination).c_str(), trimmed(n.tpName).c_str(),
                    trimmed(n.csi[0].userId).c_str(), password ? 'X' : '-', method, n.msgPort,
                    trimmed(n.gatewayNode).c_str());
            // The same border piece serves twice: behind "!" it leaves the partner node column
            // open for the host name line, and behind "+----------" it closes the entry.
            fprintf(f, "!          %s", part);
            // The host name line spans the six right-hand columns: one blank, 62 places for the
            // name and two blanks make 65, the distance between the first and the last corner of
            // the border piece. Longer names are cut at 62.
            fprintf(f, "! %-8.8s ! %-62.62s  !\n", B, trimmed(n.hostName).c_str());
            fprintf(f, "+----------%s", part);
        }
    } else {
        fprintf(f, "\nERROR: Cannot get List of Nodes with GetListofNodes from database (RC: %ld  SQL error: %ld)",
                static_cast<long>(rc), static_cast<long>(sqlcode));
    }
    // The list holds the partners' passwords in clear form.
    explicit_bzero(list, bytes);
    // The wipe must come before this free, on the success and the error path alike. explicit_bzero
    // is used because a plain memset on memory that is freed right after may be optimized away.
    std::free(list);
}

// --- Alarm lists ------------------------------------------------------------

const ADTELEMENT* alarmOf(const GkSList* alarms, const char* name) {
    // The list stores each element's address as a long next to its name, so the lookup by name
    // gives a number that is cast back to a pointer. This needs a long as wide as a pointer. The
    // result points at the element itself and may be used only while the list is alive; nullptr
    // means no alarm of that name.
    GkSListElt* e = xvt_slist_find_str(alarms, name);
    if (e == nullptr) return nullptr;
    long data = 0;
    xvt_slist_get(alarms, e, &data);
    return reinterpret_cast<const ADTELEMENT*>(data);
}

// An alarm name that the system builds for itself.
bool systemAlarm(const char* name) {
    // Compares the first three characters only, so "QRXABC" matches. Upper and lower case are
    // listed separately and mixed case is not covered: "Qrx1" does not count as a system alarm.
    for (const char* prefix : {"QRX", "HJQ", "OZW", "qrx", "hjq", "ozw"})
        if (std::strncmp(name, prefix, 3) == 0) return true;
    return false;
}

// Owns the two lists of a report section, so that each early return releases whatever exists by
// then. A list not yet created is nullptr and is skipped. The elements are freed first, because
// their addresses are held in the list that is destroyed next. Do not copy the struct: both copies
// would release the same lists.
struct AlarmLists {
    GkSList* alarms = nullptr;
    GkSList* events = nullptr;
    ~AlarmLists() {
        if (alarms != nullptr) {
            FnFreeSlistADT(alarms);
            xvt_slist_destroy(alarms);
        }
        if (events != nullptr) {
            FnFreeSlistQEDT(events);
            xvt_slist_destroy(events);
        }
    }
};

}  // namespace

// Prints the component group's first section. The head of the queue table is written here, since
// zovQueues adds only the row below it, so that call has to come directly after these lines.
void ReportZOV(FILE* f) {
    fprintf(f, "\n%-.26s+------------------------+", B);
    fprintf(f, "\n%-.26s! ZOV Background Process !", B);
    fprintf(f, "\n%-.26s+------------------------+\n", B);
    fprintf(f, "\n%-.19s+------------+------------+------------+", B);
    fprintf(f, "\n%-.19s!  Queue 1   !  Queue 2   !  Queue 3   !", B);
    fprintf(f, "\n%-.19s+------------+------------+------------+", B);
    // The parts are independent, but for the destinations, which end the section.
    zovQueues(f);
    zovDefinitions(f);
    zovHeaders(f);
    zovDestinations(f);
}

// Goes from the local definition to the ASPs and then to the partner nodes, and each step is a
// condition for the next. Without a local definition, or after an error, the section ends there.
// It starts its own page, so the caller must not add a page break before it.
void ReportHostLink(FILE* f) {
    fputs(kReportPageBreak, f);
    fprintf(f, "\n%-.28s+-------------------+", B);
    fprintf(f, "\n%-.28s!  ZIBOL Link Data  !", B);
    fprintf(f, "\n%-.28s+-------------------+", B);
    fprintf(f, "\n");
    s_localdef local{};
    const int32_t rc = GetLocalDef(&local);
    if (rc == RDX_SQL_NOT_FOUND) {
        fprintf(f, "%-.29sNo Local Definitions   \n", B);
        return;
    }
    if (rc != 0) {
        fprintf(f, "\nERROR: Cannot get local defintions with GetLocalDef from database(SQL error %ld)",
                static_cast<long>(rc));
        return;
    }
    fprintf(f, "\n\n%-.31sLocal Definition \n", B);
    fprintf(f, "%-.17s+------------------------------------------+\n", B);
    fprintf(f, "%-.17s!                                          !\n", B);
    fprintf(f, "%-.17s!  Node Name: %-8.8s                     !\n", B, trimmed(local.nodeName).c_str());
    fprintf(f, "%-.17s!                                          !\n", B);
    fprintf(f, "%-.17s+------------------------------------------+\n", B);
    if (!asps(f)) return;
    partnerNodes(f);
}

// Joins two lists by name: each print event is looked up among the alarm definitions, and the pair
// gives one row. Both lists are read before any heading is written, so a failure leaves only its
// error line.
void ReportAutoPrint(FILE* f) {
    AlarmLists lists;
    lists.alarms = xvt_slist_create();
    if (lists.alarms == nullptr) {
        fprintf(f, "\nERROR in PrintAutoPrint(): xvt_slist_create() for slistADT failed");
        return;
    }
    int32_t rc = SqlReadADT(lists.alarms);
    // An empty table is no error. The section goes on with an empty list, and the missing rows
    // show up at the end as the "No Printer queues" line.
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadADT returns %ld\n", static_cast<long>(rc));
        return;
    }
    lists.events = xvt_slist_create();
    if (lists.events == nullptr) {
        fprintf(f, "\nERROR in PrintAutoPrint(): xvt_slist_create() for slistQEDT failed");
        return;
    }
    rc = SqlReadPrtQEDT(lists.events);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadQEDT returns %d\n", rc);
        return;
    }
    const char* border = "\n%-.13s+------------+-----------------------+------------+";
    fprintf(f, "\n%-.23s+-----------------------------+", B);
    fprintf(f, "\n%-.23s! Automatic Print Information !", B);
    fprintf(f, "\n%-.23s+-----------------------------+\n", B);
    fprintf(f, border, B);
    fprintf(f, "\n%-.13s! Queue      !  Printer Queue        ! Autostart  !", B);
    fprintf(f, border, B);
    int lines = 0;
    // Walks the events, not the alarms, so several events with the same alarm name each get a row
    // and an alarm without an event gets none.
    for (GkSListElt* e = xvt_slist_get_first(lists.events); e != nullptr; e = xvt_slist_get_next(lists.events, e)) {
        long data = 0;
        const char* name = xvt_slist_get(lists.events, e, &data);
        const ADTELEMENT* alarm = alarmOf(lists.alarms, name);
        if (alarm == nullptr) continue;  // an event without its alarm definition
        const auto* event = reinterpret_cast<const QEDTELEMENT*>(data);
        // The queue comes from the event, the printer queue and the autostart value from its
        // alarm. The printer queue is cut at 20 characters, and a programValue other than 1 prints
        // "No".
        fprintf(f, "\n%-.13s!  %-8s  ! %-20.20s  ! %-3s        !", B, event->queueName, alarm->eventName,
                alarm->programValue == 1 ? "Yes" : "No");
        // Counts printed rows, not events: if every event is skipped for want of an alarm, the
        // section still ends with the "none" text instead of a closing border.
        ++lines;
    }
    if (lines > 0)
        fprintf(f, "\n%-.13s+------------+-----------------------+------------+\n", B);
    else
        fprintf(f, "\n    No Printer queues \n");
}

// Lists the queues connected to alarms, leaving out those that systemAlarm recognizes. It reads
// both lists as ReportAutoPrint does, but through SqlReadQEDT. Except when the first list cannot
// be created, a failure is followed by the "No alarm-queue connections" line.
void ReportAlarms(FILE* f) {
    const char* none = "\n                          No alarm-queue connections\n";
    AlarmLists lists;
    lists.alarms = xvt_slist_create();
    if (lists.alarms == nullptr) {
        fprintf(f, "\nERROR in printalarms(): xvt_slist_create() for slistADT failed");
        return;
    }
    int32_t rc = SqlReadADT(lists.alarms);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadADT() returns %d\n", rc);
        fputs(none, f);
        return;
    }
    lists.events = xvt_slist_create();
    if (lists.events == nullptr) {
        fprintf(f, "\nERROR in printalarms(): xvt_slist_create() for slistQEDT failed");
        fputs(none, f);
        return;
    }
    rc = SqlReadQEDT(lists.events);
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        fprintf(f, "\nERROR: SqlReadQEDT() returns %d\n", rc);
        fputs(none, f);
        return;
    }
    // Written only after both reads have succeeded, so an error text stays on the page of the
    // system data box before it.
    fputs(kReportPageBreak, f);
    const char* border = "\n%-.19s+--------------+-----------------------+";
    fprintf(f, "\n%-.29s+------------------+", B);
    fprintf(f, "\n%-.29s!     Alarms       !", B);
    fprintf(f, "\n%-.29s+------------------+\n", B);
    fprintf(f, border, B);
    fprintf(f, "\n%-.19s! Queue        ! Associated Alarm Name !", B);
    fprintf(f, border, B);
    int lines = 0;
    for (GkSListElt* e = xvt_slist_get_first(lists.events); e != nullptr; e = xvt_slist_get_next(lists.events, e)) {
        long data = 0;
        const char* name = xvt_slist_get(lists.events, e, &data);
        // The alarm definition is needed only to exist; the row prints the event's own name. The
        // prefix test comes first and saves the lookup for system alarms.
        if (systemAlarm(name) || alarmOf(lists.alarms, name) == nullptr) continue;
        const auto* event = reinterpret_cast<const QEDTELEMENT*>(data);
        fprintf(f, "\n%-.19s!  %-10s  !  %-18s   !", B, event->queueName, name);
        ++lines;
    }
    if (lines > 0)
        fprintf(f, "\n%-.19s+--------------+-----------------------+\n", B);
    else
        fputs(none, f);
}
