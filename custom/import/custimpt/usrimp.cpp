// The user rights component of the import (".USR"): the list of every right of
// the database, numbered for the file, and the users with their granted rights,
// the queues of each right and the message types of "Messages - Create". The
// users replace every user but the built-in administrator and wait for
// approval in user administration.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "cidread/cidread.h"
#include "ctltabls/ctltabls.h"
#include "ctlwrite.h"
#include "importers.h"
#include "loglibry/loglibry.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"
#include "usrimp.h"

namespace {

const char* const kComponent = "User_Rights";
// Shown as the path in messages until one of the two lists begins. After that im.path names the
// list, and it keeps the last list's name once that list has ended.
const char* const kUnknownPath = "\"--Unknown--\"";
const char* const kRightsPath = "User_Rights  All_Access_Rights";
const char* const kUsersPath = "User_Rights  All_Users";
const char* const kCreateRight = "Messages - Create";
// The message type list of one category ends with its terminator in 2000 bytes.
constexpr std::size_t kMessageTypeText = 1999;

// An entry starts with number 0, which means that no line of the file has claimed it yet. The id
// stays 0 when the name was not found in the database. CheckURightTable relies on both zeros to
// find gaps.
struct RightDef {
    int number = 0;
    std::string name;
    int32_t id = 0;
    bool queueRight = false;
    std::vector<std::string> queues;  // what the right's purpose groups hold
};

// One application and category pair with its list of types, each followed by a blank, or with one
// filter. An entry can stay partly empty, and ImportUserRights passes on only those with
// application, category and text all filled.
struct MessageTypes {
    std::string application, category, text;
    bool created = false;  // a "Message_Type" or "Filter" line was read
    bool include = false;  // the text is a filter
    // Tells whether another Application group needs a fresh entry. The blank entry that opens a
    // Message_Types group is not used yet, so the first Application fills it.
    bool used() const { return !application.empty() || include; }
};

// The flags record that a Details or Message_Types group was already opened for this grant, so
// that a second one can be refused even if the first was empty.
struct Grant {
    int32_t rightId = 0;
    int number = 0;
    bool details = false;
    std::vector<std::string> queues;
    bool typesGiven = false;
    std::vector<MessageTypes> types;  // the last is the one being read
};

struct User {
    std::string id, lt;
    std::vector<Grant> grants;  // in file order
};

// The state of one run, filled by walk and its helpers, then checked by CheckURightTable and
// turned into the writer's records by ImportUserRights. With error set, the walk goes on and can
// report further mistakes. With stopped set, the loops at every nesting level end.
struct Import {
    int mode = 0;  // 1 the rights list, 2 the user list
    std::string path = kUnknownPath;
    int rightCount = 0;
    bool rightsRead = false;
    bool usersRead = false;
    std::vector<RightDef> rights;  // entry k for the number k + 1
    // Stays 0 until the rights list has resolved the name in kCreateRight. While it is 0, no
    // Application or Category group is accepted.
    int32_t createRight = 0;
    std::vector<User> users;
    bool error = false;
    bool stopped = false;  // the walk cannot go on
};

// A trace line of the import in the program trace.
void trace(int level, const char* function, const char* format, ...) {
    // vsnprintf cuts longer text to the buffer and still terminates it. File and line in the trace
    // are those of this helper, so the function argument is what identifies the caller.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    QRXProgTrace("     ", level, "custimpt", function, "custimpt", 0, 0, __FILE__, __LINE__, text);
}

// Wraps ReadValue so that a refused value marks the whole import as failed. Callers only have to
// leave the target unused when this returns false.
bool readValue(Import& im, const std::string& keyword, const std::string& value, char* target, int size,
               const char* tmpl, bool* empty) {
    if (ReadValue(value, target, size, tmpl, keyword, im.path.c_str(), empty)) return true;
    im.error = true;
    return false;
}

// For a line whose enclosing grant or group does not exist, so there is nothing to attach the
// value to. An example is a Queue line in a Details group that comes before any Granted_Right.
// Nested walks return up to level 0 without reading another entry.
void stop(Import& im, const std::string& keyword, const char* missing) {
    trace(1, "GetNextUREnt", "case AllUsr_Type: keyword = %s: %s", keyword.c_str(), missing);
    im.error = true;
    im.stopped = true;
}

}  // namespace

// The queues a right may carry: those of the purpose groups of its right
// information text. 0 built (possibly empty); 8 malformed; 6 a control-table
// call failed (reported).
int BuildQueueListforRight(std::vector<std::string>* queues, const std::string& info) {
    // Cleared first, so a failed read leaves an empty list and not the queues of an earlier call.
    queues->clear();
    std::vector<RightPurposeGroup> groups;
    std::string failure;
    int read = ReadRightPurposeGroups(info, &groups, &failure);
    if (read == 6) message(6415, kComponent, failure.c_str());
    if (read != 0) return read;
    for (const RightPurposeGroup& g : groups) {
        if (g.queues.empty())
            trace(4, "BuildQueueListforRight", "WARNING: BTGetGroupQCount (\"%s\", %d, ...) retieves usQueuesCount = %d",
                  g.product.c_str(), g.group, 0);
        // Groups are joined in order without removing repeats. A queue held by two groups appears
        // twice, which does not matter to CheckURightTable because it only asks whether a queue is
        // in the list.
        queues->insert(queues->end(), g.queues.begin(), g.queues.end());
    }
    return 0;
}

namespace {

// One "Right_nnnn" line of the rights list.
void rightLine(Import& im, const std::string& keyword, const std::string& value) {
    const char* path = im.path.c_str();
    if (keyword.rfind("Right_", 0) != 0) {
        CID_Entry_Message(6408, path, keyword.c_str(), value.c_str());
        im.error = true;
        return;
    }
    std::string digits = keyword.substr(6);
    // Exactly four digits are required, so Right_12 is refused and Right_0012 accepted. This also
    // keeps atoi far from overflow.
    bool numeric = digits.size() == 4;
    for (char c : digits) numeric = numeric && c >= '0' && c <= '9';
    if (!numeric) {
        CID_Entry_Message(6409, path, keyword.c_str(), value.c_str());
        im.error = true;
        return;
    }
    int number = atoi(digits.c_str());
    // rightCount is the number of rows in the rights table and also the size of im.rights, so this
    // check guards the index below. Right_0012 goes to entry 11, while Right_0000 is refused.
    if (number < 1 || number > im.rightCount) {
        CID_Entry_Message(6505, path, keyword.c_str(), value.c_str());
        im.error = true;
        return;
    }
    RightDef& entry = im.rights[static_cast<size_t>(number - 1)];
    if (entry.number != 0) {
        CID_Entry_Message(6413, path, keyword.c_str());
        im.error = true;
        return;
    }
    // Room for the longest name the installation's rights table holds (41
    // characters), so that every right can be listed by its exact name.
    char name[64];
    bool empty = false;
    if (!readValue(im, keyword, value, name, sizeof name, nullptr, &empty)) return;
    if (empty) {
        CID_Entry_Message(6437, path, keyword.c_str(), value.c_str());
        im.error = true;
        return;
    }
    // The number is claimed before the database is asked. A second line with the same number is
    // then reported as a duplicate even when the first one named an unknown right.
    entry.number = number;
    rdx::Statement def("SELECT RIGHTID, QUEUEFLAG FROM QRXFKDEF WHERE RIGHTNAME = ?");
    int32_t code = def.bindVarchar(1, name).selectRow();
    int32_t id = 0;
    int16_t flag = 0;
    if (code == RDX_SQL_OK) code = def.column(1, &id);
    if (code == RDX_SQL_OK) code = def.column(2, &flag);
    if (code == RDX_SQL_NOT_FOUND) {
        CID_Entry_Message(6504, path, digits.c_str(), name);
        im.error = true;
        return;
    }
    if (code != RDX_SQL_OK) {
        message(6422, path, "QRXFKDEF", "SELECT", static_cast<int>(code));
        im.error = true;
        return;
    }
    entry.name = name;
    entry.id = id;
    entry.queueRight = flag == 1;
    // The create right is recognised by its exact name, once, here. Later steps compare ids only.
    if (entry.name == kCreateRight) im.createRight = id;
    rdx::Statement info("SELECT RINFO FROM QRXRINFO WHERE RIGHTID = ?");
    code = info.bindInt32(1, id).selectRow();
    std::string text;
    if (code == RDX_SQL_OK) code = info.columnText(1, &text);
    // A right without an information row is no error. Its queue list stays empty, and
    // CheckURightTable then refuses any queue granted with it.
    if (code == RDX_SQL_NOT_FOUND) return;
    if (code != RDX_SQL_OK) {
        message(6422, path, "QRXRINFO", "SELECT", static_cast<int>(code));
        im.error = true;
        return;
    }
    int built = BuildQueueListforRight(&entry.queues, text);
    // Only the malformed case is reported here, because BuildQueueListforRight has already given
    // its own message for a failed control-table call. Either result stops the walk.
    if (built == 8) {
        message(6501, path, ("malformed purpose group list of the right " + entry.name).c_str());
    }
    if (built != 0) {
        im.error = true;
        im.stopped = true;
    }
}

// Details and Message_Types groups name no right themselves and belong to the Granted_Right line
// read last. The pointer holds only until the next grant is added, since the vector may then move
// its entries.
Grant* lastGrant(User* user) { return user && !user->grants.empty() ? &user->grants.back() : nullptr; }

// A keyword line of a user's part at its level.
void userLine(Import& im, User* user, int level, const std::string& keyword, const std::string& value) {
    const char* path = im.path.c_str();
    bool empty = false;
    Grant* grant = lastGrant(user);
    if (level == 2 && user) {
        if (keyword == "Granted_Right") {
            // Grants refer to rights by number, so the file must give the rights list before the
            // user list. Otherwise there is no table to turn the number into an id.
            if (!im.rightsRead) {
                CID_Entry_Message(6436, path, value.c_str());
                im.error = true;
                return;
            }
            char text[200];
            if (!readValue(im, keyword, value, text, sizeof text, "bbbbbb9999", &empty)) return;
            // The length and prefix check leaves exactly four characters after the prefix. If they
            // are not digits, atoi yields 0 and the range check below refuses the line.
            if (strlen(text) != 10 || strncmp(text, "Right_", 6) != 0) {
                CID_Entry_Message(6408, path, keyword.c_str(), value.c_str());
                im.error = true;
                return;
            }
            int number = atoi(text + 6);
            if (number < 1 || number > im.rightCount) {
                CID_Entry_Message(6436, path, value.c_str());
                im.error = true;
                return;
            }
            Grant g;
            g.number = number;
            // The number is valid only within this file, so it is replaced by the database id at
            // once: Right_0012 takes the id of entry 11. An entry that the rights list left out
            // gives id 0, but CheckURightTable reports that gap before it looks at any grant.
            g.rightId = im.rights[static_cast<size_t>(number - 1)].id;
            user->grants.push_back(g);
        } else if (keyword == "UserID") {
            char id[9];
            if (readValue(im, keyword, value, id, sizeof id, "llllllll", &empty)) user->id = id;
        } else if (keyword == "Assigned_LT") {
            char lt[13];
            if (readValue(im, keyword, value, lt, sizeof lt, "GGGGGGUUU", &empty)) user->lt = lt;
        } else {
            CID_Entry_Message(6409, path, keyword.c_str(), value.c_str());
            im.error = true;
        }
        return;
    }
    if (level == 3 && keyword == "Queue") {
        if (!grant) return stop(im, keyword, "ActUR_User->User_Right = NULL");
        if (!grant->details) return stop(im, keyword, "ActUR_QList->Q_List = NULL");
        char queue[9];
        if (readValue(im, keyword, value, queue, sizeof queue, "uuuuuuuu", &empty)) grant->queues.push_back(queue);
        return;
    }
    if (level == 4 && keyword == "Name") {
        if (!grant) return stop(im, keyword, "ActUR_User->User_Right = NULL");
        if (grant->types.empty()) return stop(im, keyword, "ActUR_QList->Mess_typ = NULL");
        char name[9];
        // Only the newest entry receives the name. An application's Name line therefore has to
        // come before its second Category group, which copies the name from the entry before it.
        if (readValue(im, keyword, value, name, sizeof name, "eAAAAAAA", &empty)) grant->types.back().application = name;
        return;
    }
    if (level == 5 && (keyword == "Message_Type" || keyword == "Filter" || keyword == "Name")) {
        if (!grant) return stop(im, keyword, "ActUR_User->User_Right = NULL");
        if (grant->types.empty()) return stop(im, keyword, "ActUR_QList->Mess_typ = NULL");
        MessageTypes& t = grant->types.back();
        if (keyword == "Name") {
            char name[9];
            if (readValue(im, keyword, value, name, sizeof name, "eAAAAAAA", &empty)) t.category = name;
            return;
        }
        bool filter = keyword == "Filter";
        // A category has either message types or a single filter. Once a filter is stored, any
        // further Message_Type or Filter line is refused, and a Filter is also refused after a
        // Message_Type line.
        if (t.include || (filter && t.created)) {
            CID_Entry_Message(6442, path, user ? user->id.c_str() : "", "Message_Type", "Filter");
            im.error = true;
            return;
        }
        // Set before the value is read, so a line with an empty value still counts: a Filter after
        // it is refused, and the next Category group starts a new entry.
        t.created = true;
        char text[200];
        if (!readValue(im, keyword, value, text, sizeof text, nullptr, &empty) || empty) return;
        // The filter column holds 8 characters, the list 1999.
        if ((filter && strlen(text) > 8) || t.text.size() + strlen(text) + 1 > kMessageTypeText) {
            CID_Entry_Message(6408, path, keyword.c_str(), value.c_str());
            im.error = true;
            return;
        }
        // Each type is followed by a blank, so ABC and DEF give a text of eight characters. The
        // size check above counts that blank, and ImportUserRights trims the last one.
        t.text += text;
        t.text += ' ';
        if (filter) t.include = true;
        return;
    }
    if (level > 5) {
        CID_Entry_Message(6411, "four", path);
        im.error = true;
        return;
    }
    CID_Entry_Message(6409, path, keyword.c_str(), value.c_str());
    im.error = true;
}

void walk(Import& im, User* user, int level, Walk& entries);
void walkGroup(Import& im, User* user, int level, const Walk& outer, const std::string& body);

// A group of a user's part at its level.
void userGroup(Import& im, User* user, int level, const Walk& outer, const std::string& name,
               const std::string& body) {
    const char* path = im.path.c_str();
    Grant* grant = lastGrant(user);
    if (level == 3 && name == "Details") {
        if (grant && grant->details) {
            CID_Entry_Message(6438, path, name.c_str(), "(...)");
            im.error = true;
            return;
        }
        if (grant) grant->details = true;
        walkGroup(im, user, level, outer, body);
    } else if (level == 3 && name == "Message_Types") {
        if (!grant) {
            // Message types belong to a granted right.
            CID_Entry_Message(6443, path, user->id.c_str());
            im.error = true;
            return;
        }
        if (grant->typesGiven) {
            CID_Entry_Message(6438, path, name.c_str(), "(...)");
            im.error = true;
            return;
        }
        grant->typesGiven = true;
        // Adds the blank entry that the Application and Category branches and the lines below them
        // expect. Without it they find no entry to fill and refuse the input.
        grant->types.emplace_back();
        walkGroup(im, user, level, outer, body);
    } else if ((level == 4 && name == "Application") || (level == 5 && name == "Category")) {
        // A Message_Types group is accepted under any grant, but its Application and Category
        // groups only under the create right. The right must therefore already be resolved from
        // the rights list.
        if (!grant || im.createRight == 0 || grant->rightId != im.createRight || grant->types.empty()) {
            CID_Entry_Message(6443, path, user->id.c_str());
            im.error = true;
            return;
        }
        MessageTypes& first = grant->types.back();
        // Application A with categories X and Y, then application B with Z, gives the entries A/X,
        // A/Y and B/Z. The first Application and the first Category of each application reuse the
        // waiting entry, and later ones append.
        if (level == 4 && first.used()) {
            grant->types.emplace_back();
        } else if (level == 5 && (!first.category.empty() || first.include || first.created)) {
            // The new entry is built completely before it is added, because push_back may move the
            // vector's storage and leave the reference first invalid.
            MessageTypes next;
            next.application = first.application;
            grant->types.push_back(next);
        }
        walkGroup(im, user, level, outer, body);
    } else if (level <= 5) {
        CID_Entry_Message(6409, path, name.c_str(), "(...)");
    }
}

// The group that outer handed out last, at level.
void walkGroup(Import& im, User* user, int level, const Walk& outer, const std::string& body) {
    Walk entries(outer, body);
    walk(im, user, level, entries);
}

// The entries of a group body at level (the level of the entries' keywords).
void walk(Import& im, User* user, int level, Walk& entries) {
    std::string keyword, value;
    int kind;
    while (!im.stopped && entries.next(keyword, value, kind)) {
        bool group = kind == CID_KIND_GROUP;
        if (level == 0) {
            if (!group) {
                CID_Entry_Message(6406, im.path.c_str());
            } else if (keyword == "All_Access_Rights" && !im.rightsRead) {
                rdx::Statement count("SELECT COUNT(*) FROM QRXFKDEF");
                int32_t code = count.selectRow();
                int32_t rows = 0;
                if (code == RDX_SQL_OK) code = count.column(1, &rows);
                if (code != RDX_SQL_OK) {
                    message(6422, im.path.c_str(), "QRXFKDEF", "SELECT COUNT(*)", static_cast<int>(code));
                    im.error = im.stopped = true;
                    return;
                }
                im.rightCount = rows;
                // The table gets its full size before any line is read, with one blank entry per
                // database right. Lines may then come in any order, and entries left blank show
                // which numbers are missing.
                im.rights.assign(static_cast<size_t>(rows), RightDef{});
                im.rightsRead = true;
                im.mode = 1;
                im.path = kRightsPath;
                walkGroup(im, nullptr, 1, entries, value);
            } else if (keyword == "All_Users" && !im.usersRead) {
                im.usersRead = true;
                im.mode = 2;
                im.path = kUsersPath;
                walkGroup(im, nullptr, 1, entries, value);
            } else {
                // A second list of the same name ends up here as well. Its entries are still
                // walked under the current mode so that mistakes in them are reported, but the
                // error flag is already set.
                CID_Entry_Message(6409, im.path.c_str(), keyword.c_str(), "(...)");
                im.error = true;
                walkGroup(im, nullptr, 1, entries, value);
            }
        } else if (level == 1 && im.mode == 1 && !group) {
            rightLine(im, keyword, value);
        } else if (level == 1 && im.mode == 2 && group) {
            // A group with another name is an error but is still read as a user, so that its
            // contents are checked in the same run.
            if (keyword != "User") {
                CID_Entry_Message(6410, im.path.c_str(), "User", "0", keyword.c_str());
                im.error = true;
            }
            im.users.emplace_back();
            // The pointer to the new user stays valid during the nested walk, because users are
            // added only at level 1 and the nested levels start at 2.
            walkGroup(im, &im.users.back(), 2, entries, value);
        } else if (level == 1 || !user) {
            CID_Entry_Message(6409, im.path.c_str(), keyword.c_str(), group ? "(...)" : value.c_str());
            im.error = true;
        } else if (group) {
            // The level passed is that of the group's own entries. A Details group inside a user's
            // level 2 arrives as 3, and its Queue lines reach userLine with 3 too.
            userGroup(im, user, level + 1, entries, keyword, value);
        } else {
            userLine(im, user, level, keyword, value);
        }
    }
}

std::string userText(const User& u, const RightDef& r) { return " (User: " + u.id + " Right: " + r.name + " )"; }

// 0 with *failed set or clear; 4 the table cannot be checked.
int CheckURightTable(Import& im, bool* failed) {
    *failed = false;
    if (!im.rightsRead || im.error) {
        message(6506, kRightsPath);
        return 4;
    }
    for (int k = 1; k <= im.rightCount; ++k) {
        const RightDef& r = im.rights[static_cast<size_t>(k - 1)];
        // The file has to list every right of the database. With three rights and lines only for
        // 0001 and 0003, the message names 0002. All gaps are reported before the function
        // returns, and grants are not checked until the list is complete.
        if (r.number != k || r.id == 0) {
            char text[96];
            snprintf(text, sizeof text, "%s ( missing Rightnumber %04d ) ", kRightsPath, k);
            message(6506, text);
            *failed = true;
        }
    }
    if (*failed) return 0;
    const char* path = kUsersPath;
    for (const User& u : im.users) {
        if (u.id.empty()) {
            message(6510, path, "User", "UserID");
            *failed = true;
            continue;
        }
        for (size_t g = 0; g < u.grants.size(); ++g) {
            const Grant& grant = u.grants[g];
            const RightDef* right = nullptr;
            for (const RightDef& r : im.rights)
                if (r.id == grant.rightId) right = &r;
            if (!right) {
                message(6506, path);
                *failed = true;
                return 4;
            }
            const std::string who = userText(u, *right);
            // A right without queues accepts none. Every queue of this grant is reported, then the
            // whole check ends with failed set, so later grants and users are not examined in this
            // run.
            if (!grant.queues.empty() && right->queues.empty()) {
                for (const std::string& q : grant.queues) message(6508, path, (q + "\n  " + who + " ").c_str());
                *failed = true;
                return 0;
            }
            bool outside = false, twice = false;
            // Each queue is compared with those before it in the same grant. The first repeat ends
            // the loop, while unknown queues are reported one by one. The closing 6507 message
            // appears only if no repeat was found.
            for (size_t i = 0; i < grant.queues.size() && !twice; ++i) {
                const std::string& q = grant.queues[i];
                for (size_t j = 0; j < i; ++j)
                    if (grant.queues[j] == q) twice = true;
                if (twice) {
                    message(6413, path, ("in term Queue = " + q + who).c_str());
                    break;
                }
                bool known = false;
                for (const std::string& r : right->queues) known = known || r == q;
                if (!known) {
                    message(6508, path, q.c_str());
                    outside = true;
                }
            }
            if (outside || twice) *failed = true;
            if (outside && !twice) message(6507, path, u.id.c_str(), right->name.c_str());
            if (grant.rightId == im.createRight) {
                // Every pair of entries is compared, so the same application and category given
                // three times yields three messages. Blank entries that were never used are not
                // compared.
                for (size_t i = 0; i < grant.types.size(); ++i)
                    for (size_t j = i + 1; j < grant.types.size(); ++j)
                        if (grant.types[i].used() && grant.types[i].application == grant.types[j].application &&
                            grant.types[i].category == grant.types[j].category) {
                            char text[256];
                            snprintf(text, sizeof text, "pair\n    Application: %s  Category: %s  \n %s ",
                                     grant.types[i].application.c_str(), grant.types[i].category.c_str(), who.c_str());
                            message(6413, path, text);
                            *failed = true;
                        }
            }
            // Compares with earlier grants only and stops at the first match, so a right granted
            // three times to one user is reported twice, not three times.
            for (size_t e = 0; e < g; ++e)
                if (u.grants[e].rightId == grant.rightId) {
                    char text[160];
                    snprintf(text, sizeof text, " %s%04d\n   %s", "Right_", right->number, who.c_str());
                    message(6413, path, text);
                    *failed = true;
                    break;
                }
        }
    }
    return 0;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Runs in three steps: parse the component into im, check it as a whole, then convert it and hand
// it to WriteUserRights. The writer is called only after both earlier steps succeed, so a faulty
// file does not reach it. Failed checks and a failed write return 1, and a failed read returns the
// reader's own code.
int ImportUserRights(const char* fileName) {
    Import im;
    int count = 0;
    // The lambda captures nothing and reaches im through the table argument, so the cast has to
    // match the pointer passed to ReadComponentGroup below.
    auto parse = [](void* table, const std::string& body) {
        Import& i = *static_cast<Import*>(table);
        Walk entries(body.c_str());
        walk(i, nullptr, 0, entries);
        // A file without a user list has nothing to import.
        if (!i.error && !i.usersRead) return 0;
        return i.error ? -1 : 1;
    };
    if (int read = ReadComponentGroup(fileName, kComponent, "\n    serious error in CID parsing - end of execution\n",
                                      true, parse, &im, &count);
        read != 0)
        return read;
    if (count == 0) {
        printf("\n\n   no Entries in User Right Table detected \n");
        printf("\n\n   --> Nothing to do --- end \n");
        return 0;
    }
    bool failed = false;
    if (int checked = CheckURightTable(im, &failed); checked != 0) {
        trace(1, "ImportUserRights", "CheckURightTable () returns %d (counter: %d)", checked, count);
        message(4000);
        return 1;
    }
    // CheckURightTable has already reported each finding. This only adds the closing message for
    // the component and keeps the data from being written.
    if (failed) {
        message(6405, kComponent);
        return 1;
    }
    std::vector<UserRightsUser> users;
    for (const User& u : im.users) {
        UserRightsUser w;
        w.userId = u.id;
        w.lt = u.lt;
        for (const Grant& g : u.grants) {
            UserRightsGrant wg;
            wg.rightId = g.rightId;
            wg.queues = g.queues;
            if (g.rightId == im.createRight)
                for (const MessageTypes& t : g.types)
                    if (!t.application.empty() && !t.category.empty() && !trimmed(t.text).empty())
                        wg.messageTypes.push_back({t.application, t.category, trimmed(t.text), t.include});
            w.grants.push_back(wg);
        }
        users.push_back(w);
    }
    int32_t sqlcode = 0;
    return WriteUserRights(users, &sqlcode) == 0 ? 0 : 1;
}
