// svcadmin: installs, updates, removes, starts, stops and queries one service,
// and registers it as a source of the event log with its message library.
//
// A service is a systemd unit (svcunit): its ExecStart holds the program and
// the -sp words as an argument vector, its Requires/After the dependencies,
// User= the account (root, the local system, when none); -as enables the unit.
// systemd takes no password: -sup names a file its owner alone may read, which
// is checked and then neither stored nor shown. The event source is a file
// $QRX_SYSCONF_DIR/eventlog/<service> (default /etc/zibol) that names the
// message library. The exit status is the low 8 bits of the message
// identifier that ended the run; the whole identifier is printed as well.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bzvcommon/bzvcommon.h"
#include "svcunit.h"

namespace {

// Message identifiers: the kind's bits and the number.
constexpr uint32_t err(uint32_t n) { return BZV_ERROR | n; }
constexpr uint32_t warn(uint32_t n) { return BZV_WARNING | n; }
constexpr uint32_t info(uint32_t n) { return BZV_INFO | n; }

enum Action { NONE = 0, INSTALL = 1, REMOVE = 2, START = 3, UPDATE = 4, STOP = 5, QUERY = 6, QUERY_STATUS = 7 };
enum StartType { START_UNCHANGED = 0, START_DEMAND = 1, START_AUTO = 2 };

const BzvString kStrings[] = {
    {256, "\nService installation and administration tool.\n"},
    {272, "Command line arguments are syntactically valid."},
    {274, "Command line arguments are semantically valid."},
    {288, "Register event logging."},
    {289, "Undo register event logging."},
    {290, "Unregister event logging."},
    {528, "Start to open Windows service control manager (SCM)."},
    {529, "Windows service control manager (SCM) opened."},
    {544, "Start to open service."},
    {545, "Service opened."},
    {560, "Start to create service."},
    {576, "Start to remove service."},
    {592, "Start to start service."},
    {608, "Start to terminate service."},
    {624, "Start to update service."},
    {640, "Start to query service status."},
    {641, "Service status queried."},
    {642, "Start to query service configuration."},
    {643, "Service configuration queried."},
    {768, "Start to check if a specified user exists."},
    {769, "Checked user account exists."},
    {0, nullptr},
};

struct Options {
    int action = NONE, startType = START_UNCHANGED, trace = 0, help = 0;
    std::string service, program, parameters, library, display, dependencies, account, password;
    bool hasProgram = false, hasParameters = false, hasLibrary = false, hasDisplay = false, hasDependencies = false,
         hasAccount = false, hasPassword = false;
};
Options o;

void trace(int number) {
    if (!o.trace) return;
    for (const BzvString* s = kStrings; s->text; ++s)
        if (s->number == number) std::printf("[trace]   %s \n", s->text);
}

// An error message goes to standard error as well, where a caller looks for
// why the run failed.
uint32_t say(uint32_t id, const char* insert = nullptr) {
    const uint32_t said = BzvPrintMessage(0, id, insert);
    if ((id & BZV_ERROR) == BZV_ERROR) {
        std::fflush(stdout);
        BzvUseCatalogue("attachmsgcat", stderr);
        BzvPrintMessage(0, id, insert);
        BzvUseCatalogue("attachmsgcat", stdout);
    }
    return said;
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The -sp text as words: split at blanks, no shell.
std::vector<std::string> words(const std::string& text) { return split(text, ' '); }

void help(const char* program) {
    const char* lines[] = {"   [-sp <additional service parameters>]", "   [-sm <message dll file path>]",
                           "   [-sdn <service display name>]", "   [-sd <service dependencies>]",
                           "   [-sua <user account> -sup <user password>]", "   [-ds | -as]"};
    std::printf("* Usage:\n\nservice installation:\n%s -is <service name>\n   -se <service exe file path>\n", program);
    for (const char* l : lines) std::printf("%s\n", l);
    std::printf("\nservice update:\n%s -us <service name>\n   [-se <service exe file path>]\n", program);
    for (const char* l : lines) std::printf("%s\n", l);
    std::printf("\nservice start:\n%s -ss <service name>\n\nservice query:\n%s -qs <service name>\n\n"
                "service query status:\n%s -qss <service name>\n\nservice termination:\n%s -ts <service name>\n\n"
                "service removal:\n%s -rs <service name>\n\nservice help:\n%s -h | -?\n\n",
                program, program, program, program, program, program);
}

uint32_t checkOptions() {
    uint32_t rc = 0;
    const auto broken = [&] { rc = say(err(2001)); };
    const bool values = o.hasProgram || o.hasParameters || o.hasLibrary || o.hasDisplay || o.hasDependencies ||
                        o.hasAccount || o.hasPassword || o.startType != START_UNCHANGED;
    switch (o.action) {
        case NONE: broken(); break;
        case INSTALL:
            if (!o.hasProgram) broken();
            if (o.service.empty()) broken();
            if (o.hasAccount != o.hasPassword) broken();
            break;
        case UPDATE:
            if (o.service.empty()) broken();
            if (o.hasAccount != o.hasPassword) broken();
            break;
        default:
            if (o.service.empty()) broken();
            if (values) broken();
    }
    // The password file is for its owner's eyes only; its content goes nowhere.
    if (rc == 0 && o.hasPassword && qrxsvc::checkPasswordFile(o.password) != 0) broken();
    return rc;
}

// --- the event source ---

struct EventSource {
    bool existed = false;
    std::string saved;
};
EventSource g_source;

std::string sourceDir() {
    const char* dir = std::getenv("QRX_SYSCONF_DIR");
    return std::string(dir && *dir ? dir : "/etc/zibol") + "/eventlog";
}
std::string sourceFile() { return sourceDir() + "/" + o.service; }

bool writeWhole(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!out || !(out << text) || !out.flush()) return false;
    }
    return rename(temp.c_str(), path.c_str()) == 0;
}

uint32_t registerEventSource() {
    trace(288);
    if (!o.hasLibrary) {
        say(warn(2041));
        return 0;
    }
    mkdir(sourceDir().c_str(), 0755);
    std::ifstream old(sourceFile());
    g_source.existed = static_cast<bool>(old);
    if (old) {
        std::stringstream text;
        text << old.rdbuf();
        g_source.saved = text.str();
    }
    if (!writeWhole(sourceFile(), "EventMessageFile=" + o.library + "\nTypesSupported=7\n")) return say(err(2002));
    return 0;
}

void undoEventSource() {
    trace(289);
    if (!o.hasLibrary) return;
    const bool ok = g_source.existed ? writeWhole(sourceFile(), g_source.saved)
                                     : (unlink(sourceFile().c_str()) == 0 || errno == ENOENT);
    if (!ok) say(err(2004));
}

void unregisterEventSource() {
    trace(290);
    if (unlink(sourceFile().c_str()) != 0) say(warn(2003));
}

// --- the manager and the service ---

uint32_t openManager() {
    trace(528);
    const int rc = qrxsvc::openManager();
    if (rc == EACCES || rc == EPERM) return say(err(2006));
    if (rc != 0) return say(err(2007));
    trace(529);
    return 0;
}

uint32_t openService(qrxsvc::UnitSpec* unit) {
    trace(544);
    const int rc = qrxsvc::readUnit(o.service, *unit);
    if (rc == EACCES || rc == EPERM) return say(err(2047));
    if (rc == qrxsvc::SVC_INVALID_NAME) return say(err(2008));
    if (rc == qrxsvc::SVC_DOES_NOT_EXIST) return say(err(2017));
    if (rc != 0) return say(err(2005));
    trace(545);
    return 0;
}

// The state in the numbers of the query: 1 stopped ... 4 running.
uint32_t readState(int* state) {
    trace(640);
    std::string s;
    if (qrxsvc::activeState(o.service, s) != 0) return say(err(2005));
    *state = s == "active" || s == "reloading" ? 4 : s == "activating" ? 2 : s == "deactivating" ? 3 : 1;
    trace(641);
    return 0;
}

// Opens the manager and the service and reads its state: 0 or the message
// of the first step that failed.
uint32_t openWithState(qrxsvc::UnitSpec* unit, int* state) {
    uint32_t rc = openManager();
    if (rc == 0) rc = openService(unit);
    if (rc == 0) rc = readState(state);
    return rc;
}

bool enabled() {
    std::string out;
    return qrxsvc::systemctl({"is-enabled", o.service + ".service"}, &out) == 0 && out.rfind("enabled", 0) == 0;
}

void applyStartType() {
    if (o.startType == START_AUTO) qrxsvc::systemctl({"enable", o.service + ".service"});
    if (o.startType == START_DEMAND) qrxsvc::systemctl({"disable", o.service + ".service"});
}

uint32_t checkAccount() {
    trace(768);
    if (o.account.size() > 99) return 1;
    errno = 0;
    if (!getpwnam(o.account.c_str())) {
        if (errno == 0 || errno == ENOENT || errno == ESRCH) return say(err(2042), o.account.c_str());
        return say(errno == EACCES ? err(2043) : err(2045));
    }
    trace(769);
    return 0;
}

uint32_t mapWriteError(int rc, bool install) {
    if (rc == EACCES || rc == EPERM) return say(err(2047));
    if (rc == qrxsvc::SVC_INVALID_PARAMETER) return say(err(install ? 2012 : 2038));
    if (install && rc == qrxsvc::SVC_INVALID_NAME) return say(err(2015));
    if (install && rc == qrxsvc::SVC_EXISTS) return say(err(2014));
    if (!install && rc == qrxsvc::SVC_DOES_NOT_EXIST) return say(err(2017));
    return say(err(2005));
}

uint32_t install() {
    trace(560);
    trace(272);
    if (uint32_t rc = registerEventSource()) return rc;
    uint32_t rc = openManager();
    qrxsvc::UnitSpec unit;
    if (rc == 0) {
        unit.program = o.program;
        if (o.hasParameters) unit.arguments = words(o.parameters);
        unit.description = o.hasDisplay ? o.display : o.service;
        if (o.hasDependencies) unit.dependencies = split(o.dependencies, ',');
        if (o.hasAccount) {
            rc = checkAccount();
            unit.account = o.account;
        }
    }
    if (rc == 0) {
        const int w = qrxsvc::createUnit(o.service, unit);
        if (w != 0) rc = mapWriteError(w, true);
    }
    if (rc != 0) {
        undoEventSource();
        return rc;
    }
    qrxsvc::reloadManager();
    applyStartType();
    say(info(2009));
    return 0;
}

uint32_t update() {
    trace(624);
    trace(272);
    if (uint32_t rc = registerEventSource()) return rc;
    qrxsvc::UnitSpec unit;
    uint32_t rc = openManager();
    if (rc == 0) rc = openService(&unit);
    if (rc == 0) {
        trace(642);
        trace(643);
        // The program stays whole whatever it holds; -se replaces it.
        if (o.hasProgram && !o.program.empty()) unit.program = o.program;
        if (o.hasParameters) unit.arguments = words(o.parameters);
        if (o.hasDependencies) unit.dependencies = split(o.dependencies, ',');
        if (o.hasDisplay) unit.description = o.display.empty() ? o.service : o.display;
        if (o.hasAccount) {
            if (!o.account.empty()) rc = checkAccount();
            unit.account = o.account;
        }
    }
    if (rc == 0) {
        const int w = qrxsvc::replaceUnit(o.service, unit);
        if (w != 0) rc = mapWriteError(w, false);
    }
    if (rc != 0) {
        undoEventSource();
        return rc;
    }
    qrxsvc::reloadManager();
    applyStartType();
    say(info(2035));
    return 0;
}

uint32_t removeService() {
    trace(576);
    qrxsvc::UnitSpec unit;
    int state = 0;
    if (uint32_t rc = openWithState(&unit, &state)) return rc;
    if (state != 1) return say(err(2018));
    qrxsvc::systemctl({"disable", o.service + ".service"});
    const int w = qrxsvc::removeUnit(o.service);
    if (w == EACCES || w == EPERM) return say(err(2047));
    if (w != 0) return say(err(2005));
    qrxsvc::reloadManager();
    unregisterEventSource();
    say(info(2016));
    return 0;
}

uint32_t startService() {
    trace(592);
    qrxsvc::UnitSpec unit;
    int state = 0;
    if (uint32_t rc = openWithState(&unit, &state)) return rc;
    if (state != 1) return say(err(2023));
    // Started without arguments: no start parameters of an earlier start.
    unlink(qrxsvc::argsPath(o.service).c_str());
    if (access(unit.program.c_str(), X_OK) != 0) return say(err(2021));
    if (qrxsvc::systemctl({"start", o.service + ".service"}) != 0) return say(err(2028));
    say(info(2020));
    return 0;
}

uint32_t stopService() {
    trace(608);
    qrxsvc::UnitSpec unit;
    int state = 0;
    if (uint32_t rc = openWithState(&unit, &state)) return rc;
    if (state != 4) return say(err(2032));
    if (qrxsvc::systemctl({"stop", o.service + ".service"}) != 0) return say(err(2034));
    say(info(2029));
    return 0;
}

const char* stateName(int state) {
    static const char* const names[] = {"(SERVICE_STOPPED)", "(SERVICE_START_PENDING)", "(SERVICE_STOP_PENDING)",
                                        "(SERVICE_RUNNING)"};
    return state >= 1 && state <= 4 ? names[state - 1] : "";
}

uint32_t query() {
    trace(642);
    qrxsvc::UnitSpec unit;
    int state = 0;
    uint32_t rc = openManager();
    if (rc == 0) rc = openService(&unit);
    if (rc != 0) return rc;
    std::printf("* service name...........: %s \n\n", o.service.c_str());
    if (uint32_t r = readState(&state)) return r;
    std::string status;
    qrxsvc::systemctl({"show", "-p", "ExecMainStatus", "--value", o.service + ".service"}, &status);
    std::printf("* service status:\n");
    std::printf("dwServiceType............: %d \n", 16);
    std::printf("dwCurrentState...........: %d %s\n", state, stateName(state));
    std::printf("dwControlsAccepted.......: %d \n", state == 4 ? 1 : 0);
    std::printf("dwWin32ExitCode..........: %d \n", 0);
    std::printf("dwServiceSpecificExitCode: %d \n", std::atoi(status.c_str()));
    std::printf("dwCheckPoint.............: %d \n", 0);
    std::printf("dwWaitHint...............: %d \n\n", 0);
    std::string line = unit.program;
    for (const std::string& a : unit.arguments) line += " " + a;
    const bool automatic = enabled();
    std::printf("* service configuration:\n");
    std::printf("dwServiceType............: %d \n", 16);
    std::printf("dwStartType..............: %d %s\n", automatic ? 2 : 3,
                automatic ? "(SERVICE_AUTO_START)" : "(SERVICE_DEMAND_START)");
    std::printf("dwErrorControl...........: %d \n", 1);
    std::printf("lpBinaryPathName.........: %s \n", line.c_str());
    std::printf("lpLoadOrderGroup.........: (NULL) \n");
    std::printf("dwTagId..................: %d \n", 0);
    std::printf("lpDependencies...........: %s", unit.dependencies.empty() ? "(NULL)" : "");
    for (const std::string& d : unit.dependencies) std::printf("\n\t%s", d.c_str());
    std::printf("\n");
    std::printf("lpServiceStartName.......: %s \n", unit.account.empty() ? "LocalSystem" : unit.account.c_str());
    std::printf("lpDisplayName............: %s \n\n", unit.description.c_str());
    return 0;
}

uint32_t queryStatus() {
    trace(642);
    qrxsvc::UnitSpec unit;
    int state = 0;
    if (uint32_t rc = openWithState(&unit, &state)) return rc;
    static const char* const words[] = {"stopped", "start pending", "stop pending", "running"};
    std::printf("Service is in state \"%s\".\n", state >= 1 && state <= 4 ? words[state - 1] : "");
    return 0;
}

int end(uint32_t id) {
    // The identifier of the message above: its kind in the top bits, its number below.
    if (id > 1) std::printf("Exit code: 0x%08X (message %u)\n", id, id & 0xFFFFu);
    return static_cast<int>(id & 0xFFu);
}

}  // namespace

int main(int argc, char** argv) {
    BzvUseStringTable(kStrings);
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        help(argv[0]);
        return 0;
    }
    BzvPrintResString(256);
    int* action = &o.action;
    int* start = &o.startType;
    BzvOption table[] = {
        {"is", true, false, &o.service, INSTALL, action, ""},
        {"rs", true, false, &o.service, REMOVE, action, ""},
        {"ss", true, false, &o.service, START, action, ""},
        {"us", true, false, &o.service, UPDATE, action, ""},
        {"ts", true, false, &o.service, STOP, action, ""},
        {"qs", true, false, &o.service, QUERY, action, ""},
        {"qss", true, false, &o.service, QUERY_STATUS, action, ""},
        {"se", true, false, &o.program, 0, nullptr, ""},
        {"sp", true, false, &o.parameters, 0, nullptr, ""},
        {"sm", true, false, &o.library, 0, nullptr, ""},
        {"sdn", true, false, &o.display, 0, nullptr, ""},
        {"sd", true, false, &o.dependencies, 0, nullptr, ""},
        {"sua", true, false, &o.account, 0, nullptr, ""},
        {"sup", true, false, &o.password, 0, nullptr, ""},
        {"ds", false, false, nullptr, START_DEMAND, start, ""},
        {"as", false, false, nullptr, START_AUTO, start, ""},
        {"trace", false, false, &o.trace, 0, nullptr, ""},
        {"h", false, false, &o.help, 0, nullptr, ""},
        {"?", false, false, &o.help, 0, nullptr, ""},
        {nullptr, false, false, nullptr, 0, nullptr, ""},
    };
    if (BzvParseOptions(argc, argv, 1, table) != 0) return end(say(err(2000)));
    if (o.help) {
        help(argv[0]);
        return 0;
    }
    o.hasProgram = table[7].seen;
    o.hasParameters = table[8].seen;
    o.hasLibrary = table[9].seen;
    o.hasDisplay = table[10].seen;
    o.hasDependencies = table[11].seen;
    o.hasAccount = table[12].seen;
    o.hasPassword = table[13].seen;
    trace(272);
    if (uint32_t rc = checkOptions()) return end(rc);
    trace(274);
    switch (o.action) {
        case INSTALL: return end(install());
        case UPDATE: return end(update());
        case REMOVE: return end(removeService());
        case START: return end(startService());
        case STOP: return end(stopService());
        case QUERY: return end(query());
        default: return end(queryStatus());
    }
}
