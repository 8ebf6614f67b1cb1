// The user report: the overview of the user list, the detail report with its
// page frame, the output to a file or the printer, and the print options in
// the user's defaults file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "osfacet/osutil.h"
#include "profilib/defaults.h"
#include "prtlibry/prtlibry.h"
#include "uaintern.h"
#include "useradm/report.h"
#include "usrclss/mtypes.h"
#include "usrclss/user.h"

using useradm::kMainCat;

namespace {

// The entry's key in the defaults file; stUtGetPrtDef and stUtPutPrtDef must use the same one.
constexpr char kOptionsKey[] = "QRXUMADM";
constexpr char kCrLf[] = "\r\n";
// The last line used on a page, for the overview as well as for the detail pages.
constexpr long kLastLine = 58;
// The line on which the first user stands after a page break of the overview: its heading takes
// seven lines.
constexpr long kOverviewBreakCount = 8;
constexpr std::size_t kSelectedBuffer = 100000;
constexpr std::size_t kPerUserBuffer = 65000;

// While true, dateText prints reportTime instead of the present time, so repeated runs show the
// same date.
bool fixedTime = false;
std::tm reportTime{};

// The section title of the run, and the header of the user whose pages are
// being written (kept, as the next user's first page begins with a form feed).
std::string sectionTitle;
std::string userHeader;
// Set with a user's first page and cleared only by PrintFrameReset, so it outlasts a run: without
// a reset, the next report also begins with a form feed.
bool haveHeader = false;

std::string dateText() {
    char text[32] = "";
    if (fixedTime) {
        datetimeAt(text, 524, reportTime);
    } else {
        datetime(text, 524);
    }
    return text;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The layout must hold exactly one string conversion. The result is cut at 127 characters.
std::string format(const char* layout, const char* value) {
    char text[128];
    std::snprintf(text, sizeof text, layout, value);
    return text;
}

std::string page(const char* layout, long number) {
    char text[32];
    std::snprintf(text, sizeof text, layout, number);
    return text;
}

// The first word of a list line: the user id.
std::string firstWord(const char* line) {
    // "  USER1  Name" gives "USER1". A null or blank line gives an empty id, and a line without a
    // further blank is taken to its end.
    std::string s(line ? line : "");
    std::size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    std::size_t end = s.find(' ', start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each list element carries the address of its UserListEntry in its data value, and elements
// without one are skipped. The result still belongs to the list's owner and must not be freed
// here.
const UserListEntry* entryOf(GkSList* entries, const std::string& userId) {
    for (GkSListElt* e = xvt_slist_get_first(entries); e; e = xvt_slist_get_next(entries, e)) {
        long data = 0;
        xvt_slist_get(entries, e, &data);
        auto* entry = reinterpret_cast<const UserListEntry*>(data);
        if (entry && userId == entry->userId) return entry;
    }
    return nullptr;
}

// A zeroed buffer of size bytes for the run; false without memory (message 4002).
bool newBuffer(PrintContext* ctx, std::size_t size, const char* function) {
    // The size is set only once there is memory, and full is cleared so that printPut accepts text
    // again. Each successful call needs a freeBuffer at the end of the run.
    ctx->buffer = static_cast<char*>(std::calloc(size, 1));
    if (!ctx->buffer) {
        UA_MSG(UA_RC_ERROR, function, kMainCat, 4002);
        return false;
    }
    ctx->bufferSize = static_cast<long>(size);
    ctx->full = 0;
    return true;
}

// Line count, page number and the full mark are left as they are; only the memory and its size go.
void freeBuffer(PrintContext* ctx) {
    std::free(ctx->buffer);
    ctx->buffer = nullptr;
    ctx->bufferSize = 0;
}

std::string overviewColumns() {
    // The underline is as wide as the columns above it: 7 + 5 + 9 + 17 + 12 = 50.
    return std::string(kCrLf) + kCrLf + blanks(5) + "User Id" + blanks(5) + "User Name" + blanks(17) + "ZIBOL Status" +
           kCrLf + blanks(5) + std::string(50, '=') + kCrLf;
}

}  // namespace

namespace useradm {

// Writes the whole text or none of it. The position ends on the terminator, so the next text
// overwrites it and the buffer reads as one string. With 10 bytes free, 9 characters fit and 10
// are refused. Once full is set, further calls fail silently, so message 326 appears once a run.
bool printPut(PrintContext* ctx, char** position, const std::string& text) {
    char* end = ctx->buffer + ctx->bufferSize;
    // The text and a terminator must fit.
    if (ctx->full || *position < ctx->buffer || *position >= end ||
        static_cast<std::size_t>(end - *position) <= text.size()) {
        if (!ctx->full) UA_MSG(UA_RC_ERROR, "PrintFrame", kMainCat, 326);
        ctx->full = 1;
        return false;
    }
    std::memcpy(*position, text.data(), text.size());
    *position += text.size();
    **position = '\0';
    return true;
}

}  // namespace useradm

using useradm::printPut;

// The time is copied, so the caller's structure may go away afterwards. Null switches back to the
// present time.
void UaSetReportTime(const std::tm* when) {
    fixedTime = when != nullptr;
    if (when) reportTime = *when;
}

// Needed before a report whose first page is to start without a form feed.
void PrintFrameReset() {
    userHeader.clear();
    haveHeader = false;
}

void stUtDefaultPrtOptions(PrintOptions* options) {
    options->rights = 1;
    options->queues = 1;
    options->msgTypes = 1;
    options->overview = 0;
}

// --- Print options in the defaults file ------------------------------------

namespace {

std::string defaultsPath() {
    // An empty path means that the user could not be determined; both callers then treat the file
    // as one that cannot be opened.
    QRXUUser user;
    return user.isOk() ? std::string(user.homeDir()) + "zblux.def" : std::string();
}

void logDefaults(int number, const char* function, const char* step) {
    // Reads the global qrxrc_reason, so it has to be called right after the failing step, before
    // CloseDefaultsFile or another defaults call can change it.
    UA_MSG(4, function, kMainCat, number);
    char text[96];
    std::snprintf(text, sizeof text, "rs=%d from function '%s'", static_cast<int>(qrxrc_reason), step);
    QRXProgTrace(useradm::kComponent, 1, useradm::kModule, function, step, 4, static_cast<int>(qrxrc_reason),
                 __FILE__, __LINE__, text);
}

}  // namespace

// The defaults are filled in first, so the options are complete on every way out, including the
// errors that return 4.
long stUtGetPrtDef(PrintOptions* options) {
    static const char kFunction[] = "stUtGetPrtDef";
    stUtDefaultPrtOptions(options);
    const std::string path = defaultsPath();
    struct stat st {};
    // Without a defaults file nothing is stored yet. An empty file is not made
    // here: the defaults functions read an empty file as malformed.
    if (!path.empty() && ::stat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
    if (path.empty() || OpenDefaultsFile(path.c_str(), 0) != 0) {
        logDefaults(4310, kFunction, "OpenDefaultsFile");
        return 4;
    }
    long rc = 0;
    if (ReadDefaultsFile(0) != 0) {
        logDefaults(4310, kFunction, "ReadDefaultsFile");
        rc = 4;
    } else if (char** values = QRXRCNewPtrArray(4, 15)) {
        if (QRXRCGetDefault(kOptionsKey, values) == 4) {
            // The order is the one stUtPutPrtDef writes: rights, queues, message types, overview.
            // Text that is not a number reads as 0, which switches the option off.
            options->rights = std::atoi(values[0]);
            options->queues = std::atoi(values[1]);
            options->msgTypes = std::atoi(values[2]);
            options->overview = std::atoi(values[3]);
        } else {
            // No stored choice (or not four values): the defaults, and a note in the log.
            UA_MSG(0, kFunction, kMainCat, 4310);
        }
        QRXRCFreePtrArray(values);
    }
    // Reached after every successful open, also when reading failed.
    CloseDefaultsFile();
    return rc;
}

long stUtPutPrtDef(const PrintOptions* options) {
    static const char kFunction[] = "stUtPutPrtDef";
    const std::string path = defaultsPath();
    unsigned short rc = path.empty() ? 8 : OpenDefaultsFile(path.c_str(), QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // A newly made file is reported as code 4 with its own reason, which counts as success here.
    // The reason is global and must be read before the next defaults call.
    const bool created = rc == 4 && qrxrc_reason == QRXRC_CREATED;
    if (rc != 0 && !created) {
        logDefaults(4311, kFunction, "OpenDefaultsFile");
        return 8;
    }
    // A new file is still empty and would be read as malformed, so only an existing one is read.
    if (!created && ReadDefaultsFile(0) != 0) {
        logDefaults(4310, kFunction, "ReadDefaultsFile");
        CloseDefaultsFile();
        return 8;
    }
    long result = 0;
    // Six slots hold the longest case: the key line, four values and the empty string that ends
    // the array. The 16 given to snprintf is the length of 15 plus the terminator.
    char** values = QRXRCNewPtrArray(6, 15);
    if (!values) {
        UA_MSG(UA_RC_ERROR, kFunction, kMainCat, 4002);
        CloseDefaultsFile();
        return 8;
    }
    unsigned short count = 0, length = 0;
    // Decides between updating and adding. Options 1, 1, 1, 0 are updated as "1", "1", "1", "0",
    // "", with the key passed separately; a new entry starts with "@QRXUMADM" as its first slot.
    const bool exists = !created && QRXRCGetDefaultDimensions(kOptionsKey, &count, &length) == 0;
    int slot = 0;
    if (!exists) std::snprintf(values[slot++], 16, "@%s", kOptionsKey);
    for (int32_t v : {options->rights, options->queues, options->msgTypes, options->overview})
        std::snprintf(values[slot++], 16, "%d", static_cast<int>(v));
    values[slot][0] = '\0';
    const unsigned short changed = exists ? QRXRCUpdDefault(kOptionsKey, values) : QRXRCAddDefault("", values);
    if (changed != 0) {
        logDefaults(4311, kFunction, exists ? "QRXRCUpdDefault" : "QRXRCAddDefault");
        // The file is written only when the change itself went through; a failure of either step
        // gives 8.
        result = 8;
    } else if (WriteDefaultsFile() != 0) {
        logDefaults(4311, kFunction, "WriteDefaultsFile");
        result = 8;
    }
    QRXRCFreePtrArray(values);
    CloseDefaultsFile();
    return result;
}

// --- Output -------------------------------------------------------------------

long stUtPrintBuffer(int toFile, long length, PrintContext* ctx) {
    // File output uses append mode, so one run's text follows that of the run before. The buffer
    // stays with the caller, also after an error, and the output function's own code is returned.
    const char* function = toFile ? "p_buffer_to_file" : "p_buffer_to_printer";
    long rc = toFile ? p_buffer_to_file(ctx->buffer, length, ctx->fileName, "ab")
                     : p_buffer_to_printer(ctx->buffer, length, nullptr);
    if (rc != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "%ld", rc);
        UA_MSG(rc, "stUtPrintBuffer", kMainCat, 324, function, code);
    }
    return rc;
}

// --- Overview -------------------------------------------------------------------

long stUtHandleOverView(PrintContext* ctx, GkSList* entries, const PrintOptions*, int toFile) {
    static const char kFunction[] = "stUtHandleOverView";
    const long n = xvt_slist_count(entries);
    // Allows 100 bytes a user line, 500 for the first heading and 500 for each full 47 users. Page
    // breaks come after 48 users and then after every 51, so there are never more of them than n /
    // 47. printPut still checks each text.
    if (!newBuffer(ctx, static_cast<std::size_t>(100 * n + 500 * (n / 47) + 500), kFunction)) return UA_RC_ERROR;
    char* position = ctx->buffer;
    std::string header = std::string(kCrLf) + std::string(73, '=') + kCrLf + kCrLf + " User Maintenance" + blanks(25) +
                         "Date: " + dateText() + kCrLf + kCrLf + " List of users which belong to ZIBOL:" + kCrLf +
                         blanks(61) + page("Page: %ld", ctx->pageNumber) + overviewColumns();
    bool ok = printPut(ctx, &position, header);
    ctx->lineCount = 11;
    // The length up to the last page break, which is not printed when no user follows it.
    long printed = -1;
    long number = 1;
    for (GkSListElt* e = xvt_slist_get_first(entries); ok && e; e = xvt_slist_get_next(entries, e), ++number) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%3ld.", number);
        ok = printPut(ctx, &position, std::string(counter) + xvt_slist_get(entries, e, nullptr) + kCrLf);
        // A user has followed the last page break, so its heading must be printed after all.
        printed = -1;
        if (ok && ++ctx->lineCount > kLastLine) {
            printed = static_cast<long>(position - ctx->buffer);
            ++ctx->pageNumber;
            ok = printPut(ctx, &position,
                          std::string("\f") + kCrLf + kCrLf + " List of users (cont.):" + kCrLf + blanks(61) +
                              page("Page: %ld", ctx->pageNumber) + overviewColumns());
            ctx->lineCount = kOverviewBreakCount;
        }
    }
    long rc = UA_RC_ERROR;
    // An overview that did not fit is not output at all, unlike the detail report, which prints
    // what it has.
    if (ok) {
        // With exactly 48 users the buffer ends in the heading of an empty second page; printed
        // holds the length before its form feed, so that page is left out.
        long length = printed >= 0 ? printed : static_cast<long>(position - ctx->buffer);
        rc = stUtPrintBuffer(toFile, length, ctx);
        if (rc == 0) {
            if (toFile) UA_MSG(0, kFunction, kMainCat, 333, ctx->fileName);
            else UA_MSG(0, kFunction, kMainCat, 334);
        }
    }
    freeBuffer(ctx);
    return rc;
}

// --- Details --------------------------------------------------------------------

int PrintFrame(PrintContext* ctx, const UserListEntry* entry, char** position, int withTitle) {
    // Page number 1 or less starts a user's first page. Later calls each count one line and write
    // a new frame only when the page is used up. The result 1 means go on, with or without a new
    // page; 0 means the buffer is full, which has then been reported.
    std::string text;
    long lines = 0;
    if (ctx->pageNumber <= 1) {
        if (haveHeader) text = "\f";
        userHeader = std::string(kCrLf) + std::string(73, '=') + kCrLf + kCrLf + " User Maintenance" + blanks(25) +
                     "Date: " + dateText() + kCrLf + " User Rights and Details for " + entry->userName + kCrLf +
                     " Userid:" + blanks(4) + entry->userId;
        haveHeader = true;
        // The fields start empty, so whatever the two queries leave unset prints as blanks instead
        // of random memory.
        char lt[13] = "", updateBy[9] = "", updateDate[11] = "", approveBy[9] = "", approveDate[11] = "";
        SqlGetUserLT(entry->userId, lt);
        SqlGetUserUpdateInfo(entry->userId, updateBy, updateDate, approveBy, approveDate);
        const char* status = entry->status == UA_STATUS_APPROVED  ? "Approved"
                             : entry->status == UA_STATUS_UPDATED ? "Updated"
                             : entry->status == UA_STATUS_DELETE  ? "Marked for deletion"
                             : entry->status == UA_STATUS_ADDED   ? "Added"
                                                                  : "Not defined";
        text += userHeader + " " + blanks(22) + " SWIFT LT: " + format("%12s", lt) + kCrLf + " Status of user: " +
                status + " " + (entry->revoked ? "revoked" : "") + kCrLf + kCrLf + " Last UPDATE  by: " +
                format("%-8s", updateBy) + " " + updateDate + kCrLf + " Last APPROVE by: " + format("%-8s", approveBy) +
                " " + format("%-11s", approveDate) + " " + blanks(23) + page(" Page %-3ld", ctx->pageNumber) + kCrLf;
        // Counts the lines of the frame, including the three of the rule written below. Adding or
        // removing a line of the layout means changing this number too.
        lines = 13;
    } else {
        // After a first page with title, lineCount is 13 + 3 = 16, so the next 42 calls return
        // here and the 43rd starts a new page.
        if (++ctx->lineCount <= kLastLine) return 1;
        // Room for the frame and the first lines of the page.
        if (ctx->full || *position + userHeader.size() + 250 >= ctx->buffer + ctx->bufferSize) {
            if (!ctx->full) UA_MSG(UA_RC_ERROR, "PrintFrame", kMainCat, 326);
            ctx->full = 1;
            return 0;
        }
        // Later pages repeat the stored header, with the date and user of the first page, but not
        // the status lines.
        text = "\f" + userHeader + " " + blanks(42) + page(" Page %-3ld", ctx->pageNumber) + kCrLf;
        lines = 9;
    }
    text += std::string(kCrLf) + std::string(73, '=') + kCrLf + kCrLf;
    if (withTitle) {
        // The longest title, with all three parts, has 60 characters and so fits the width of 66;
        // the underline follows the title's real length.
        text += " " + format("%-66s", sectionTitle.c_str()) + kCrLf + " " + std::string(sectionTitle.size(), '=') +
                kCrLf + kCrLf;
        lines += 3;
    }
    if (!printPut(ctx, position, text)) return 0;
    // Both values change only once the frame is in the buffer. pageNumber is then the number of
    // the next page, so it is no longer 1 and the following calls count lines.
    ctx->lineCount = lines;
    ++ctx->pageNumber;
    return 1;
}

// Runs over one user or all of them with a single buffer, which is output once at the end. The
// caller sets pageNumber to 1 or less beforehand, as PrintFrame needs that to begin the first
// user's page.
long stUtHandleSelUser(PrintContext* ctx, GkSList* entries, const PrintOptions* options, int toFile, int allUsers,
                       const char* selectedLine) {
    static const char kFunction[] = "stUtHandleSelUser";
    std::vector<std::string> lines;
    if (allUsers) {
        for (GkSListElt* e = xvt_slist_get_first(entries); e; e = xvt_slist_get_next(entries, e))
            lines.emplace_back(xvt_slist_get(entries, e, nullptr));
    } else {
        lines.emplace_back(selectedLine ? selectedLine : "");
    }
    // Three users get 3 * 65000 = 195000 bytes. An empty list counts as one user, so the size is
    // never zero.
    const std::size_t size = allUsers ? kPerUserBuffer * (lines.empty() ? 1 : lines.size()) : kSelectedBuffer;
    if (!newBuffer(ctx, size, kFunction)) return UA_RC_ERROR;
    APPLLIST* applList = nullptr;
    // A failed query does not end the report: it is traced, and the rights are printed with a null
    // list.
    if (long rc = QueryAllMT(&applList); rc != 0) {
        applList = nullptr;
        QRXProgTrace(useradm::kComponent, 1, useradm::kModule, kFunction, "QueryAllMT", static_cast<int>(rc), 0,
                     __FILE__, __LINE__, "QueryAllMT failed");
    }
    sectionTitle.clear();
    // The parts are joined as in a sentence: two give "Approved Access Rights and Message Types",
    // three have a comma before the second. Without rights the title stays empty, and PrintFrame
    // is told to leave it out.
    if (options->rights) {
        std::vector<const char*> parts{"Approved Access Rights"};
        if (options->queues) parts.push_back("Appropriate Queues");
        if (options->msgTypes) parts.push_back("Message Types");
        for (std::size_t i = 0; i < parts.size(); ++i)
            sectionTitle += std::string(i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    char* position = ctx->buffer;
    long rc = 0;
    for (const std::string& line : lines) {
        const std::string userId = firstWord(line.c_str());
        const UserListEntry* entry = entryOf(entries, userId);
        // The line's id has no entry in the list. Message 327 names it and the remaining users are
        // not written.
        if (!entry) {
            UA_MSG(UA_RC_ERROR, kFunction, kMainCat, 327, userId.c_str());
            rc = UA_RC_ERROR;
            break;
        }
        // No message is needed here, as PrintFrame reports a full buffer itself.
        if (!PrintFrame(ctx, entry, &position, options->rights)) {
            rc = UA_RC_ERROR;
            break;
        }
        // A status of UA_STATUS_UNDEFINED or above gets the frame without the rights section, and
        // that is not an error.
        if (options->rights && entry->status < UA_STATUS_UNDEFINED &&
            SqlPrintUserRights(entry->userId, ctx, options, entry, &position, applList) == 0) {
            // A full buffer has said so with message 326 already.
            if (!ctx->full) UA_MSG(UA_RC_ERROR, kFunction, kMainCat, 325);
            rc = UA_RC_ERROR;
            break;
        }
        // Makes PrintFrame treat the next user as new; otherwise that user's text would go on
        // under the previous user's header.
        ctx->lineCount = 0;
        ctx->pageNumber = 1;
    }
    if (rc != 0)
        QRXProgTrace(useradm::kComponent, 1, useradm::kModule, kFunction, "", static_cast<int>(rc), 0, __FILE__,
                     __LINE__, "Error while looping in stUtHandleSelUser");
    FreeGXTApplList(applList);
    // What was written is output also after an error; the run still fails then.
    long printed = stUtPrintBuffer(toFile, static_cast<long>(position - ctx->buffer), ctx);
    // Success is reported only when both writing and output went well. The choice of message goes
    // by the number of lines, so a run over all users with a single entry also names that user.
    if (rc == 0 && printed == 0) {
        const std::string id = lines.size() == 1 ? firstWord(lines[0].c_str()) : "";
        if (toFile && lines.size() == 1) UA_MSG(0, kFunction, kMainCat, 328, id.c_str(), ctx->fileName);
        else if (toFile) UA_MSG(0, kFunction, kMainCat, 331, ctx->fileName);
        else if (lines.size() == 1) UA_MSG(0, kFunction, kMainCat, 329, id.c_str());
        else UA_MSG(0, kFunction, kMainCat, 332);
    }
    freeBuffer(ctx);
    // An error while writing the pages takes precedence over the result of the output.
    return rc != 0 ? rc : printed;
}
