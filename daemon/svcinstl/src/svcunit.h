// Services on systemd for the two service installers (svcinstl, netsvcin): the
// unit file of a service in the unit directory, systemctl where a service
// manager runs, and the start-parameter file that a start hands to the unit.
//
// Settings: QRX_UNIT_DIR (default /etc/systemd/system), QRX_SVC_RUN_DIR (the
// start-parameter files, default /run/zibol), QRX_SYSTEMCTL (the systemctl
// program; empty: none; unset: systemctl when systemd runs the machine).
#pragma once

#include <string>
#include <vector>

namespace qrxsvc {

// Service manager error numbers that callers compare and print.
enum : int {
    SVC_INVALID_PARAMETER = 87,
    SVC_INVALID_NAME = 123,
    SVC_DOES_NOT_EXIST = 1060,
    SVC_LOGON_FAILED = 1069,
    SVC_EXISTS = 1073,
};

// What a unit file says about its service.
struct UnitSpec {
    std::string description;
    std::string program;    // absolute path of the program
    std::vector<std::string> arguments;  // fixed arguments behind the program
    std::string account;    // user the service runs as; empty: root
    std::vector<std::string> dependencies;  // services that must run first
    std::vector<std::string> environment;  // "NAME=value": what the service runs with
    // Given to a service that runs under an account of its own (not root):
    // groups beside the account's, and ambient capabilities (both words
    // separated by blanks; empty: none).
    std::string supplementaryGroups;
    std::string ambientCapabilities;
};

// The installation's settings that a service needs to run as the installer's
// shell would: every QRX*, RDX* and LANG variable of this process, less the
// secrets that only the installation fill reads.
std::vector<std::string> installationEnvironment();

std::string unitDirectory();
std::string runDirectory();
// The unit file of the service, and its start-parameter file.
std::string unitPath(const std::string& service);
std::string argsPath(const std::string& service);

// A name that is one unit name stem: letters, digits and "_.:-", at most 200.
bool validServiceName(const std::string& name);
// A user name: letters, digits and "_.-", not beginning with "-".
bool validAccount(const std::string& name);

// 0 when the unit directory can be changed (the manager is "open"), else errno.
int openManager();

// Writes a new unit file (never replacing one): 0, SVC_EXISTS,
// SVC_INVALID_NAME, SVC_INVALID_PARAMETER (a text with control characters) or
// errno. The service gets "$QRX_START_ARGS" from its start-parameter file
// behind the fixed arguments.
int createUnit(const std::string& service, const UnitSpec& unit);
// Replaces the unit file of a service whole (a new file renamed over the old
// one): the results of createUnit, SVC_DOES_NOT_EXIST for no unit to replace.
int replaceUnit(const std::string& service, const UnitSpec& unit);
// Reads a unit file: 0, SVC_DOES_NOT_EXIST, SVC_INVALID_NAME or errno.
int readUnit(const std::string& service, UnitSpec& unit);
// The text of a service manager error number (or errno), for beside the number.
std::string errorText(int error);
// Removes a unit file: 0, SVC_DOES_NOT_EXIST, SVC_INVALID_NAME or errno.
int removeUnit(const std::string& service);

// The systemctl program, or empty when no service manager is to be called.
std::string systemctlPath();
// Runs systemctl with args, its standard output into *out: the exit status, or
// -1 when it cannot be run.
int systemctl(const std::vector<std::string>& args, std::string* out = nullptr);
// Tells systemd to read the unit files again (nothing without a manager).
void reloadManager();
// The service's ActiveState ("inactive" without a manager): 0, or -1 when the
// manager does not answer.
int activeState(const std::string& service, std::string& state);
// True for the states of a stopped service.
bool isStopped(const std::string& state);

// A password file for an account: a regular file of the caller, readable by
// its owner only. 0, or errno (EPERM for a file others may read).
int checkPasswordFile(const std::string& path);

}  // namespace qrxsvc
