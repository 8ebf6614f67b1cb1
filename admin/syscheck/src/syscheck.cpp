// syscheck: finds the configuration errors of one instance: the installation
// tree, the instance configuration, the instance's folders and their access,
// the product groups, the daemon service and its account, the instance's users,
// and the free space. Every finding is a line on standard output; the last line
// and the exit code tell whether problems were found.
#include "syscheck.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "rightstl/aclrights.h"

namespace {

// The codes double as exit statuses, but RESULT_WARNING never becomes one: main() compares the
// result of checkInstallTree() only with RESULT_UNUSABLE, so a missing subfolder is told and the
// run can still end with 0.
constexpr int RESULT_OK = 0, RESULT_WARNING = 4, RESULT_PROBLEM = 8, RESULT_UNUSABLE = 12;

// Limits in bytes: 1048576 is one MB, 5242880 five and 10485760 ten. The warnings of
// checkDiskSpace() spell the amounts out in words, so a changed limit needs its text changed too.
constexpr unsigned long long kInstallSpace = 1048576ULL, kLogSpace = 5242880ULL, kHomeSpace = 1048576ULL,
                             kTempSpace = 10485760ULL, kSystemSpace = 10485760ULL;

const char kUsage[] =
    "Usage: syscheck\n"
    "Checks the instance named by QRXD_IPC_DIR of the installation in QRX_PATH: the installation\n"
    "tree (bin, lib, nls, help, samples, instances), the instance configuration file, the\n"
    "instance's folders and the access of its user group (rwx in the access and default ACLs),\n"
    "the groups zibollpp and zibolsys, the systemd unit QRX_<instance> with one trial start, the\n"
    "users of the instance's group, and the free space (TEMP and / too). Changes nothing but the\n"
    "trial start. Exit status: 0 no problem, 8 problems found, 12 QRX_PATH is no folder.\n"
    "Accounts come from NSS; the account rights of another platform are told as not applicable.\n";

// The General keys of the instance configuration, in the order of their values.
const char* const kKeys[] = {"Zibol", "DBName", "EnvD", "PathLog", "BinD", "NLSPath", "XPath", "UserGroup"};
// The positions run parallel to kKeys: readInstanceConfig() uses one index for the key and for its
// value. A new key needs its V_ name at the same place before V_COUNT, or values land under the
// wrong name.
enum { V_NAME, V_DB, V_HOME, V_LOG, V_BIN, V_NLS, V_XPATH, V_GROUP, V_COUNT };

// The cast to unsigned char is needed because toupper() is undefined for negative values, which a
// plain char above 127 can have.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Text made of nothing but blanks returns early, because there is no first or last character for
// substr() to work from.
std::string trimmed(const std::string& s, const char* blanks) {
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// --- the installation tree ---

int checkInstallTree(const std::string& path) {
    if (fileExists(path) != 0) {
        SayLine("QRX_PATH does not point to a valid directory.");
        return RESULT_UNUSABLE;
    }
    int rc = RESULT_OK;
    // The loop goes on after a missing subfolder, so one run names all that are missing.
    for (const char* sub : {"bin", "lib", "nls", "help", "samples", "instances"}) {
        const std::string p = path + "/" + sub;
        if (fileExists(p) != 0) {
            SayLine("   ZIBOL subdirectory " + p + " not found.");
            rc = RESULT_WARNING;
        }
    }
    return rc;
}

// --- the instance configuration ---

bool readConfigFile(const std::string& path, std::string* text) {
    std::ifstream in(path);
    if (!in) {
        SayLine("   Instance configuration file <" + path + "> not found.");
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // A line of 1024 characters or more ends the reading; what was collected before it stays
        // in text and the result is still true.
        if (line.size() > 1023) break;
        line = trimmed(line, " ");
        // A semicolon starts a comment wherever it stands in the line, also between brackets or
        // quotes.
        const size_t comment = line.find(';');
        if (comment != std::string::npos) line.erase(comment);
        std::string kept;
        // Blanks go and the lines are joined without a separator, because getSection() expects the
        // opening bracket directly after the name. The lines "Instance{", " General(" and "
        // Zibol["T1"]" become Instance{General(Zibol["T1"].
        for (char c : line)
            if (c != ' ') kept += c;
        *text += kept;
    }
    return true;
}

// Looks for the first place of name, with case counting, and gives the text between its brackets.
// readInstanceConfig() calls it in nested fashion: Instance in the whole text, General in that
// result, each key in that of General.
bool getSection(const std::string& text, const std::string& name, char open, char close, std::string* value) {
    const size_t at = text.find(name);
    if (at == std::string::npos) {
        SayLine("   Section " + name + " not found in instance cfg file.");
        return false;
    }
    size_t pos = at + name.size();
    // A name without its opening bracket counts as an empty section: the result is true and value
    // stays as the caller passed it, which is an empty string in readInstanceConfig().
    if (pos >= text.size() || text[pos] != open) return true;
    const size_t start = ++pos;
    // Counts the inner pairs of the same bracket, so that only the matching one ends the section.
    // For X{a{b}c} the inner brace raises depth to 1, its partner brings it back to 0, and the
    // last one, met at depth 0, gives a{b}c. Other kinds of bracket are not counted.
    int depth = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] == open) {
            ++depth;
        } else if (text[pos] == close) {
            if (depth == 0) {
                *value = text.substr(start, pos - start);
                return true;
            }
            --depth;
        }
    }
    SayLine("   Section " + name + " not closed in cfg file: syntax error");
    return false;
}

// Quotes become blanks and blanks around the text go. Names are compared in
// capitals; a path keeps its case, which a file system here does not ignore.
std::string normalised(const std::string& raw, bool path) {
    std::string s = raw;
    for (char& c : s)
        if (c == '"') c = ' ';
    s = trimmed(s, " ");
    return path ? s : upper(s);
}

// The marks of an access: this folder (the access ACL), and subfolders and
// files (both the default ACL), each set by an entry that counts and gives rwx.
struct Marks {
    // The two marks may come from different entries; all() only asks that both the folder itself
    // and what is created in it are covered.
    bool folder = false, inherited = false;
    bool all() const { return folder && inherited; }
};

// The predicate counts decides whose entries matter, and gets the whole ACL because an
// owning-group entry can only be judged with the folder's group. An ACL that cannot be read sets
// no mark and so reads as no access. Rights of several entries are not added up: r-x in one and
// -w- in another set nothing.
template <typename Counts>
Marks marksOf(const std::string& dir, Counts counts) {
    Marks m;
    FileAcl acl;
    if (!ReadFileAcl(dir, &acl)) return m;
    for (const AclEntry& e : acl.access)
        if (EffectiveRights(acl.access, e) == kAllRights && counts(e, acl)) m.folder = true;
    for (const AclEntry& e : acl.inherit)
        if (EffectiveRights(acl.inherit, e) == kAllRights && counts(e, acl)) m.inherited = true;
    return m;
}

// 0, 91 not there (silent), 8 another failure after its line.
int getFileSecurity(const std::string& path) {
    // The list is read only to learn whether it can be read; its content is of no interest here,
    // but the memory belongs to the caller and has to be freed.
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl) {
        acl_free(acl);
        return 0;
    }
    if (errno == ENOENT || errno == ENOTDIR) return 91;
    SayLine("   Could not get SD of <" + path + ">. GLE=" + std::to_string(errno));
    return RESULT_PROBLEM;
}

// Looks at the write bit alone, so a folder with -w- for others is caught although marksOf() would
// demand rwx. A failing stat() answers false.
bool othersMayWrite(const std::string& dir) {
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH);
}

// The order matters: a file system without ACLs passes first, as nothing could be judged there. A
// missing folder gets past that test, because isNtfsVolume() then asks its parents, and fails at
// getFileSecurity(), where the silent 91 becomes a problem like any other failure.
int checkInstanceDir(const std::string& dir, const std::string& group, bool home) {
    if (isNtfsVolume(dir) != 0) return RESULT_OK;
    if (getFileSecurity(dir) != 0) {
        SayLine(std::string("   Could not check access on instance ") + (home ? "home" : "log") + " directory <" + dir +
                ">.");
        return RESULT_PROBLEM;
    }
    int rc = RESULT_OK;
    unsigned gid = 0;
    bool granted = false;
    // With an unknown group granted stays false, so the lines about the missing access follow as
    // well.
    if (doesUserGroupExist(group, &gid) != 72) {
        SayLine("   Could not get SID for Account <" + group + ">. GLE=2");
        SayLine("   Could not get SID of group <" + group + "> to check access on directory <" + dir + ">.");
    } else {
        // Three kinds of entry give the group its access: that of all others, a named entry with
        // the group's id, and the owning-group entry, which carries no id of its own and counts
        // only when the folder belongs to that group. Entries of users do not count.
        granted = marksOf(dir, [&](const AclEntry& e, const FileAcl& acl) {
                      return e.tag == ACL_OTHER || (e.tag == ACL_GROUP && e.id == gid) ||
                             (e.tag == ACL_GROUP_OBJ && acl.group == gid);
                  }).all();
    }
    if (!granted) {
        SayLine("   ERROR: ZIBOL instance user group <" + group + "> does not have");
        SayLine(std::string("    'Change (RWXD) (RWXD)' access on ZIBOL instance ") +
                (home ? "home directory" : "logging directory"));
        SayLine("    <" + dir + ">.");
        rc = RESULT_PROBLEM;
    }
    // Every account may change what the instance keeps there.
    if (othersMayWrite(dir)) {
        SayLine(std::string("   ERROR: Every account may write to the ZIBOL instance ") +
                (home ? "home directory" : "logging directory"));
        SayLine("    <" + dir + ">.");
        rc = RESULT_PROBLEM;
    }
    return rc;
}

// Takes the values as readInstanceConfig() normalised them and collects problems instead of
// stopping at the first. The name from the environment is put in capitals because the configured
// one already is: t1 matches "T1".
int checkInstance(const QRXString values[], const std::string& instance) {
    int rc = RESULT_OK;
    const std::string name = upper(instance);
    if (name != static_cast<const char*>(values[V_NAME])) {
        SayLine("   ZIBOL instance name from environment (" + name + ") does not match");
        SayLine("    the name in the instance configuration file (" + std::string(values[V_NAME]) + ")");
        rc = RESULT_PROBLEM;
    }
    // Only a hint: rc stays as it is, and an unset variable is passed over without a word.
    const char* rdx = std::getenv("RDXINSTANCE");
    if (rdx && upper(rdx) != static_cast<const char*>(values[V_DB])) {
        const std::string db(values[V_DB]);
        SayLine(std::string("   HINT: The environment variable RDXINSTANCE (=") + rdx + ") does not point to the");
        SayLine("    RDX instance of this ZIBOL instance (=" + db + ").");
        SayLine("    If no other applications require the variable to be set to a different");
        SayLine("    value you should set it to the ZIBOL RDX instance name (" + db + ").");
    }
    const std::string home(values[V_HOME]), log(values[V_LOG]), group(values[V_GROUP]);
    if (fileExists(home) != 0) {
        SayLine("   ZIBOL instance home directory <" + home + "> does not exist !?");
        rc = RESULT_PROBLEM;
    }
    // Runs for a missing folder too, which then gets a second report about its access where the
    // file system has ACLs.
    if (checkInstanceDir(home, group, true) != 0) rc = RESULT_PROBLEM;
    if (fileExists(log) != 0) {
        SayLine("   ZIBOL instance logging directory <" + log + "> does not exist !?");
        rc = RESULT_PROBLEM;
    }
    if (checkInstanceDir(log, group, false) != 0) rc = RESULT_PROBLEM;
    if (fileExists(std::string(values[V_BIN])) != 0) {
        SayLine("   ZIBOL binary directory <" + std::string(values[V_BIN]) + "> does not exist !?");
        rc = RESULT_PROBLEM;
    }
    // Missing NLS and user exit folders are told but do not count as problems, unlike the binary
    // folder above.
    if (fileExists(std::string(values[V_NLS])) != 0)
        SayLine("   ZIBOL instance NLS directory <" + std::string(values[V_NLS]) + "> does not exist !?");
    if (fileExists(std::string(values[V_XPATH])) != 0)
        SayLine("   ZIBOL instance User Exit directory <" + std::string(values[V_XPATH]) + "> does not exist !?");
    if (doesUserGroupExist(group) == 71) {
        SayLine("   ZIBOL instance User Group <" + group + "> does not exist on local system.");
        return RESULT_PROBLEM;
    }
    return rc;
}

// The file name uses the instance exactly as the environment spells it, since file names here
// depend on case; only the later comparison in checkInstance() ignores it. The values stay filled
// for the later steps of main().
int readInstanceConfig(const std::string& path, const std::string& instance, QRXString values[]) {
    const std::string file = path + "/instances/" + instance + ".cfg";
    std::string text;
    if (!readConfigFile(file, &text)) {
        SayLine("   Error reading Instance Configuration File " + file);
        return RESULT_PROBLEM;
    }
    std::string inst, general;
    if (!getSection(text, "Instance", '{', '}', &inst)) {
        SayLine("   Error reading section Instance in Instance Configuration File" + file);
        return RESULT_PROBLEM;
    }
    if (!getSection(inst, "General", '(', ')', &general)) {
        SayLine("   Error reading section General in Instance Configuration File" + file);
        return RESULT_PROBLEM;
    }
    // A missing key does not end the loop, so that one run names them all. checkInstance() is
    // called only when all the values were read.
    bool failed = false;
    for (int i = 0; i < V_COUNT; ++i) {
        std::string raw;
        if (!getSection(general, kKeys[i], '[', ']', &raw)) {
            SayLine(std::string("   Error reading section ") + kKeys[i]);
            failed = true;
            continue;
        }
        values[i] = normalised(raw, i != V_NAME && i != V_DB && i != V_GROUP).c_str();
    }
    if (failed) {
        SayLine("Error getting ZIBOL Instance information from configuration file " + file);
        return RESULT_PROBLEM;
    }
    return checkInstance(values, instance);
}

// --- free space ---

// The free bytes of the file system that holds path. QRX_SYSCHECK_FREE
// ("path=bytes;...", the longest path that holds it) stands in for the file
// systems in tests.
bool freeBytes(const std::string& path, unsigned long long* bytes) {
    // Trace: with "/a=5;/a/b=7" the path /a/b/c gets 7 and /a/x gets 5. Paths are compared by
    // their leading characters. Since >= is used, the later of two equal entries wins, and an
    // entry with an empty path matches as a fallback for the rest. When nothing matches, the real
    // file system is asked.
    if (const char* seam = std::getenv("QRX_SYSCHECK_FREE")) {
        std::string list = seam;
        size_t best = 0;
        bool found = false;
        for (size_t start = 0; start < list.size();) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            const std::string item = list.substr(start, end - start);
            start = end + 1;
            // The last equals sign separates the number, so the path itself may contain one. An
            // item without any is skipped.
            const size_t eq = item.rfind('=');
            if (eq == std::string::npos) continue;
            const std::string p = item.substr(0, eq);
            if (path.compare(0, p.size(), p) == 0 && p.size() >= best) {
                best = p.size();
                *bytes = std::strtoull(item.c_str() + eq + 1, nullptr, 10);
                found = true;
            }
        }
        if (found) return true;
    }
    // f_bavail counts the blocks left to ordinary users, without the reserve for root, in units of
    // f_frsize. The cast before the multiplication keeps the product from overflowing where these
    // types are narrower.
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return false;
    *bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

// The result tells whether the space could be determined; below is set only then. The limit itself
// is enough: 1048576 free bytes pass a limit of 1048576, 1048575 do not.
bool spaceBelow(const std::string& path, unsigned long long limit, bool* below) {
    unsigned long long bytes = 0;
    if (!freeBytes(path, &bytes)) {
        SayLine("   Could not determine free space on drive of directory <" + path + ">. GLE=" + std::to_string(errno));
        return false;
    }
    *below = bytes < limit;
    return true;
}

int checkDiskSpace(const std::string& install, const std::string& log, const std::string& home) {
    int rc = RESULT_OK;
    // path is a reference to a parameter of checkDiskSpace(), so a Place must not outlive the
    // call.
    struct Place {
        const std::string& path;
        unsigned long long limit;
        const char* first;
        const char* second;  // before "<path>", after it " is located is less than ..."
        const char* amount;
    };
    const Place places[] = {
        {install, kInstallSpace, "   WARNING: The free disk space on the drive where your ZIBOL installation path",
         "    <", "one MB."},
        {log, kLogSpace, "   WARNING: The free disk space on the drive where your ZIBOL logging path", "    <",
         "five MB."},
        {home, kHomeSpace, "   WARNING: The free disk space on the drive where your ZIBOL instance",
         "    directory <", "one MB."},
    };
    // Each place is judged for itself; paths on the same full file system each get their own
    // warning.
    for (const Place& p : places) {
        bool below = false;
        if (!spaceBelow(p.path, p.limit, &below)) {
            rc = RESULT_PROBLEM;
        } else if (below) {
            SayLine(p.first);
            SayLine(std::string(p.second) + p.path + "> is located is less than " + p.amount);
            rc = RESULT_PROBLEM;
        }
    }
    const char* temp = std::getenv("TEMP");
    if (!temp) {
        SayLine("   ERROR: The environment variable TEMP is not set. Open Start->Settings");
        SayLine("    Control Panel. Select System->Advanced->Environment Variables and");
        SayLine("    add TEMP pointing to a valid local path under System Variables.");
        rc = RESULT_PROBLEM;
    } else {
        bool below = false;
        if (!spaceBelow(temp, kTempSpace, &below)) {
            rc = RESULT_PROBLEM;
        } else if (below) {
            SayLine("   WARNING: The free disk space on the drive where your TEMP directory");
            SayLine(std::string("     <") + temp + "> is located is less than ten MB.");
            rc = RESULT_PROBLEM;
        }
    }
    // The system's own file system.
    bool below = false;
    // The early returns lose nothing from rc, because it can only hold RESULT_OK or the same
    // RESULT_PROBLEM.
    if (!spaceBelow("/", kSystemSpace, &below)) return RESULT_PROBLEM;
    if (below) {
        SayLine("   WARNING: The free disk space on the drive where your Windows directory");
        SayLine("     </> is located is less than ten MB.");
        return RESULT_PROBLEM;
    }
    return rc;
}

// Both groups are looked up before returning, so one run names each one that is missing; main()
// then ends before it looks at the instance.
bool checkProductGroups() {
    bool ok = true;
    for (const char* g : {"zibollpp", "zibolsys"}) {
        if (doesUserGroupExist(g) == 71) {
            SayLine(std::string("ZIBOL group ") + g + " does not exist.");
            SayLine("ZIBOL was not installed correctly or group was deleted.");
            ok = false;
        }
    }
    return ok;
}

// Every end of a started check goes through here, which keeps the closing line and the exit status
// in agreement. The result is handed back unchanged, so 8 and 12 stay distinct.
int verdict(int result) {
    const bool problems = result == RESULT_PROBLEM || result == RESULT_UNUSABLE;
    SayLine(problems ? "Syscheck finished.  Problem(s) found !" : "Syscheck finished. No problems found.");
    if (problems) {
        std::fflush(stdout);
        std::fprintf(stderr, "syscheck: problems found in the instance (exit status %d); the report above names "
                             "them\n",
                     result);
    }
    return result;
}

}  // namespace

// In a POSIX ACL the mask limits named users, named groups and the owning group, but not the owner
// or the others. A group entry rwx under a mask r-x yields r-x, which is less than kAllRights. A
// list without a mask leaves the bits as they are.
uint8_t EffectiveRights(const std::vector<AclEntry>& list, const AclEntry& e) {
    if (e.tag != ACL_USER && e.tag != ACL_GROUP && e.tag != ACL_GROUP_OBJ) return e.bits;
    for (const AclEntry& m : list)
        if (m.tag == ACL_MASK) return e.bits & m.bits;
    return e.bits;
}

// Flushing each line keeps the report in order with what goes to standard error, also when
// standard output is a file or a pipe.
void SayLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// stat() follows links, so a link to nothing counts as missing. Failures such as a refused access
// are told, but give the same 8 as a missing path.
int fileExists(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR)
        SayLine("   Error testing if <" + path + "> exists. GLE" + std::to_string(errno));
    return RESULT_PROBLEM;
}

int isNtfsVolume(const std::string& path) {
    // A path that is not there is judged by the nearest folder above it.
    std::string p = path.empty() ? "/" : path;
    // For a missing /a/b/c the loop tries /a/b, /a and /. Each round shortens p and "/" always
    // ends it; a relative name without a slash goes straight to "/". Only ENOTSUP means that there
    // are no ACLs. Other failures answer 0, which leaves them to the caller's own reading of the
    // folder.
    while (true) {
        acl_t acl = acl_get_file(p.c_str(), ACL_TYPE_ACCESS);
        if (acl) {
            acl_free(acl);
            return 0;
        }
        if (errno == ENOTSUP) return RESULT_PROBLEM;
        if ((errno != ENOENT && errno != ENOTDIR) || p == "/") return 0;
        const size_t slash = p.rfind('/');
        p = slash == 0 || slash == std::string::npos ? "/" : p.substr(0, slash);
    }
}

// Walks through all groups because getgrnam() would compare with case, while the configured name
// arrives in capitals. The first match wins, and gid is written only when a group is found.
int doesUserGroupExist(const std::string& group, unsigned* gid) {
    int rc = 71;
    setgrent();
    while (const struct group* g = getgrent()) {
        if (strcasecmp(g->gr_name, group.c_str()) == 0) {
            if (gid) *gid = g->gr_gid;
            rc = 72;
            break;
        }
    }
    endgrent();
    return rc;
}

int isUserMemberOfGroup(const std::string& user, const std::string& group) {
    unsigned gid = 0;
    if (doesUserGroupExist(group, &gid) != 72) {
        SayLine("   NetLocalGroupGetMembers() failed. ");
        SayLine("    Group <" + group + "> not found.");
        return 53;
    }
    // Names of the configuration are read in capitals: the account in any case.
    std::string name;
    // The entry behind getpwent() is overwritten by the next call, so name and group are copied.
    // An exact match ends the search; otherwise the last one that differs only in case is kept:
    // with accounts Op1 and op1, "op1" finds op1 and "OP1" whichever is listed later.
    gid_t primary = 0;
    setpwent();
    while (const struct passwd* p = getpwent())
        if (strcasecmp(p->pw_name, user.c_str()) == 0) {
            name = p->pw_name;
            primary = p->pw_gid;
            if (name == user) break;
        }
    endpwent();
    if (name.empty()) return 53;
    // n goes in as the room in gids and comes back as the number of groups. An account with more
    // than 256 groups makes the call fail and gives 53, not 51. The primary group is part of the
    // list, so it alone is enough for membership.
    int n = 256;
    std::vector<gid_t> gids(static_cast<size_t>(n));
    if (getgrouplist(name.c_str(), primary, gids.data(), &n) < 0) return 53;
    for (int i = 0; i < n; ++i)
        if (gids[static_cast<size_t>(i)] == gid) return 52;
    return 51;
}

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    // A mistyped argument must not start a check whose end is a service start.
    if (CmdRefusesArguments("syscheck", argc, argv, kUsage)) return CMD_EXIT_USAGE;
    SayLine("");
    SayLine("Syscheck v0.23");
    SayLine("");
    // Missing root rights do not end the run; the line only warns that later results may be wrong.
    if (geteuid() != 0)
        SayLine("   Could not enable the privilege to backup.    Nevertheless, will try to continue. But results are "
                "unreliable !");
    const char* path = std::getenv("QRX_PATH");
    if (!path) {
        SayLine("ZIBOL configuration error! The environment variable QRX_PATH is not set.");
        return verdict(RESULT_PROBLEM);
    }
    if (!checkProductGroups()) return verdict(RESULT_PROBLEM);
    const char* instance = std::getenv("QRXD_IPC_DIR");
    if (!instance) {
        SayLine("ZIBOL configuration error! The environment variable QRXD_IPC_DIR is not set.");
        SayLine("Probably no instance was created or no reboot occured since instance creation.");
        return verdict(RESULT_PROBLEM);
    }
    SayLine(std::string("Checking ZIBOL instance <") + instance + "> at path <" + path + "> for configuration errors...");
    // Only an unusable path stops here; RESULT_WARNING from a missing subfolder is dropped on
    // purpose of this comparison and the run goes on.
    if (checkInstallTree(path) == RESULT_UNUSABLE) return verdict(RESULT_UNUSABLE);
    int result = RESULT_OK;
    QRXString values[V_COUNT];
    // The service step with its trial start is reached only when the configuration and the folders
    // gave no problem. From there each step runs whatever the one before found, and any result
    // other than 0 becomes 8, so a step's own codes do not reach the exit status.
    if (readInstanceConfig(path, instance, values) != 0) {
        result = RESULT_PROBLEM;
    } else {
        if (checkService(instance, values[V_GROUP]) != 0) result = RESULT_PROBLEM;
        if (checkInstanceUsers(values[V_GROUP], values[V_HOME]) != 0) result = RESULT_PROBLEM;
        if (checkDiskSpace(path, std::string(values[V_LOG]), std::string(values[V_HOME])) != 0) result = RESULT_PROBLEM;
    }
    return verdict(result);
}
