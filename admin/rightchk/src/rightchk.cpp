// rightchk: checks, without changing anything, whether an account or a file's
// owner holds given access rights on files and folders (their POSIX ACLs; the
// rights map as rightstl/aclrights.h says).
#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rightsopt/rightsopt.h"
#include "rightstl/aclrights.h"

namespace {

// Compares the rights that an account or a file's owner holds in an ACL with the rights asked for,
// and turns the outcome into the exit status. main parses the options into a Run, expands the file
// name and calls check for each match; check reads the ACL and calls compare for the account, the
// owner or both. Results 1 and 2 act as bits for a match and a mismatch, so 3 means both occurred.
// The Run is filled once and then passed along as const.
enum { OPT_F, OPT_G, OPT_R, OPT_D, OPT_O };

// The result of a file whose access rights could not be read (not one of the
// comparison results 0 to 3).
constexpr int RESULT_UNREADABLE = 4;
// No file matched the name: nothing was checked.
constexpr int kExitNoFile = 5;

const char* const kUsage[] = {
    "Invalid parameter(s)! Use the following syntax:\n",
    "    rightchk -faaa -gxxx -ryyy -o -d{+-}\n",
    "aaa = file name to permit rights for. This can contain wildcards like\n",
    "      '*' and '?'. All files found will be used.\n",
    "xxx = account for which access rights should be evaluated. If\n",
    "      no account is entered nothing will be done.\n",
    "yyy = access rights: R, W, X, D, N\n",
    "      R: read access  W: write access  X: execute access  D: delete access\n",
    "      N: no access \n",
    "O   = if this option is specified, the access rights for the owner \n",
    "      are checked.\n",
    "d   = with this option you can specify if the program will produce result\n",
    "      output to the screen (except error messages). With the '-' operator\n",
    "      no output will be produced, with the '+' operator or no operator\n",
    "      results will be printed to the screen.\n",
};

const char kHelp[] =
    "Usage: rightchk -faaa -gxxx -ryyy -o -d{+-}\n"
    "Checks whether an account (-g) or the owner (-o) holds the rights -r on the matching files\n"
    "and folders (their POSIX ACLs); nothing is changed. Options begin with \"-\".\n"
    "R, W, X are the rights r, w, x; D (delete) is no right of a single file here and is left out.\n"
    "Exit status: the result of the last file: 0 no entry (or no right), 1 complete, 2 failed,\n"
    "3 partial, 4 its access rights could not be read; 5 when no file matched; 1 when the\n"
    "command line was refused or named no account.\n";

// rightsGiven is kept apart from wanted because a wanted of 0 can also come from rights that were
// entered, and compare treats the two cases differently.
struct Run {
    std::string account, rights;
    bool rightsGiven = false, owner = false, display = true;
    uint8_t wanted = 0;
};

// All four strings are passed to printf whatever the format holds; surplus arguments are ignored.
// A format may therefore use up to four %s and no other conversion.
void say(const Run& run, const char* format, const char* a = "", const char* b = "", const char* c = "",
         const char* d = "") {
    if (run.display) std::printf(format, a, b, c, d);
}

// Finds the account's entry in the access ACL and rates it; the first match counts. Without an
// entry the result stays 0 and the letters read "No Access"; if rights were given, that 0 is
// printed as a failed comparison.
int compare(const Run& run, const FileAcl& acl, const std::string& path, const AclEntry& account,
            const std::string& name, bool ownerMark) {
    const AclEntry* entry = nullptr;
    for (const AclEntry& e : acl.access)
        if (SameAccount(e, account)) {
            entry = &e;
            break;
        }
    int result = 0;
    std::string letters = "No Access";
    if (entry) {
        letters = RightsLetters(entry->bits);
        if (run.rightsGiven) {
            // Each right is tested for equality, so one that is held but not asked for is a
            // mismatch too. Example: the entry holds R and X, wanted is R and W. R agrees (1), W
            // and X differ (2), D is absent on both sides (1), which gives 3, partial.
            for (uint8_t bit : {RIGHT_R, RIGHT_W, RIGHT_X, RIGHT_D})
                result |= (entry->bits & bit) == (run.wanted & bit) ? 1 : 2;
        } else {
            // With no rights to compare, the result only tells whether the entry grants anything.
            result = entry->bits != 0 ? 1 : 0;
        }
    }
    if (run.display) {
        std::printf("\n%s   [%s], account [%s] %s:\n\t ==>   Allowed access rights:   ",
                    acl.directory ? "Directory" : "File", path.c_str(), name.c_str(), ownerMark ? "[=OWNER]" : "");
        std::printf("<%s>", letters.c_str());
        if (!run.rightsGiven)
            std::printf("\n\t\t Access right comparison was completely successful\n");
        else if (result == 1 || result == 3)
            std::printf("\n\t\t Access right comparison was %s successful\n", result == 1 ? "completely" : "partially");
        else
            std::printf("\n\t\t Access right comparison failed\n");
    }
    return result;
}

// Errors are printed with printf and not through say, so they appear even when display is off.
int check(const Run& run, const std::string& path) {
    FileAcl acl;
    if (!ReadFileAcl(path, &acl)) {
        // Never a made-up result: the file is told as unreadable, with a code of its own.
        std::printf("\nERROR: %i\n", errno);
        std::printf("\nERROR! could not read the access rights of [%s]\n", path.c_str());
        return RESULT_UNREADABLE;
    }
    say(run, "\n%s [%s]:\n", acl.directory ? "Directory" : "File", path.c_str());
    int result = 0;
    if (!run.account.empty()) {
        AclEntry account{};
        // An unknown account leaves the result at 0 and does not end the check; the owner is still
        // looked at if -o was given.
        if (!EntryForName(run.account, acl, &account))
            std::printf("\nERROR! Account name <%s> not found!\n", run.account.c_str());
        else
            result = compare(run, acl, path, account, run.account, IsOwnerEntry(account, acl));
    }
    // The owner is sought by its ACL tag, not by name. The results are joined bit by bit: account
    // 1 and owner 2 give 3, account 0 and owner 1 give 1.
    if (run.owner) result |= compare(run, acl, path, AclEntry{ACL_USER_OBJ, 0, 0}, OwnerName(acl), true);
    say(run, "\n");
    return result;
}

void usage() {
    for (const char* line : kUsage) std::fputs(line, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdAsksForHelp(argc, argv)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::vector<CmdOption> table = RightchkOptions();
    // The table has to be in place before ParseCmdLine, and the GetCmdOption calls below rely on a
    // successful parse.
    UseCmdOptions(&table);
    if (!ParseCmdLine(argc, argv)) {
        usage();
        SayCmdLineRefused("rightchk");
        return 1;
    }
    Run run;
    run.account = GetCmdOption(OPT_G);
    run.owner = !GetCmdOption(OPT_O).empty();
    const std::string display = GetCmdOption(OPT_D);
    // Results are shown by default; a value that begins with anything but '+' turns them off.
    run.display = display.empty() || display[0] == '+';
    if (run.account.empty() && !run.owner) {
        std::printf("\nNo account name specified!!\n");
        usage();
        // Flushed first so that the usage text on stdout comes before the stderr line when both go
        // to the same place.
        std::fflush(stdout);
        std::fputs("rightchk: no account name specified: give -g<account> or -o\n", stderr);
        return 1;
    }
    bool dropped = false;
    // Taken from the option as typed, before D is dropped: -rD alone still counts as rights given
    // and so is compared.
    run.rightsGiven = !GetCmdOption(OPT_R).empty();
    run.rights = DropDeleteRight(GetCmdOption(OPT_R), &dropped);
    if (dropped && run.display)
        std::printf("\nNote: D (delete access) is no right of a single file on this system; it is left out.\n");
    run.wanted = WalkRightsText(run.rights, 0);
    const std::vector<std::string> matches = MatchFiles(GetCmdOption(OPT_F));
    if (matches.empty()) {
        std::printf("ERROR! File(s) not found.\n");
        std::fflush(stdout);
        std::fprintf(stderr, "rightchk: no file matches \"%s\" (-f); nothing was checked\n",
                     GetCmdOption(OPT_F).c_str());
        return kExitNoFile;
    }
    int result = 0;
    for (const std::string& path : matches) {
        // Overwrites the result of the file before: if the first match gives 3 and the last gives
        // 1, the exit status is 1.
        result = check(run, path);
        say(run, "\n-------------------------------");
    }
    return result;
}
