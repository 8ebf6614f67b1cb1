// The rights section of a user in the detail report: each right with its
// queues and the user's message types, under the page frame of the report.
// Rights, queues and message types are those the user administration keeps
// for the user (the rows of the update and approval), in right number order.
#include <cstring>
#include <string>
#include <vector>

#include "mtypelib/mtypelib.h"
#include "rdx/statement.h"
#include "uaintern.h"
#include "useradm/details.h"
#include "useradm/report.h"
#include "useradm/userdata.h"
#include "usrclss/mtypes.h"

using useradm::kMainCat;
using useradm::kUserWidth;
using useradm::printPut;
using useradm::trimmed;

namespace {

constexpr char kCrLf[] = "\r\n";
// A right line is begun while lineCount + 2 is not above this: at 56 lines the sum is 58 and it
// stays on the page, at 57 the sum is 59 and it moves to the next.
constexpr long kLastLine = 58;
constexpr std::size_t kNamesPerLine = 6;
constexpr long kMsgTypeBuffer = 2000;

// __FILE__ and __LINE__ are those of this helper, so it is the function argument that tells where
// the entry came from.
void trace(const char* function, const char* text) {
    QRXProgTrace(useradm::kComponent, 2, useradm::kModule, function, "", 0, 0, __FILE__, __LINE__, text);
}

// Fills a name to a column of 11: one of 8 characters gets 3 blanks. A longer name is left whole,
// not cut.
std::string padded(const std::string& name) {
    std::string s = name;
    if (s.size() < 11) s.resize(11, ' ');
    return s;
}

// Writes text and counts it as a finished line through the frame.
bool line(PrintContext* ctx, const UserListEntry* entry, char** position, const std::string& text) {
    // Text put out with printPut alone is not counted as a line. Report lines therefore go through
    // here, so that PrintFrame can keep the page's line count and its breaks right. PrintFrame
    // reports failure with 0.
    if (!printPut(ctx, position, text + kCrLf)) return false;
    if (PrintFrame(ctx, entry, position, 1) == 0) {
        UA_LOG(UA_RC_ERROR, "SqlPrintUserRights", "PrintFrame");
        return false;
    }
    return true;
}

// The names six per line, each line after indent blanks.
bool names(PrintContext* ctx, const UserListEntry* entry, char** position, const std::vector<std::string>& list,
           std::size_t indent) {
    std::string text(indent, ' ');
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A full line is written when the next name comes, not when the sixth is added. Seven
        // names give a line of six and one of one, while exactly six give a single line and no
        // blank one. An empty list still writes one line, made of the indent.
        if (i > 0 && i % kNamesPerLine == 0) {
            if (!line(ctx, entry, position, text)) return false;
            text.assign(indent, ' ');
        }
        text += padded(list[i]);
    }
    return line(ctx, entry, position, text);
}

// Splits at blanks. Several blanks in a row, or blanks at either end, give no empty words: two
// blanks between a and b still yield just a and b.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace

// The search starts at *position and leaves it on the application found, which stGetCatTitle then
// needs. *title points into the list and lives as long as the list does. With 4, neither *position
// nor *title has been changed.
long stGetApplTitle(const char* applId, APPLLIST** position, const char** title) {
    for (APPLLIST* a = *position; a; a = a->next) {
        if (std::strncmp(a->id, applId, 8) == 0) {
            *position = a;
            *title = a->title ? a->title : "";
            return 0;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "No application title for this application id <%s> found", applId);
    trace("stGetApplTitle", text);
    return 4;
}

// Looks only among the categories of the application at *position, so stGetApplTitle must have
// found that application first. A null *position counts as not found.
long stGetCatTitle(const char* catId, APPLLIST** position, const char** title) {
    for (CATLIST* c = *position ? (*position)->first : nullptr; c; c = c->next) {
        if (std::strncmp(c->id, catId, 8) == 0) {
            *title = c->title ? c->title : "";
            return 0;
        }
    }
    char text[96];
    std::snprintf(text, sizeof text, "No category title for this category id <%s> found", catId);
    trace("stGetCatTitle", text);
    return 4;
}

// Reads the queues to the end before it prints, so a read error leaves nothing of them on the
// page. *length is the distance that *position has moved. A user without queues of this right gets
// a line of blanks and an empty line.
long SqlPrintUserQueues(PrintContext* ctx, const UserListEntry* entry, int32_t right, char** position,
                        long* length) {
    static const char kFunction[] = "SqlPrintUserQueues";
    char* start = *position;
    *length = 0;
    rdx::Statement cursor("SELECT QUEUENAME FROM QRXQURSD WHERE USERID = ? AND RIGHTID = ? ORDER BY QUEUENAME");
    int32_t code = cursor.bindChar(1, entry->userId, kUserWidth).bindInt32(2, right).open();
    std::vector<std::string> queues;
    if (code == RDX_SQL_OK) {
        std::string name;
        // Both codes go into code, so a column that can't be read ends the loop with something
        // other than RDX_SQL_NOT_FOUND and is reported below.
        while ((code = cursor.fetch()) == RDX_SQL_OK && (code = cursor.columnText(1, &name)) == RDX_SQL_OK)
            queues.push_back(trimmed(name));
        cursor.close();
    }
    if (code != RDX_SQL_NOT_FOUND) {
        UA_SQLCHECK(kFunction);
        UA_LOG(UA_RC_ERROR, kFunction, "Error fetching the queues of right %d for user < %s >",
               static_cast<int>(right), entry->userId);
        return UA_RC_ERROR;
    }
    bool ok = names(ctx, entry, position, queues, 4) && line(ctx, entry, position, "");
    *length = static_cast<long>(*position - start);
    return ok ? 0L : static_cast<long>(UA_RC_ERROR);
}

// walkMsgTypeText takes the text apart and calls back for the applications and categories in it.
// The two lambdas share current: application sets it, and category looks for its title under it,
// so a category must come after its application.
long stPrintMsgTypeText(const char* text, PrintContext* ctx, const UserListEntry* entry, char** position,
                        APPLLIST* applList) {
    static const char kFunction[] = "SqlPrintUserMsgTypes";
    APPLLIST* current = applList;
    auto application = [&](const std::string& appl) -> long {
        // Every lookup starts from the beginning of the list.
        current = applList;
        const char* title = nullptr;
        if (stGetApplTitle(appl.c_str(), &current, &title) != 0) {
            UA_LOG(UA_RC_ERROR, kFunction, "Error in function stGetApplTitle");
            return UA_RC_ERROR;
        }
        // The underline is as long as the title and has the same indent of 4.
        bool ok = line(ctx, entry, position, std::string(4, ' ') + title) &&
                  line(ctx, entry, position, std::string(4, ' ') + std::string(std::strlen(title), '-'));
        return ok ? 0L : static_cast<long>(UA_RC_ERROR);
    };
    auto category = [&](const useradm::MsgTypeCategory& c) -> long {
        const char* title = nullptr;
        if (stGetCatTitle(c.category.c_str(), &current, &title) != 0) {
            UA_LOG(UA_RC_ERROR, kFunction, "Error in function stGetCatTitle");
            return UA_RC_ERROR;
        }
        const bool includeNew = c.flag == 1;
        if (!line(ctx, entry, position, std::string(6, ' ') + title) ||
            !line(ctx, entry, position,
                  std::string(8, ' ') + "Include new Message Types: " + (includeNew ? "Yes" : "No ") + "   " +
                      "Filter: " + (includeNew ? c.filter : std::string("None"))))
            return UA_RC_ERROR;
        // With new types included, the types that match the filter now.
        std::vector<std::string> types;
        if (includeNew) {
            MTLIST* matches = nullptr;
            // QueryFilterMT takes pointers to writable characters, so it gets copies and the
            // parsed category stays as it is.
            std::string f = c.filter, a = c.application, k = c.category;
            // The names are copied before the list is freed. If the query fails, the category is
            // printed without names and the report goes on.
            if (QueryFilterMT(f.data(), a.data(), k.data(), &matches) == 0) {
                for (MTLIST* m = matches; m; m = m->next) types.emplace_back(m->name);
                FreeGXTMTList(matches);
            }
        } else {
            // Without new types the stored names are the whole selection, so they are printed as
            // they stand.
            types = words(c.types);
        }
        // The last line of names and an empty one.
        bool ok = names(ctx, entry, position, types, 8) && line(ctx, entry, position, "");
        return ok ? 0L : static_cast<long>(UA_RC_ERROR);
    };
    return useradm::walkMsgTypeText(text, kFunction, application, category);
}

long SqlPrintUserMsgTypes(const char* userId, PrintContext* ctx, const UserListEntry* entry, char** position,
                          long* length, APPLLIST* applList) {
    static const char kFunction[] = "SqlPrintUserMsgTypes";
    QRXProgTrace(useradm::kComponent, 2, useradm::kModule, kFunction, "", 0, 0, __FILE__, __LINE__, "Function Entry");
    char* start = *position;
    *length = 0;
    long result = 0;
    std::vector<char> buffer;
    long size = kMsgTypeBuffer;
    try {
        buffer.assign(static_cast<std::size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        UA_MSG(UA_RC_ERROR, kFunction, kMainCat, 4002);
        return UA_RC_ERROR;
    }
    // size goes in as the room of the buffer and comes back as the length with the ending zero, or
    // 0 for a user without message types. Any other result than 0, UA_RC_TOO_SMALL included, ends
    // the section before a line is printed.
    if (SqlGetMessageTypesSD(userId, buffer.data(), &size) != 0) {
        UA_LOG(UA_RC_ERROR, kFunction, "Error in function SqlGetMessageTypesSD");
        return UA_RC_ERROR;
    }
    result = stPrintMsgTypeText(size > 0 ? buffer.data() : "", ctx, entry, position, applList);
    *length = static_cast<long>(*position - start);
    QRXProgTrace(useradm::kComponent, 2, useradm::kModule, kFunction, "", 0, 0, __FILE__, __LINE__, "Function Exit");
    return result;
}

// Returns 1 for success and 0 for failure, the reverse of the functions it calls. The kind of a
// right and the options decide what follows its line: the queues for both list kinds, the message
// types for UA_KIND_MSGTYPES alone. The join leaves out a stored right that has no definition.
long SqlPrintUserRights(const char* userId, PrintContext* ctx, const PrintOptions* options,
                        const UserListEntry* entry, char** position, APPLLIST* applList) {
    static const char kFunction[] = "SqlPrintUserRights";
    rdx::Statement cursor(
        "SELECT R.RIGHTID, F.RIGHTNAME, F.QUEUEFLAG FROM QRXRGHSD R JOIN QRXFKDEF F ON F.RIGHTID = R.RIGHTID "
        "WHERE R.USERID = ? ORDER BY R.RIGHTID");
    int32_t code = cursor.bindChar(1, userId, kUserWidth).open();
    if (code != RDX_SQL_OK) {
        UA_SQLCHECK(kFunction);
        return 0;
    }
    bool ok = true;
    while (ok && (code = cursor.fetch()) == RDX_SQL_OK) {
        int32_t right = 0;
        int16_t kind = 0;
        std::string text;
        if ((code = cursor.column(1, &right)) != RDX_SQL_OK || (code = cursor.columnText(2, &text)) != RDX_SQL_OK ||
            (code = cursor.column(3, &kind)) != RDX_SQL_OK)
            break;
        if (right % 100 == 0) continue;
        const std::string rightLine = " " + trimmed(text).substr(0, 40);
        // A right line that would be one of the last two of a page starts the
        // next page, so that its underline stays with it.
        if (ctx->lineCount + 2 > kLastLine) {
            // Setting the count to the last line makes the next PrintFrame see a full page, so the
            // break comes without filling the page with blank lines.
            ctx->lineCount = kLastLine;
            if (PrintFrame(ctx, entry, position, 1) == 0) {
                UA_LOG(UA_RC_ERROR, kFunction, "PrintFrame");
                ok = false;
                break;
            }
        }
        ok = line(ctx, entry, position, rightLine);
        long length = 0;
        // The leading blank of the right line is not underlined: a name of 12 characters makes a
        // line of 13 and an underline of 12. When the queues are not asked for, the underline is
        // left out with them.
        if (ok && (kind == UA_KIND_QUEUES || kind == UA_KIND_MSGTYPES) && options->queues)
            ok = line(ctx, entry, position, " " + std::string(rightLine.size() - 1, '=')) &&
                 SqlPrintUserQueues(ctx, entry, right, position, &length) == 0;
        if (ok && kind == UA_KIND_MSGTYPES && options->msgTypes)
            ok = line(ctx, entry, position, "") &&
                 SqlPrintUserMsgTypes(userId, ctx, entry, position, &length, applList) == 0;
    }
    // When ok is false the failing function has made its own log entry, so only a read error is
    // logged here.
    if (ok && code != RDX_SQL_NOT_FOUND) UA_SQLCHECK(kFunction);
    cursor.close();
    // Success needs both: no print failed, and the cursor came to its regular end. A loop left
    // through a bad column fails the second test.
    return ok && code == RDX_SQL_NOT_FOUND ? 1 : 0;
}
