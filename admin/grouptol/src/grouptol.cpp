// grouptol: shows, creates and removes the local groups and users of the
// machine, and attaches users to groups or detaches them.
//
// Accounts are read through NSS (a group's members are its member names and
// the users whose primary group it is) and changed by running the shadow
// tools with an argument vector: groupadd, useradd (the user is locked,
// without a password, until an administrator sets one), usermod -a -G and -r -G
// for attach and detach, userdel, groupdel. QRX_ACCOUNTS_PREFIX names another
// root for the account files (their --prefix; tests).
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rightsopt/rightsopt.h"

// Handed to posix_spawn in runTool, so that the shadow tools run with this program's environment.
extern char** environ;

namespace {

// Indexes into the option table from GrouptolOptions(), as in table[OPT_G]. The order here must
// match the order of that table.
enum { OPT_G, OPT_C, OPT_D, OPT_U, OPT_A, OPT_R, OPT_T };

// Written with fputs and not as a format, so a "%" in these lines would need no doubling.
const char* const kUsage[] = {
    "Invalid parameter(s)! Use the following syntax:\n\n",
    "grouptol -gg1[{+-}u1,..] g2[u1,..] .. -uu1[{+-}g1,..] .. -c -d{+-} -a -r{gn} -tx\n\n",
    "g = create or display local groups. Every argument after the -g-option \n",
    "    will be treated as groupname. After the groupname you can specify usernames\n",
    "    which will be attached to or detached from that group depending on the\n",
    "    opertion character (+,-) preceding the username. If no operation character \n",
    "    is specified the operation attach will be executed. The users must be in []\n",
    "    and separated by ','. If the -c-option is specified, every group will be\n",
    "    created if not found. If any of the specified users who should be\n",
    "    attached to this group is not found the user will be created if the\n",
    "    -c-option is specified. If no argument or only a '*' is specified all users\n",
    "    will be displayed and the -c-option will be ignored for the user option.\n",
    "u = create or display users. Every argument after the -u-option will be\n",
    "    treated as username. After the username you can specify groupnames to\n",
    "    which the user will be attached to or detached from depending on the \n",
    "    operation character (+-) preceding the groupname. If no operation character\n",
    "    is specified the operation attach will be executed. Every user, who is\n",
    "    not currently existing will be created if the -c-option is specified. The \n",
    "    groups must be in [] and separated by ','. If any of the specified groups\n",
    "    to which the user should be attached is not found the group will be created\n",
    "    if the -c-option is specified. If no argument or only a '*' is specified\n",
    "    all users will be displayed and the -c-option will be ignored for the user\n",
    "    option.\n",
    "c = non existing, with option g and u specified groups and users will\n",
    "    be created. If this parameter is missing the specified groups/users\n",
    "    will only be displayed if found.\n",
    "d = with this option you can specify if the program will produce result\n",
    "    output to the screen (except error messages). With the '-' operator\n",
    "    no output will be produced, with the '+' operator or no operator\n",
    "    results will be printed to the screen.\n",
    "a = if this option is specified all users belonging to displayed groups\n",
    "    will also be listed.\n",
    "r = remove group if a 'g' is following the 'r'-option and groups are\n",
    "    specified with the 'g'-option and/or remove user if a 'u' is\n",
    "    following the 'r'-option and users are specified with the 'u'-option.\n",
    "    Both parameters are allowed.\n",
    "t = specify account types to evaluate. Valid options is 5 to 9 and S up to now.\n",
    "    If the S-option is specified, for each group acount the afiliated account\n",
    "    type is displayed:\n",
    "    ADMIN = Administrators   GUEST = Guests   USER = Users   POWER = Powerusers\n",
    "    EVERYONE = Everyone. If the values 5 to 9 are used, all users for each\n",
    "    specified account type are listed. The values 5 to 9 have the following\n",
    "    meanings:  5 = ADMINISTRATORS   6 = EVERYONE   7 = GUESTS   8 = USERS\n",
    "    9 = POWERUSERS.\n",
};

const char kHelp[] =
    "Usage: grouptol -gg1[{+-}u1,..] g2[u1,..] .. -uu1[{+-}g1,..] .. -c -d{+-} -a -r{gu} -tx\n"
    "Shows, creates and removes local groups (-g) and users (-u), and attaches or detaches the\n"
    "users or groups in brackets (\"-\" detaches, \"-A\" stands for all). Options begin with \"-\".\n"
    "Created users are locked, without a password, until an administrator sets one.\n"
    "-rg removes the groups named with -g, -ru the users named with -u, and nothing else.\n"
    "Account types (-t): 5 ADMIN (\"sudo\", else \"root\"), 7 GUEST (\"nogroup\"), 9 USER\n"
    "(\"users\"); 6 EVERYONE and 8 POWER have no group here. -tS shows the types of groups.\n"
    "QRX_ACCOUNTS_PREFIX names another root for the account files.\n"
    "Exit status: 0 done, 1 the command line was refused, 2 a group failed, 4 a user failed.\n";

// The account type marks: the group that stands for each type here.
struct TypeMark {
    // bit is the value marksOf sets, text follows a group's name under -tS, and digit is the -t
    // value that selects the type. listing is used as a printf format, so it must hold exactly one
    // %s, for the group's name.
    unsigned bit;
    const char* text;
    char digit;
    const char* listing;
};
// marksOf sets the bits 1, 4 and 16 alone, so the digits 6 and 8 are accepted but list no group.
const TypeMark kMarks[] = {
    {1, " <ADMIN>", '5', "\n\t--> Local group [%s] is of account type <ADMINS>\n"},
    {2, " <EVERYONE>", '6', "\n\t--> Local group [%s] is of account type <EVERYONE>\n"},
    {4, " <GUEST>", '7', "\n\t--> Local group [%s] is of account type <GUESTS>\n"},
    {8, " <POWER>", '8', "\n\t--> Local group [%s] is of account type <POWERUSERS>\n"},
    {16, " <USER>", '9', "\n\t--> Local group [%s] is of account type <USERS>\n"},
};

// The switches of one run. removeGroups and removeUsers are set just when names were given to
// remove, and marks comes from an "S" among the types.
struct Options {
    bool create = false, display = true, all = false, marks = false;
    bool removeGroups = false, removeUsers = false;
    std::string types;
};
// Filled by main before the first step runs and read by the steps from then on.
Options g_opt;

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void show(const char* format, ...) __attribute__((format(printf, 1, 2)));
void show(const char* format, ...) {
    // Results go through here and fall silent under "-d-". Error messages call printf directly, so
    // they still appear.
    if (!g_opt.display) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// --- accounts through NSS ---

bool groupExists(const std::string& name, gid_t* gid = nullptr) {
    // getgrnam returns storage that a later group lookup may overwrite. The id is therefore copied
    // out at once and the pointer is not handed on.
    const struct group* g = getgrnam(name.c_str());
    if (g && gid) *gid = g->gr_gid;
    return g != nullptr;
}

bool userExists(const std::string& name, gid_t* primary = nullptr) {
    const struct passwd* p = getpwnam(name.c_str());
    if (p && primary) *primary = p->pw_gid;
    return p != nullptr;
}

// The names are collected before the caller works on them. Its steps look up groups themselves,
// which would disturb a getgrent walk still under way or overwrite its current entry.
std::vector<std::string> allGroups() {
    std::vector<std::string> names;
    setgrent();
    // A group may be listed by more than one NSS source; the first one decides its place in the
    // list.
    while (const struct group* g = getgrent())
        if (std::find(names.begin(), names.end(), g->gr_name) == names.end()) names.push_back(g->gr_name);
    endgrent();
    return names;
}

// Collected in full first for the same reason as in allGroups: membersOf walks the user list
// itself, and userExists looks up single users.
std::vector<std::string> allUsers() {
    std::vector<std::string> names;
    setpwent();
    while (const struct passwd* p = getpwent())
        if (std::find(names.begin(), names.end(), p->pw_name) == names.end()) names.push_back(p->pw_name);
    endpwent();
    return names;
}

// The members of a group: its member names, then the users whose primary group it is.
std::vector<std::string> membersOf(const std::string& group) {
    // An unknown group gives an empty list, the same as a group without members.
    std::vector<std::string> members;
    const struct group* g = getgrnam(group.c_str());
    if (!g) return members;
    // Kept before the walk over the users, which compares this number with the primary group of
    // each.
    const gid_t gid = g->gr_gid;
    for (char** m = g->gr_mem; *m; ++m) members.push_back(*m);
    setpwent();
    // A user who is both listed in the group and has it as his primary group is already in members
    // and is not added twice.
    while (const struct passwd* p = getpwent())
        if (p->pw_gid == gid && std::find(members.begin(), members.end(), p->pw_name) == members.end())
            members.push_back(p->pw_name);
    endpwent();
    return members;
}

// The groups of a user, decided by its ids (getgrouplist), not by name.
bool groupsOf(const std::string& user, std::vector<std::string>* out) {
    gid_t primary = 0;
    if (!userExists(user, &primary)) return false;
    // n is the room on the way in and the number of groups on the way out. A user in 100 groups
    // fails the first call, which sets n to 100; the vector grows to that size and the second call
    // fills it.
    int n = 64;
    std::vector<gid_t> gids(static_cast<size_t>(n));
    if (getgrouplist(user.c_str(), primary, gids.data(), &n) < 0) {
        gids.resize(static_cast<size_t>(n));
        if (getgrouplist(user.c_str(), primary, gids.data(), &n) < 0) return false;
    }
    // An id without a group entry has no name to show and is left out, so the list can be shorter
    // than n.
    for (int i = 0; i < n; ++i)
        if (const struct group* g = getgrgid(gids[static_cast<size_t>(i)])) out->push_back(g->gr_name);
    return true;
}

// Counts the primary group too. pair uses this before an attach, so a user is not added to a group
// that is already his primary one.
bool isMember(const std::string& user, const std::string& group) {
    const std::vector<std::string> members = membersOf(group);
    return std::find(members.begin(), members.end(), user) != members.end();
}

// A member by the group's member names (what a detach can take away; the
// primary group of a user stays his).
bool isListedMember(const std::string& user, const std::string& group) {
    // Unlike isMember this leaves the primary group out. pair asks it before a detach and again
    // afterwards to see whether the name is really gone.
    const struct group* g = getgrnam(group.c_str());
    if (!g) return false;
    for (char** m = g->gr_mem; *m; ++m)
        if (user == *m) return true;
    return false;
}

// The group that stands for the administrators: "sudo", else "root".
std::string adminGroup() { return groupExists("sudo") ? "sudo" : "root"; }

// Returns the bits of kMarks for one group. Where "sudo" exists, "root" gets no mark, since
// adminGroup names a single group.
unsigned marksOf(const std::string& group) {
    unsigned marks = 0;
    if (group == adminGroup()) marks |= 1;
    if (group == "nogroup") marks |= 4;
    if (group == "users") marks |= 16;
    return marks;
}

std::string markTexts(const std::string& group) {
    std::string s;
    // Without -tS the result is empty, so callers can append it to a group's name unconditionally.
    if (!g_opt.marks) return s;
    const unsigned marks = marksOf(group);
    for (const TypeMark& m : kMarks)
        if (marks & m.bit) s += m.text;
    return s;
}

// --- changes through the shadow tools ---

// Runs /usr/sbin/<tool> with args (and the account files' prefix); its exit status.
int runTool(const char* tool, std::vector<std::string> args) {
    const char* prefix = std::getenv("QRX_ACCOUNTS_PREFIX");
    if (prefix && *prefix) {
        // Both inserts go to the front, so the second puts "--prefix" before its value. The pair
        // has to precede the "--" that the callers place ahead of the name, or the tool would take
        // it for names.
        args.insert(args.begin(), prefix);
        args.insert(args.begin(), "--prefix");
    }
    const std::string path = std::string("/usr/sbin/") + tool;
    // The pointers lead into path and args, so neither may be changed from here until the tool has
    // been started. The closing null pointer ends the vector.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The tool writes to the same output. Without the flush, its text could appear before lines
    // that this program printed earlier and that still sit in the buffer.
    std::fflush(stdout);
    pid_t pid = 0;
    // 127 stands for a tool that could not be started, the number a shell uses for a command it
    // does not find.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 127;
    int status = 0;
    // A signal may interrupt the wait; the tool is still running then, so the wait is repeated.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 127;
    // A tool ended by a signal gives 128 plus its number, for example 137 for signal 9, so it
    // cannot be taken for a success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool createGroup(const std::string& name) {
    // The "--" ends the options, so a name that begins with "-" is still read as a name.
    const int rc = runTool("groupadd", {"--", name});
    if (rc != 0) {
        std::printf("\nERROR %u on creating local group [%s]!", static_cast<unsigned>(rc), name.c_str());
        return false;
    }
    // The tool's success is not enough: the steps that follow look the group up through NSS, so it
    // has to be visible there.
    if (!groupExists(name)) {
        std::printf("\nERROR %u on retrieving group information for local group [%s]!", 2u, name.c_str());
        return false;
    }
    show("\n\t->  Local group [%s] created successfully!", name.c_str());
    return true;
}

// Runs useradd without making a home directory (-M) or a group of the user's own name (-N), and
// with a shell that refuses a login. As in createGroup, the account must then be found through
// NSS.
bool createUser(const std::string& name) {
    // useradd leaves the password locked: no shared initial password.
    const int rc = runTool("useradd", {"-M", "-N", "-s", "/usr/sbin/nologin", "--", name});
    if (rc != 0) {
        std::printf("\nERROR %u on creating local user [%s]!", static_cast<unsigned>(rc), name.c_str());
        return false;
    }
    if (!userExists(name)) {
        std::printf("\nERROR %u on retrieving user information for user [%s]!", 2u, name.c_str());
        return false;
    }
    show("\n\t->  User [%s] created successfully!", name.c_str());
    return true;
}

// line is a printf format with one %s for the name, shown when groupdel reports success.
void removeGroup(const std::string& name, const char* line) {
    if (runTool("groupdel", {"--", name}) == 0) show(line, name.c_str());
}

void removeUser(const std::string& name, const char* line) {
    if (runTool("userdel", {"--", name}) == 0) show(line, name.c_str());
}

// --- the steps ---

void memberStep(const std::string& group, bool typeListing) {
    // A type listing needs no -a and, further down, is printed even under "-d-", because it is
    // what -t asked for.
    if (!g_opt.all && !typeListing) return;
    const std::vector<std::string> members = membersOf(group);
    const auto line = [&](const char* format, const char* value) {
        if (typeListing || g_opt.display) std::printf(format, value);
    };
    if (typeListing || g_opt.display)
        std::printf("\n\t\tGroup [%s] contains %i users: ", group.c_str(), static_cast<int>(members.size()));
    for (const std::string& m : members) line("\n\t\t\t- User [%s]", m.c_str());
}

// groupsOf includes the primary group, so the count printed here does too.
void userGroupStep(const std::string& user) {
    if (!g_opt.all) return;
    std::vector<std::string> groups;
    if (!groupsOf(user, &groups)) {
        std::printf("\nERROR %u on retrieving groups to which user [%s] belongs!", 2u, user.c_str());
        return;
    }
    show("\n\t\tUser [%s] belongs to [%i] local groups:", user.c_str(), static_cast<int>(groups.size()));
    for (const std::string& g : groups) show("\n\t\t\t- Local group [%s]%s", g.c_str(), markTexts(g).c_str());
}

// Attaches (op '+') or detaches (op '-') user and group; true on success.
bool pair(const std::string& user, const std::string& group, char op) {
    // Any character but '-' attaches; the callers pass '+' or '-'.
    const bool attach = op != '-';
    if (!groupExists(group)) {
        show("\n  Local group [%s] not found!", group.c_str());
        // There is nothing to detach from a group that does not exist, so this counts as success.
        // An attach needs the group and goes on just when -c allows it and the creation works. The
        // user is treated in the same way below.
        if (!attach) return true;
        if (!g_opt.create || !createGroup(group)) return false;
    }
    if (!userExists(user)) {
        show("\n  Local user [%s] not found!", user.c_str());
        if (!attach) return true;
        if (!g_opt.create || !createUser(user)) return false;
    }
    if (!attach) {
        if (!isListedMember(user, group)) return true;  // not in the group: nothing to do
        const int rc = runTool("usermod", {"-r", "-G", group, "--", user});
        // The exit status and the group's member list must both confirm the detach.
        if (rc != 0 || isListedMember(user, group)) {
            std::printf("\nERROR %i on detaching user [%s] from group [%s]!", rc, user.c_str(), group.c_str());
            return false;
        }
        show("\n\t  ==>  User [%s] detached from local group [%s].", user.c_str(), group.c_str());
        return true;
    }
    // Makes a repeated attach harmless: the second run reports the membership and starts no tool.
    if (isMember(user, group)) {
        show("\n\t  ==>  User [%s] already attached to local group [%s].", user.c_str(), group.c_str());
        return true;
    }
    const int rc = runTool("usermod", {"-a", "-G", group, "--", user});
    if (rc != 0) {
        std::printf("\nERROR %i on attaching user [%s] to group [%s]!", rc, user.c_str(), group.c_str());
        return false;
    }
    show("\n\t  ==>  User [%s] attached to local group [%s].", user.c_str(), group.c_str());
    return true;
}

// The bracketed list of a group (names are users) or a user (names are
// groups); fails when any of its pairs fails.
bool treatList(const std::string& name, const std::string& list, bool ofGroup) {
    // pair wants the user first, so the two names change places depending on whose list this is.
    const auto pairOf = [&](const std::string& other, char op) {
        return ofGroup ? pair(other, name, op) : pair(name, other, op);
    };
    if (list.size() >= 2 && list[0] == '-' && std::toupper(static_cast<unsigned char>(list[1])) == 'A') {
        const char op = list.size() > 2 && list[2] == '-' ? '-' : '+';
        for (const std::string& other : ofGroup ? allUsers() : allGroups())
            if (!pairOf(other, op)) return false;
        return true;
    }
    // The text begins after the opening bracket. "u1,-u2]" becomes "u1,-u2"; without a closing
    // bracket the whole rest counts.
    std::string names = list.substr(0, list.find_first_of("[]"));
    // A failed pair is remembered but does not stop the loop, so the later names of the list are
    // still treated.
    bool ok = true;
    size_t start = 0;
    // For "u1,-u2" the first round takes "u1" and sets start to 3. The second finds no comma,
    // takes "-u2" and sets start to 7, past the size of 6, which ends the loop. In the second item
    // the "-" is cut off and becomes op.
    while (start <= names.size()) {
        const size_t comma = names.find(',', start);
        std::string item = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? names.size() + 1 : comma + 1;
        char op = '+';
        if (!item.empty() && (item[0] == '+' || item[0] == '-')) {
            op = item[0];
            item.erase(0, 1);
        }
        // Skips what doubled or trailing commas and a lone "+" or "-" leave behind.
        if (item.empty()) continue;
        if (!pairOf(item, op)) ok = false;
    }
    return ok;
}

bool treatGroupName(const std::string& text) {
    // "g1[u1,-u2]" is split into the name "g1" and the list behind the bracket. Without a bracket,
    // npos makes the whole text the name.
    const size_t bracket = text.find('[');
    const std::string name = text.substr(0, bracket);
    if (name.empty()) return false;
    const bool found = groupExists(name);
    if (!found) {
        show("\n  Local group [%s] not found!", name.c_str());
        if (!g_opt.create || !createGroup(name)) return false;
    } else {
        show("\n  Local group [%s]%s found", name.c_str(), markTexts(name).c_str());
        // The members are shown before a removal, while the group can still be looked up. A group
        // created just now takes the other branch and is not removed in the same step.
        memberStep(name, false);
        if (g_opt.removeGroups) removeGroup(name, "\n\t--> Local group [%s] removed");
    }
    if (bracket == std::string::npos) return true;
    return treatList(name, text.substr(bracket + 1), true);
}

// The counterpart of treatGroupName: the names in the bracket are groups here, hence the false
// passed to treatList.
bool treatUserName(const std::string& text) {
    const size_t bracket = text.find('[');
    const std::string name = text.substr(0, bracket);
    if (name.empty()) return false;
    if (!userExists(name)) {
        show("\n  Local user [%s] not found!", name.c_str());
        if (!g_opt.create || !createUser(name)) return false;
    } else {
        show("\n  Local user [%s] found", name.c_str());
        // Has to come before the removal, since groupsOf fails for a user who no longer exists.
        userGroupStep(name);
        if (g_opt.removeUsers) removeUser(name, "\n\t--> Local user [%s] removed");
    }
    if (bracket == std::string::npos) return true;
    return treatList(name, text.substr(bracket + 1), false);
}

// Splits at the byte 0xFF, which separates the names within one option value. "g1", that byte and
// "g2" give two names; an empty value gives one empty name, which treatValue avoids by handling
// that case first.
std::vector<std::string> splitNames(const std::string& value) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= value.size()) {
        const size_t sep = value.find('\xFF', start);
        names.push_back(value.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        start = sep == std::string::npos ? value.size() + 1 : sep + 1;
    }
    return names;
}

bool treatValue(const std::string& value, bool groups) {
    // No name or a leading "*" asks for a listing. This branch neither creates nor removes,
    // whatever the other options say.
    if (value.empty() || value[0] == '*') {
        if (groups) {
            show("\nLocal group list:");
            for (const std::string& g : allGroups()) {
                show("\n\t--> [%s]", g.c_str());
                memberStep(g, false);
            }
        } else {
            show("\nLocal user list:");
            for (const std::string& u : allUsers()) {
                show("\n\t- User [%s]", u.c_str());
                userGroupStep(u);
            }
        }
        return true;
    }
    // The names are taken in order and the first failure ends the run over them; what was changed
    // for earlier names stays. The newline is printed before the result is tested, so a failed
    // name ends its line too.
    for (const std::string& name : splitNames(value)) {
        const bool ok = groups ? treatGroupName(name) : treatUserName(name);
        std::printf("\n");
        if (!ok) return false;
    }
    return true;
}

// Called by main for each character of the -t value. An "S" matches no digit in kMarks and so
// lists nothing.
void typeListing(char digit) {
    for (const TypeMark& m : kMarks) {
        if (m.digit != digit) continue;
        for (const std::string& g : allGroups()) {
            if (!(marksOf(g) & m.bit)) continue;
            std::printf(m.listing, g.c_str());
            memberStep(g, true);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdAsksForHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::vector<CmdOption> table = GrouptolOptions();
    UseCmdOptions(&table);
    bool ok = ParseCmdLine(argc, argv) != 0;
    g_opt.types = GetCmdOption(OPT_T);
    // Accepts the digits 5 to 9 and "S". One other character refuses the whole command line before
    // an account is touched.
    for (char c : g_opt.types)
        if ((c < '5' || c > '9') && c != 'S') ok = false;
    if (!ok) {
        for (const char* line : kUsage) std::fputs(line, stdout);
        SayCmdLineRefused("grouptol");
        return 1;
    }
    const std::string groups = GetCmdOption(OPT_G), users = GetCmdOption(OPT_U), remove = GetCmdOption(OPT_R);
    const std::string display = GetCmdOption(OPT_D);
    // No operator means display, the same as "+".
    g_opt.display = display.empty() || display[0] == '+';
    g_opt.create = !GetCmdOption(OPT_C).empty();
    g_opt.all = !GetCmdOption(OPT_A).empty();
    g_opt.marks = g_opt.types.find('S') != std::string::npos;
    // Removal needs names: with an empty value or "*" the switch stays off, so a request to list
    // everything cannot turn into removing everything. The same holds for the users on the next
    // line.
    g_opt.removeGroups = remove.find('G') != std::string::npos && !groups.empty() && groups[0] != '*';
    g_opt.removeUsers = remove.find('U') != std::string::npos && !users.empty() && users[0] != '*';
    // Groups come before users, so a group created here already exists when a -u list refers to
    // it. A failure ends the program with 2, and the users and type listings are then not reached.
    if ((table[OPT_G].given & 1) && !treatValue(groups, true)) {
        std::printf("\n");
        return 2;
    }
    if ((table[OPT_U].given & 1) && !treatValue(users, false)) {
        std::printf("\n");
        return 4;
    }
    // Runs after the changes, so the listings show the groups as this run left them.
    for (char c : g_opt.types) typeListing(c);
    std::printf("\n\n");
    return 0;
}
