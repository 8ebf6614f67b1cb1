// Dialog 107 "Read CV-ID from SCR": the CV-ID lists a secure card reader
// holds become its certificate rows, each with the state its expiry and its
// place in the list give it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cvrules.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "rdx/sqlcode.h"
#include "tpzcccvh.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

namespace {

// Turns the CV-ID lists of the attached reader into database rows in one run of FnDoRead. It
// checks that the reader on the port is the one the dialog names, reads one or two lists through
// readNewer or readOlder, and only after closing the reader updates the destinations, the reader's
// own row and, with the output of buildRows, the certificate rows. Two CvList records carry the
// data between these stages, and their zeroed marks tell whether a list counts. A stage that fails
// returns before the later ones run.
const char kSource[] = "tpzcccvh";
constexpr int kReaderCombo = 8;
constexpr int kReaderId = 10;

constexpr int kEntries = 16;
// Bytes 0 to 7 of an entry are the destination, 8 to 11 become cv_id_1 and 12 to 15 cv_id_2;
// buildRows does not copy the last four.
constexpr int kEntry = 20;
constexpr int kList = kEntries * kEntry;
// The lists of a command 56 or 72 reply follow its head.
constexpr int kReplyList = 12;

// A CV-ID list as the reader returned it, with its version.
struct CvList {
    // One block of 320 bytes without a closing zero, so entries are reached by offset: entry 3
    // starts at byte 60.
    char ids[kList];
    char version[3];
    // True while the list holds nothing to build rows from; FnDoRead starts with both marks set
    // and a good read clears them.
    bool zeroed;
};

bool blankEntry(const char* entry) { return entry[0] == ' ' || entry[0] == '\0'; }
// Stricter than blankEntry: the first four characters must all be blank or zero, not just the
// first one.
bool endEntry(const char* entry) {
    for (int i = 0; i < 4; ++i)
        if (entry[i] != ' ' && entry[i] != '\0') return false;
    return true;
}
bool emptyVersion(const char* version) { return version[0] == ' ' || version[0] == '\0'; }
bool returnCode(const resp_head_s& head, const char* code) {
    return head.status_class == code[0] && head.status_detail == code[1];
}

// Common exit of the database failures: the trace gets the SQL code and the call, the operator a
// general text.
int fail(char* errorText, const char* function, long sql, const char* call) {
    cvTraceSql(function, sql, call);
    std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
    return 1111;
}

// Command 72 for the version into list: 0, or the failure's result. A reply
// "3J" is a list of blanks.
short readVersion(CvReader& reader, const char* version, CvList* list, char* errorText) {
    resp72_s reply{};
    // The version in a list has three characters and no zero byte, so the command gets a
    // terminated copy.
    char v[4] = {version[0], version[1], version[2], '\0'};
    short rc = retrieve_cv_id2(&reply, v, reader.port(), 0, errorText);
    if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, errorText);
    if (rc == 0) {
        std::memcpy(list->ids, reinterpret_cast<const char*>(&reply) + kReplyList, kList);
    } else if (returnCode(reply.head, "3J")) {
        std::memset(list->ids, ' ', kList);
        // Clearing rc lets the caller go on with a list without entries; other failures pass
        // through unchanged.
        rc = 0;
    }
    if (rc == 0) list->zeroed = false;
    return rc;
}

// Steps of the newer reader: the first version from a search over 000 to 004,
// then both lists.
short readNewer(CvReader& reader, CvList lists[2], char* errorText) {
    // Last resort when neither the search nor the reader's stored row gives a version: the start
    // of the parameter text, or 000 if that is empty or cannot be read.
    char fallback[3] = {'0', '0', '0'};
    use_tab1_s tab1{};
    if (get_tab1_1(&tab1) == 0 && tab1.param_text.length != 0) std::memcpy(fallback, tab1.param_text.data, 3);
    for (int n = 0; n <= 4; ++n) {
        char version[4];
        std::snprintf(version, sizeof version, "%03d", n);
        resp72_s reply{};
        short rc = retrieve_cv_id2(&reply, version, reader.port(), 0, errorText);
        if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, errorText);
        // Only 3J moves the search on. The first other reply ends it: a good one gives its
        // version, a failed one gives 000. Replies of 3J, 3J and good choose 002.
        if (!returnCode(reply.head, "3J")) {
            std::memcpy(lists[0].version, rc == 0 ? version : "000", 3);
            break;
        }
    }
    // After five 3J replies the version that FnDoRead preset from the stored row still stands;
    // only an empty one takes the fallback.
    if (emptyVersion(lists[0].version)) std::memcpy(lists[0].version, fallback, 3);
    if (const short rc = readVersion(reader, lists[0].version, &lists[0], errorText); rc != 0) return rc;
    char next[16];
    // The second list has the following version in three digits: 004 gives 005, and 999 wraps to
    // 000. The std::string bounds the three characters for atoi.
    std::snprintf(next, sizeof next, "%03d", (std::atoi(std::string(lists[0].version, 3).c_str()) + 1) % 1000);
    std::memcpy(lists[1].version, next, 3);
    if (!emptyVersion(lists[1].version)) {
        if (const short rc = readVersion(reader, lists[1].version, &lists[1], errorText); rc != 0) return rc;
        // A filled second list moves up, since FnDoRead takes the destinations from the first list
        // alone. Its old place is emptied and marked zeroed, or its rows would be built twice.
        if (blankEntry(lists[0].ids) && !blankEntry(lists[1].ids)) {
            lists[0] = lists[1];
            std::memset(lists[1].ids, 0, kList);
            std::memset(lists[1].version, ' ', 3);
            lists[1].zeroed = true;
        }
    }
    return 0;
}

// Reads a single list, under version 000. The second one keeps its zeroed mark, so FnDoRead builds
// no rows from it.
short readOlder(CvReader& reader, CvList* list, char* errorText) {
    std::memcpy(list->version, "000", 3);
    resp56_s reply{};
    short rc = retrieve_cv_id(&reply, reader.port(), 0, errorText);
    if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&reply), 0, errorText);
    if (rc == 0) {
        std::memcpy(list->ids, reinterpret_cast<const char*>(&reply) + kReplyList, kList);
        list->zeroed = false;
    }
    return rc;
}

// The rows of one list, in CV order, skipping the unknown destinations.
void buildRows(const CvList& list, const rdr_tab1_s& reader, const std::string& unknown, const char* today,
               long monthNumber, std::vector<cv_tab2_s>* rows) {
    // These are pointers into list.ids: sorting moves no entry, and the list must outlive the
    // vector.
    std::vector<const char*> entries;
    for (int i = 0; i < kEntries && !endEntry(list.ids + i * kEntry); ++i) entries.push_back(list.ids + i * kEntry);
    // The order has to put the entries of a destination next to each other, because validSeen
    // starts again whenever the name changes. Entries that compare equal stay in the reader's
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const char* l, const char* r) { return cvCompare(l, r) < 0; });
    std::string previous;
    bool validSeen = false;
    for (const char* e : entries) {
        const std::string dest(e, 8);
        // The mark says that a newer certificate of this destination is valid.
        if (dest != previous) validSeen = false;
        previous = dest;
        // unknown looks like "AAAAAAAA,BBBBBBBB,": a comma closes each eight-character name, so
        // the search includes it.
        if (unknown.find(dest + ",") != std::string::npos) continue;
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, e, 8);
        std::memcpy(row.cv_id_1, e + 8, 4);
        std::memcpy(row.cv_id_2, e + 12, 4);
        // The reference is the letter l and the list's version: 002 gives l002.
        row.cv_req_ref[0] = 'l';
        std::memcpy(row.cv_req_ref + 1, list.version, 3);
        std::memcpy(row.cv_rdr_no, reader.rdr_no, 6);
        // The state depends on the rows before it: once one of this destination got state 3, the
        // following ones are judged with validSeen true.
        row.cv_status = cvState(e + 8, monthNumber, validSeen);
        if (row.cv_status == 3) validSeen = true;
        std::snprintf(row.cv_status_text, sizeof row.cv_status_text, "%s", cvStatusWord(row.cv_status));
        std::memcpy(row.cv_date, today, 6);
        rows->push_back(row);
    }
}

// Reads the lists of the reader of field 10 and rebuilds its certificate
// rows: 0; 1111 database error; 500 the reader could not be checked; 100
// another reader attached; else the result of a reader command.
short FnDoRead(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoRead", kSource, __LINE__);
    CvBusy busy(dlg);
    CvReader reader;
    char id[8] = {};
    gk_vobj_get_title(gk_win_get_ctl(dlg, kReaderId), id, 7);
    std::memcpy(reader.row.rdr_no, id, 6);
    if (const long sql = get_rdr_no_1(&reader.row); sql != 0) {
        term_rdr();
        return static_cast<short>(fail(errorText, "FnDoRead", sql, "get_rdr_no_1"));
    }
    term_rdr();

    if (const short rc = reader.openIt(errorText); rc != 0) return rc;
    bool newer = false;
    resp15_s kind{};
    short rc = req_rdr_inf2(&kind, reader.port(), 0, errorText);
    if (rc == 0) {
        rc = get_error(reinterpret_cast<const resp00_s*>(&kind), 0, errorText);
        newer = rc == 0;
        // Code 11 to this inquiry marks an older reader and is no failure: newer stays false and
        // the run goes on to readOlder.
        if (rc != 0 && returnCode(kind.head, "11")) rc = 0;
    }
    resp10_s info{};
    if (rc == 0) rc = req_rdr_inf(&info, reader.port(), 0, errorText);
    reader.closeIt();
    if (rc != 0) {
        // Appends to the text already there; the length leaves room for the closing zero.
        std::strncat(errorText, " - card reader could not be checked.", CR_ERROR_TEXT_SIZE - std::strlen(errorText) - 1);
        return 500;
    }
    // The database has only been read up to here, so a different reader on the port leaves the
    // rows as they were.
    if (std::memcmp(info.head.ident, reader.row.rdr_no, 6) != 0) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "The selected card reader is not connected to the workstation.");
        return 100;
    }

    if (const short opened = reader.openIt(errorText); opened != 0) return opened;
    CvList lists[2] = {};
    lists[0].zeroed = lists[1].zeroed = true;
    // rdr_cv_data holds list, version, list, version in 320 + 3 + 320 + 3 bytes, so the versions
    // lie at 320 and 643. The write further down must keep this layout.
    std::memcpy(lists[0].version, reader.row.rdr_cv_data + kList, 3);
    std::memcpy(lists[1].version, reader.row.rdr_cv_data + 2 * kList + 3, 3);
    rc = newer ? readNewer(reader, lists, errorText) : readOlder(reader, &lists[0], errorText);
    reader.closeIt();
    if (rc != 0) {
        cvTrace(3084, "FnDoRead", rc);
        return rc;
    }

    // The destinations of the first list name this reader.
    std::string unknown;
    for (int i = 0; i < kEntries && !blankEntry(lists[0].ids + i * kEntry); ++i) {
        // Ends the access of the round before, which the body leaves open; the call after the loop
        // ends the last one.
        term_upd_dest();
        dest_tab1_s dest{};
        std::memcpy(dest.dest, lists[0].ids + i * kEntry, 8);
        const long sql = get_upd_dest(&dest);
        if (sql == RDX_SQL_NOT_FOUND) {
            // An unknown destination does not stop the run: it is remembered, named in message
            // 3124 and left out by buildRows.
            unknown += std::string(dest.dest, 8) + ",";
            continue;
        }
        if (sql != 0) return static_cast<short>(fail(errorText, "FnDoRead", sql, "get_upd_dest"));
        std::memcpy(dest.rdr_nick, reader.row.rdr_name, 8);
        if (const long u = upd_dest(&dest); u != 0) return static_cast<short>(fail(errorText, "FnDoRead", u, "upd_dest"));
    }
    term_upd_dest();
    // The message comes after term_upd_dest and before get_upd_rdr, so neither access is open
    // while it shows. substr drops the last comma.
    if (!unknown.empty()) {
        std::string shown = unknown.substr(0, unknown.size() - 1);
        cvMessage(TPZ_MSG_ERROR, 3124, shown.data());
    }

    rdr_tab1_s stored{};
    std::memcpy(stored.rdr_name, reader.row.rdr_name, 8);
    if (const long sql = get_upd_rdr(&stored); sql != 0) {
        term_upd_rdr();
        return static_cast<short>(fail(errorText, "FnDoRead", sql, "get_upd_rdr"));
    }
    if (emptyVersion(lists[0].version)) std::memcpy(lists[0].version, "000", 3);
    char* area = stored.rdr_cv_data;
    std::memcpy(area, lists[0].ids, kList);
    std::memcpy(area + kList, lists[0].version, 3);
    std::memcpy(area + kList + 3, lists[1].ids, kList);
    std::memcpy(area + 2 * kList + 3, lists[1].version, 3);
    // The stored lists are text: a list never read holds zero bytes.
    for (char& c : stored.rdr_cv_data)
        if (c == '\0') c = ' ';
    const long updated = upd_rdr(&stored);
    term_upd_rdr();
    if (updated != 0) return static_cast<short>(fail(errorText, "FnDoRead", updated, "upd_rdr"));

    const std::time_t now = std::time(nullptr);
    std::tm utc{}, local{};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    char today[32];
    std::snprintf(today, sizeof today, "%02d%02d%02d", utc.tm_year % 100, utc.tm_mon + 1, utc.tm_mday);
    // tm_year counts from 1900, so May 2026 gives 126 * 100 + 5 = 12605, a number that keeps
    // growing across a century. The date text above takes the year modulo 100 instead.
    const long monthNumber = static_cast<long>(local.tm_year) * 100 + local.tm_mon + 1;

    const CvList* first = &lists[0];
    // Null for an older reader and after readNewer moved the second list up.
    const CvList* second = lists[1].zeroed ? nullptr : &lists[1];
    if (first->zeroed && second != nullptr) {
        first = second;
        second = nullptr;
    }
    std::vector<cv_tab2_s> rows;
    buildRows(*first, reader.row, unknown, today, monthNumber, &rows);
    if (second != nullptr) buildRows(*second, reader.row, unknown, today, monthNumber, &rows);
    // One unit of work: a failure leaves the reader's former rows.
    if (const long sql = SqlReplaceReaderCVs(reader.row.rdr_no, rows.data(), static_cast<short>(rows.size())); sql != 0)
        return static_cast<short>(fail(errorText, "FnDoRead", sql, "SqlReplaceReaderCVs"));
    term_cv();
    return 0;
}

}  // namespace

long FnReadDlg(GkWin dlg, GkEvent* ev) {
    auto* data = reinterpret_cast<CvDialogData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 12050, true);
            if (const short rc = fillNickCB(dlg, kReaderCombo); rc != 0) {
                cvMessage(TPZ_MSG_ERROR2, rc == 4 ? 3107 : 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            if (selectSCR(dlg, kReaderCombo, kReaderId) != 0) {
                cvMessage(TPZ_MSG_ERROR2, 4003);
                gk_vobj_destroy(dlg);
                break;
            }
            gk_edit_set_readonly(gk_win_get_ctl(dlg, kReaderId), true);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == kReaderCombo && ev->action == GK_CA_SELECT) {
                // The id field must follow the combo box, because FnDoRead takes its key from the
                // field and not from the chosen name.
                if (selectSCR(dlg, kReaderCombo, kReaderId) != 0) cvMessage(TPZ_MSG_ERROR2, 4003);
            } else if (ev->ctlId == kReaderId && ev->action == GK_CA_FOCUS_IN) {
                gk_set_focus(gk_win_get_ctl(dlg, 1));
            } else if (ev->ctlId == 1 && ev->action == GK_CA_CLICK) {
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoRead(dlg, errorText) != 0) {
                    // The failure's text becomes the insert of message 3122, and the dialog stays
                    // open for another try.
                    cvMessage(TPZ_MSG_ERROR2, 3122, errorText);
                    break;
                }
                cvMessage(TPZ_MSG_ERROR, 3123);
                // The rows have changed, so the main window is refreshed through data->parent
                // before the dialog goes.
                FnRefreshShown(data->parent);
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 2 && ev->action == GK_CA_CLICK) {
                gk_vobj_destroy(dlg);
            } else if (ev->ctlId == 3 && ev->action == GK_CA_CLICK) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
