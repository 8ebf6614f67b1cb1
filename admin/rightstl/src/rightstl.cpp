// rightstl: shows and changes the access rights of files and folders, entry by
// entry of their POSIX ACLs (see rightstl/aclrights.h for how the rights map).
#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rightsopt/rightsopt.h"
#include "rightstl/aclrights.h"

namespace {

enum { OPT_F, OPT_G, OPT_R, OPT_T, OPT_O, OPT_C, OPT_D, OPT_S, OPT_I, OPT_U };

const char* const kUsage[] = {
    "Invalid parameter(s)! Use the following syntax:\n",
    "    rightstl -faaa -gxxx -ryyy -t zzz -o -c -d{+-} -s -iyyy\n",
    "aaa = file name to permit rights for. This can contain wildcards like\n",
    "      '*' and '?'. All files found will be used.\n",
    "xxx = account for which access rights should be evaluated/changed. If\n",
    "      no account is entered, all accounts assigned to the files are used.\n",
    "yyy = access rights: R, W, X, D, N, O\n",
    "      R: read access  W: write access  X: execute access  D: delete access\n",
    "      N: reset all access rights   O: keep current access\n",
    "      Except of the 'N' and 'O' all other tags can be followed by the\n",
    "      operation tag '-' or '+' or nothing.\n",
    "      '+': the precedent access right is added to the list of rights\n",
    "      '-': the precedent access right is deleded from the list of rights\n",
    "      If any access tag is used in the argument string without having an \n",
    "      following operation tag, all access rights are set to that in the\n",
    "      argument list. If the N is in the argument list, all is removed\n",
    "      from the access list of the file. If the O is in the argument, no\n",
    "      changed are made to the access rights.\n",
    "      The option tags for this access rights are the 'R' and the 'I'. The\n",
    "      'R' is the generall access right option whereas the 'I' is used for\n",
    "      setting the inherit mask of directories. That the 'I' option is\n",
    "      processed, the 'R' option must be also specified. If you don\u00b4t\n",
    "      want to change any access rights then use the 'O' access with the\n",
    "      'R' option. If the 'I' is missing the specified access rights at 'R'\n",
    "      will be used for the inherit mask.\n",
    "zzz = account types (valid values: 0, 1, 2, 3, 4)\n",
    "      0: all accounts   1: user account   2: group account\n",
    "      3: well known account (e.g. group everyone)  4: owner\n",
    "      Several values are possible with no comma separated. \n",
    "o   = if this option is missing, the owner of the file will be ignored at\n",
    "      any action.\n",
    "c   = if this option is not specified all ACEs without access rights will be\n",
    "      deleted from DACL. Otherwise the empty ACE will be left in DACL.\n",
    "d   = with this option you can specify if the program will produce result\n",
    "      output to the screen (except error messages). With the '-' operator\n",
    "      no output will be produced, with the '+' operator or no operator\n",
    "      results will be printed to the screen.\n",
    "s   = taking ownership of file if permission for setting access rights\n",
    "      is denied.\n",
};

const char kHelp[] =
    "Usage: rightstl -faaa -gxxx -ryyy -t zzz -o -c -d{+-} -s -iyyy -u\n"
    "Shows and changes the access rights of files and folders (their POSIX ACLs).\n"
    "Options begin with \"-\" (a \"/\" begins a path); -u also treats the matching subfolders.\n"
    "R, W, X are the rights r, w, x; D (delete) is no right of a single file here and is left out.\n"
    "Account kinds: 1 named users, 2 named groups and the owning group, 3 everyone else, 4 the owner.\n"
    "The owner, owning group and everyone entries are never removed: no rights sets them to ---.\n"
    "A folder's inheritance entries are its default ACL (flags value 11).\n"
    "-gADMIN_GROUP names the administrators' group (\"sudo\", else the group of id 0).\n"
    "Exit status: 0 every file was treated (also when none matched), 1 the command line was\n"
    "refused or a file failed.\n";

struct Run {
    std::string group;      // G ("ALL" for every account)
    std::string rights;     // R
    std::string inherit;    // I
    std::string kinds;      // T, cut
    bool owner = false;     // O
    bool takeOwner = false; // S
    bool inheritGiven = false;
    bool walkDown = false;  // U
    bool display = true;    // D
};

void say(const Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(const Run& run, const char* format, ...) {
    if (!run.display) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

std::string cutKinds(const std::string& t) {
    std::string out;
    for (char c : t) {
        if (c < '0' || c > '4') break;
        if (c == '0') return "";
        out += c;
    }
    return out;
}

bool kindSelected(const std::string& kinds, AclKind kind) {
    if (kind == KIND_MASK || kind == KIND_OWNER) return false;
    return kinds.empty() || kinds.find(static_cast<char>('0' + kind)) != std::string::npos;
}

const char* kindWord(const FileAcl& acl) { return acl.directory ? "Directory" : "File"; }

void normalLine(const Run& run, const FileAcl& acl, const std::string& path, const std::string& name, bool owner,
                uint8_t before, const uint8_t* after) {
    say(run, "\n%s   [%s], account [%s] %s:\n\t ==>   Allowed access rights:   ", kindWord(acl), path.c_str(),
        name.c_str(), owner ? "[=OWNER]" : "");
    say(run, "<%s>", RightsLetters(before).c_str());
    if (after)
        say(run, "   changed to  <%s>\n", RightsLetters(*after).c_str());
    else
        say(run, "\n");
}

// Puts bits on the account's entry of list: a named entry without rights is
// removed, the base entries cannot be and keep no rights.
void setEntry(std::vector<AclEntry>* list, const AclEntry& account, uint8_t bits) {
    for (size_t i = 0; i < list->size(); ++i) {
        AclEntry& e = (*list)[i];
        if (!SameAccount(e, account)) continue;
        if (bits == 0 && (e.tag == ACL_USER || e.tag == ACL_GROUP))
            list->erase(list->begin() + static_cast<long>(i));
        else
            e.bits = bits;
        return;
    }
    if (bits != 0) {
        AclEntry added = account;
        added.bits = bits;
        list->push_back(added);
    }
}

// The rights text of an inheritance entry: I when given, else R.
const std::string& inheritText(const Run& run) { return run.inherit.empty() ? run.rights : run.inherit; }

class FileRun {
public:
    FileRun(const Run& run, const std::string& path) : run_(run), path_(path) {}

    // 0 done, 1 the file failed.
    int treatFile() {
        struct stat st {};
        say(run_, "\n%s [%s]:\n", stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "Directory" : "File",
            path_.c_str());
        if (!ReadFileAcl(path_, &read_)) {
            const int err = errno;
            if (err == EACCES && run_.takeOwner && takeOwnership() && ReadFileAcl(path_, &read_)) {
                // read after the owner changed
            } else {
                std::printf("\n%s: <%i>\n", err == EACCES ? "qrxTakeOwnership" : "GetFileSecurity", err);
                return 1;
            }
        }
        work_ = read_;
        ownerName_ = OwnerName(read_);
        const int rc = walkEntries();
        if (rc == 0 && finish() != 0) return 1;
        say(run_, "\n");
        return rc;
    }

private:
    bool takeOwnership() {
        if (chown(path_.c_str(), 0, static_cast<gid_t>(-1)) != 0) {
            std::printf("ERROR %i on trying to take ownership of file %s\n", errno, path_.c_str());
            return false;
        }
        say(run_, "\n\tOwnership of file %s adopted successfully!", path_.c_str());
        return true;
    }

    bool selected(const AclEntry& e, const std::string& name) const {
        if (IsOwnerEntry(e, read_))
            return (run_.owner && run_.group == "ALL") || SameName(run_.group, ownerName_) ||
                   run_.kinds.find('4') != std::string::npos;
        return (run_.group == "ALL" || SameName(run_.group, name)) && kindSelected(run_.kinds, EntryKind(e));
    }

    int walkEntries() {
        for (size_t index = 0; index < read_.access.size(); ++index) {
            const AclEntry& e = read_.access[index];
            if (e.tag == ACL_MASK) continue;
            std::string name;
            if (!EntryName(e, read_, &name)) {
                std::printf("\nLookupAccountSid: %d", ENOENT);
                std::printf("\nQrxGetAceInfo 2 <%d,%s,%s>", static_cast<int>(index), "(null)", "");
                continue;
            }
            if (!selected(e, name)) continue;
            const bool owner = IsOwnerEntry(e, read_);
            bool rightsChanged = false;
            uint8_t bits = 0;
            if (ApplyRightsText(run_.rights, e.bits, &bits)) {
                setEntry(&work_.access, e, bits);
                normalLine(run_, read_, path_, name, owner, e.bits, &bits);
                changed_ = true;
                rightsChanged = true;
            } else {
                normalLine(run_, read_, path_, name, owner, e.bits, nullptr);
            }
            if (run_.group != "ALL" && SameName(name, run_.group)) accountMet_ = true;
            if (read_.directory) inheritExisting(e, rightsChanged || run_.inheritGiven);
        }
        return 0;
    }

    void inheritExisting(const AclEntry& account, bool apply) {
        for (const AclEntry& d : read_.inherit) {
            if (!SameAccount(d, account)) continue;
            uint8_t bits = 0;
            if (apply && ApplyRightsText(inheritText(run_), d.bits, &bits) && bits != d.bits) {
                setEntry(&work_.inherit, d, bits);
                say(run_, "\t\tInheritance [%u] rights changed from <%s> to <%s>\n", INHERIT_FLAGS,
                    RightsLetters(d.bits).c_str(), RightsLetters(bits).c_str());
                inheritChanged_ = true;
                changed_ = true;
            } else {
                say(run_, "\t\tInheritance [%u] rights <%s>\n", INHERIT_FLAGS, RightsLetters(d.bits).c_str());
            }
        }
    }

    // Grants R to an account that has no entry yet.
    int grant(const std::string& name) {
        AclEntry account{};
        if (!EntryForName(name, read_, &account)) {
            std::printf("\nERROR! Account name <%s> not found!\n", name.c_str());
            return 1;
        }
        uint8_t bits = 0;
        const bool granted = ApplyRightsText(run_.rights, 0, &bits);
        const bool owner = IsOwnerEntry(account, read_);
        if (granted) {
            setEntry(&work_.access, account, bits);
            normalLine(run_, read_, path_, name, owner, 0, &bits);
            changed_ = true;
        } else if (run_.rights.empty()) {
            normalLine(run_, read_, path_, name, owner, 0, nullptr);
        }
        if (read_.directory && !(!run_.rights.empty() && !granted)) {
            uint8_t inherit = 0;
            if ((granted || run_.inheritGiven) && ApplyRightsText(inheritText(run_), 0, &inherit)) {
                setEntry(&work_.inherit, account, inherit);
                say(run_, "\t\tInheritance [%u] rights changed from <%s> to <%s>\n", INHERIT_FLAGS, "N",
                    RightsLetters(inherit).c_str());
                inheritChanged_ = true;
                changed_ = true;
            } else {
                say(run_, "\t\tInheritance [%u] rights <%s>\n", INHERIT_FLAGS, "N");
            }
        }
        return 0;
    }

    int finish() {
        if (run_.group != "ALL" && !run_.rights.empty() && !accountMet_) {
            if (grant(run_.group) != 0) return 1;
        }
        if (!changed_) return 0;
        if (!WriteFileAcl(path_, work_, inheritChanged_)) {
            std::printf("\n%s: <%i>\n", "SetFileSecurity", errno);
            return 1;
        }
        return 0;
    }

    const Run& run_;
    std::string path_;
    FileAcl read_, work_;
    std::string ownerName_;
    bool changed_ = false, inheritChanged_ = false, accountMet_ = false;
};

// Treats the matches of pattern (and with -u the matching subfolders, depth
// first); 1 as soon as a file fails.
int walk(const Run& run, const std::string& pattern, const std::string& name) {
    for (const std::string& path : MatchFiles(pattern)) {
        FileRun file(run, path);
        if (file.treatFile() != 0) return 1;
        say(run, "\n-------------------------------");
        if (run.walkDown) {
            FileAcl probe;
            if (ReadFileAcl(path, &probe) && probe.directory && walk(run, path + "/" + name, name) != 0) return 1;
        }
    }
    return 0;
}

// The administrators' group: "sudo", else the group of id 0.
bool adminGroup(std::string* name) {
    if (const struct group* g = getgrnam("sudo")) {
        *name = g->gr_name;
        return true;
    }
    if (const struct group* g = getgrgid(0)) {
        *name = g->gr_name;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdAsksForHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::vector<CmdOption> table = RightstlOptions();
    UseCmdOptions(&table);
    if (!ParseCmdLine(argc, argv)) {
        for (const char* line : kUsage) std::fputs(line, stdout);
        SayCmdLineRefused("rightstl");
        return 1;
    }
    Run run;
    run.group = GetCmdOption(OPT_G);
    run.kinds = cutKinds(GetCmdOption(OPT_T));
    run.owner = !GetCmdOption(OPT_O).empty();
    run.takeOwner = !GetCmdOption(OPT_S).empty();
    run.walkDown = !GetCmdOption(OPT_U).empty();
    run.inheritGiven = table[OPT_I].given & 1;
    const std::string display = GetCmdOption(OPT_D);
    run.display = display.empty() || display[0] == '+';
    bool dropped = false;
    run.rights = DropDeleteRight(GetCmdOption(OPT_R), &dropped);
    run.inherit = DropDeleteRight(GetCmdOption(OPT_I), &dropped);
    if (dropped) say(run, "\nNote: D (delete access) is no right of a single file on this system; it is left out.\n");
    if (run.group == "ADMIN_GROUP" && !adminGroup(&run.group)) {
        std::printf("\nERROR! The administrators' group (\"sudo\" or the group of id 0) was not found!\n");
        return 1;
    }
    if (run.group.empty()) run.group = "ALL";
    std::string pattern = GetCmdOption(OPT_F);
    if (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    // A mistyped or missing file name must not pass for a done job.
    if (pattern.empty() || MatchFiles(pattern).empty()) {
        std::fprintf(stderr, "rightstl: no file matches \"%s\" (-f); nothing was changed\n", pattern.c_str());
        return 1;
    }
    return walk(run, pattern, PatternName(pattern));
}
