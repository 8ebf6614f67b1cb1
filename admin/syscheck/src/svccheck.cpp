// The account steps of the installation checker: the instance's daemon
// service (its systemd unit and account, and one trial start) and the users
// of the instance's user group (groups, home folders and their access).
#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "svcunit.h"
#include "syscheck.h"

namespace {

// The check's results; RESULT_HOME_FAULT: a ZIBOL user's home directory is
// not defined, does not exist or is another ZIBOL user's too.
constexpr int RESULT_OK = 0, RESULT_PROBLEM = 8, RESULT_HOME_FAULT = 57;
// What hasUsrHomeDir finds.
enum { HOME_EXISTS = 56, HOME_NONE = 57, HOME_MISSING = 58 };

// The configuration the trial start hands the daemon: one that does not exist,
// so the service starts and ends at once.
const char kTrialArguments[] = "QRX_START_ARGS=-n -c/nonexistent/zibol-syscheck/no.cfg\n";

struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// The account of that name, in any case (names of the configuration are capitals).
bool findAccount(const std::string& user, Account* a) {
    bool found = false;
    setpwent();
    while (const struct passwd* p = getpwent()) {
        if (strcasecmp(p->pw_name, user.c_str()) != 0) continue;
        a->name = p->pw_name;
        a->uid = p->pw_uid;
        a->gid = p->pw_gid;
        a->home = p->pw_dir ? p->pw_dir : "";
        found = true;
        if (a->name == user) break;
    }
    endpwent();
    return found;
}

int hasUsrHomeDir(const std::string& user, std::string* dir) {
    Account a;
    if (!findAccount(user, &a)) {
        SayLine("NetUserGetInfo() failed. User <" + user + "> not found.");
        return 53;
    }
    *dir = a.home;
    if (a.home.empty()) return HOME_NONE;
    return fileExists(a.home) == 0 ? HOME_EXISTS : HOME_MISSING;
}

bool memberByGid(const Account& a, gid_t gid) {
    int n = 256;
    std::vector<gid_t> gids(static_cast<size_t>(n));
    if (getgrouplist(a.name.c_str(), a.gid, gids.data(), &n) < 0) return false;
    return std::find(gids.begin(), gids.begin() + n, gid) != gids.begin() + n;
}

// Whether an entry counts for the user: in the first pass his own entry, in
// the second the others entry and the entries of his groups.
bool entryCounts(const AclEntry& e, const FileAcl& acl, const Account& a, bool ownPass) {
    if (ownPass) return (e.tag == ACL_USER_OBJ && acl.owner == a.uid) || (e.tag == ACL_USER && e.id == a.uid);
    if (e.tag == ACL_OTHER) return true;
    if (e.tag == ACL_GROUP_OBJ) return memberByGid(a, acl.group);
    if (e.tag == ACL_GROUP) return memberByGid(a, static_cast<gid_t>(e.id));
    return false;
}

// True when a list of the file (access or default) gives the user rwx in the pass.
bool listGrants(const FileAcl& acl, bool inherit, const Account& a, bool ownPass) {
    const std::vector<AclEntry>& list = inherit ? acl.inherit : acl.access;
    for (const AclEntry& e : list)
        if (EffectiveRights(list, e) == kAllRights && entryCounts(e, acl, a, ownPass)) return true;
    return false;
}

int checkUserHomeAccess(const Account& a, const std::string& dir) {
    FileAcl acl;
    if (!ReadFileAcl(dir, &acl)) {
        SayLine("   Could not check access on home directory <" + dir + "> for user <" + a.name + ">.");
        return RESULT_PROBLEM;
    }
    for (bool own : {true, false})
        if (listGrants(acl, false, a, own) && listGrants(acl, true, a, own)) return RESULT_OK;
    SayLine("   ERROR: Security Permissions of home directory <" + dir + ">");
    SayLine("    of user <" + a.name + "> do not grant \"Full Control (All) (All)\"");
    SayLine("    access to this user. Please open the Windows Explorer, select the");
    SayLine("    directory, right-click it and select Properties. Go to the Security Tab");
    SayLine("    and add the user with access type Full Control.");
    return RESULT_PROBLEM;
}

int checkDefaultsFile(const std::string& dir, const Account& a) {
    const std::string file = dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + "zblux.def";
    FileAcl acl;
    if (!ReadFileAcl(file, &acl)) {
        if (errno == ENOENT) return RESULT_OK;
        SayLine("   Could not check access on ZIBOL defaults file <" + file + "> for user <" + a.name + ">.");
        return RESULT_PROBLEM;
    }
    for (bool own : {true, false})
        if (listGrants(acl, false, a, own)) return RESULT_OK;
    SayLine("   ERROR: User <" + a.name + "> does not have the access right Full Control");
    SayLine("    on his ZIBOL defaults file <" + file + ">.");
    SayLine("    Please open the Windows Explorer, select the file, righ-click,");
    SayLine("    select Properties, select Security and grant \"Full Control\" to the user.");
    return RESULT_PROBLEM;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The members of the group: its member names, then the users whose primary group it is.
bool membersOf(const std::string& group, std::vector<std::string>* members) {
    unsigned gid = 0;
    if (doesUserGroupExist(group, &gid) != 72) return false;
    setgrent();
    while (const struct group* g = getgrent())
        if (g->gr_gid == gid) {
            for (char** m = g->gr_mem; *m; ++m) members->push_back(*m);
            break;
        }
    endgrent();
    setpwent();
    while (const struct passwd* p = getpwent())
        if (p->pw_gid == gid && std::find(members->begin(), members->end(), p->pw_name) == members->end())
            members->push_back(p->pw_name);
    endpwent();
    return true;
}

int trialStart(const std::string& service, const std::string& display) {
    std::string state;
    if (qrxsvc::activeState(service, state) == 0 && !qrxsvc::isStopped(state)) return RESULT_OK;
    if (qrxsvc::systemctlPath().empty()) {
        SayLine("   OpenSCManager() failed. GetLastError: " + std::to_string(ENOSYS));
        return RESULT_PROBLEM;
    }
    const std::string dir = qrxsvc::runDirectory();
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
        SayLine("   OpenService() failed. GetLastError: " + std::to_string(errno));
        return RESULT_PROBLEM;
    }
    const std::string args = qrxsvc::argsPath(service);
    FILE* f = std::fopen(args.c_str(), "w");
    if (!f) {
        SayLine("   OpenService() failed. GetLastError: " + std::to_string(errno));
        return RESULT_PROBLEM;
    }
    std::fputs(kTrialArguments, f);
    std::fclose(f);
    const int rc = qrxsvc::systemctl({"start", service + ".service"});
    unlink(args.c_str());
    if (rc == 0) return RESULT_OK;
    SayLine("   ZIBOL service <" + display + "> failed to start.");
    SayLine("    Windows error code: " + std::to_string(rc));
    return RESULT_PROBLEM;
}

int checkServiceConfig(const qrxsvc::UnitSpec& unit, const std::string& group, const std::string& service) {
    const std::string display = unit.description.empty() ? service : unit.description;
    if (unit.account.empty() || strcasecmp(unit.account.c_str(), "root") == 0) {
        SayLine("   Service '" + display + "' is not configured properly");
        SayLine("    (still runs under the special user account 'LocalSystem').");
        SayLine("    In the service startup configuration set 'Log on As' to 'This Account'");
        SayLine("    and insert a valid ZIBOL system administrator user ID.");
        return 41;
    }
    std::string user = unit.account;
    for (char& c : user) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string header = "   User <" + user + "> that is used to logon the service <" + display + ">";
    int rc = RESULT_OK;
    const std::string groups[] = {"zibolsys", group};
    for (int i = 0; i < 2; ++i) {
        const int member = isUserMemberOfGroup(unit.account, groups[i]);
        if (member == 51) {
            SayLine("   User ID <" + user + "> that is used to logon the service <" + display + ">");
            SayLine((i == 0 ? "    is not member of group <" : "    is not member of the group <") + groups[i] + ">.");
            rc = RESULT_PROBLEM;
        } else if (member != 52) {
            SayLine("   Could not check if user " + user + " is member of group " + groups[i]);
            rc = RESULT_PROBLEM;
        }
    }
    SayLine("   The right 'Act as part of the operating system' is not applicable on this platform.");
    SayLine("   The right 'Logon as a service' is not applicable on this platform.");
    std::string home;
    switch (hasUsrHomeDir(unit.account, &home)) {
        case HOME_EXISTS: break;
        case HOME_NONE:
            SayLine(header);
            SayLine("    has no home directory. Please fill 'Local Path' in section 'Home Folder'");
            SayLine("    of the tab 'Profile' in Windows User Manager.");
            rc = RESULT_PROBLEM;
            break;
        case HOME_MISSING:
            SayLine(header);
            SayLine("    has the home directory <" + home + ">, but this directory");
            SayLine("    does not exist.");
            rc = RESULT_PROBLEM;
            break;
        default:
            SayLine("   Could not check if user " + user + " has a home directory.");
            rc = RESULT_PROBLEM;
    }
    if (trialStart(service, display) != 0) rc = RESULT_PROBLEM;
    return rc;
}

}  // namespace

int checkService(const QRXString& instance, const QRXString& group) {
    const std::string service = "QRX_" + std::string(instance);
    qrxsvc::UnitSpec unit;
    const int rc = qrxsvc::readUnit(service, unit);
    if (rc != 0) {
        std::string why;
        if (rc == qrxsvc::SVC_DOES_NOT_EXIST)
            why = "Service does not exist: " + service;
        else if (rc == qrxsvc::SVC_INVALID_NAME)
            why = "Invalid Service Name: " + service;
        else if (rc == EACCES)
            why = "Access denied.";
        else
            why = "Error code: " + std::to_string(rc);
        SayLine("   OpenService failed. Cannot check service configuration. Error: " + why);
        return RESULT_PROBLEM;
    }
    return checkServiceConfig(unit, std::string(group), service) != 0 ? RESULT_PROBLEM : RESULT_OK;
}

int checkInstanceUsers(const QRXString& groupText, const QRXString& homeText) {
    const std::string group(groupText), instanceHome(homeText);
    std::vector<std::string> members;
    if (!membersOf(group, &members)) {
        SayLine("   NetLocalGroupGetMembers failed.");
        SayLine("    Group <" + group + "> was not found.");
        return RESULT_PROBLEM;
    }
    int result = RESULT_OK;
    std::map<QRXString, QRXString> homes;  // home folder -> the first user seen with it
    for (const std::string& name : members) {
        Account a;
        if (!findAccount(name, &a)) continue;
        if (isUserMemberOfGroup(name, "zibolsys") != 52 && isUserMemberOfGroup(name, "zibollpp") != 52) {
            SayLine("   ERROR: User <" + name + "> is member of the ZIBOL instance user group");
            SayLine("    <" + group + ">, but not member of ZIBOLSYS or ZIBOLLPP. Please open the");
            SayLine("    Windows User Manager and correct the problem.");
            result = RESULT_PROBLEM;
        }
        std::string dir;
        switch (hasUsrHomeDir(name, &dir)) {
            case HOME_EXISTS: {
                if (lower(dir) == lower(instanceHome)) {
                    SayLine("   ERROR: User <" + name + "> uses ZIBOL instance home directory");
                    SayLine("    <" + instanceHome + "> as his own home directory.");
                    result = RESULT_PROBLEM;
                }
                const auto seen = homes.find(QRXString(dir.c_str()));
                if (seen == homes.end()) {
                    homes[QRXString(dir.c_str())] = QRXString(name.c_str());
                } else {
                    SayLine("   ERROR: Home directory <" + dir + "> of user <" + name + ">");
                    SayLine("    is already assigned to ZIBOL user <" + std::string(seen->second) + ">.");
                    SayLine("    You should ensure that each ZIBOL user has his own home directory !");
                    result = RESULT_HOME_FAULT;
                }
                if (isNtfsVolume(dir) == 0) {
                    if (checkUserHomeAccess(a, dir) == RESULT_PROBLEM)
                        result = RESULT_PROBLEM;
                    else if (checkDefaultsFile(dir, a) != 0)
                        result = RESULT_PROBLEM;
                }
                break;
            }
            case HOME_NONE:
                SayLine("   ERROR: ZIBOL user <" + name + "> has no home directory defined.");
                SayLine("    Please use the Windows User Manager and open this user.");
                SayLine("    Enter a home directory name under");
                SayLine("     Profile -> group 'Home Folder' -> parameter 'Local Path'.");
                result = RESULT_HOME_FAULT;
                break;
            case HOME_MISSING:
                SayLine("   ERROR: ZIBOL user <" + name + "> has an invalid home directory.");
                SayLine("    Please ensure, that the directory <" + dir + "> exists and the");
                SayLine("    user rights for this directory are appropriate !");
                result = RESULT_HOME_FAULT;
                break;
            default: {
                SayLine("Error returned from function hasUsrHomeDir(). rc=53");
                result = RESULT_PROBLEM;
            }
        }
    }
    return result;
}
