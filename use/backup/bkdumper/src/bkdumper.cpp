// bkdumper: prints the bilateral key record of an own and a correspondent
// destination for a product user who holds right 1403 and signs on with his
// password, typed without echo. The record goes to standard output; prompts
// and errors to the console (standard error). The ciphered keys are printed
// only with /K, and a regular file that receives them is made readable by its
// owner only.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "authkydb/authkydb.h"
#include "basetool/wipe.h"
#include "daemnapi/daemnapi.h"
#include "dumpargs.h"
#include "osfacet/osutil.h"
#include "osfacet/setidguard.h"
#include "ufmclnt/ufmclnt.h"
#include "ufmclnt/ufmproto.h"

namespace {

constexpr int32_t kRightAllKeys = 1403;
constexpr size_t kInputMax = 250;

void further(FILE* out) {
    std::fprintf(out, "Further description:\n%s\nError code: %d\n", ucaQRXDErrorMessage, qrxdapi_reason);
}

// Reads the password without echo until Enter; backspace takes back a
// character; more than kInputMax characters are dropped.
std::string readPassword(FILE* console) {
    // The echo goes off before the prompt shows, so that no key typed after it is echoed or lost.
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::fputs("please enter your ZIBOL password:\n", console);
    std::fflush(console);
    std::string typed;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\r' && c != '\n') {
        if (c == '\b' || c == 0x7F) {
            if (!typed.empty()) typed.pop_back();
        } else if (typed.size() < kInputMax) {
            typed.push_back(c);
        }
    }
    wipeSecret(&c, sizeof c);
    if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputs("\n", console);
    return typed;
}

// Signs the user on: 0 when logged on with the right, else 12. *loggedOn
// tells whether a log-off is owed.
int signOn(FILE* console, bool* loggedOn) {
    QRXString name;
    long pid = 0;
    if (OsGetUserName(name, pid) != 1) {
        std::fputs("Error while trying to get user name...\n", console);
        return 12;
    }
    const std::string user = std::string(static_cast<const char*>(name)).substr(0, 8);
    std::string password = readPassword(console);
    if (password.empty()) std::fputs("You did not enter a password\n", console);
    UFMUserData session{};
    session.pid = static_cast<int32_t>(getpid());
    std::snprintf(session.UserId, sizeof session.UserId, "%s", user.c_str());
    int32_t rc = UFMSetUserData(session);
    if (rc != 0) {
        std::fprintf(console, "Unable to set user data for user %s\n", user.c_str());
    } else if (password.empty() || password.size() > 8 || (rc = UFMVerifyZibolPwd(password.c_str())) != 0) {
        // A longer password is not cut to 8 characters: it fails as it was typed.
        if (rc == 0) rc = UFM_RC_WRONG_ZIBOL_PWD;
        std::fprintf(console, "Verify of ZIBOL password for user %s failed\n", user.c_str());
    } else {
        rc = UFMLogonUser(password.c_str(), 0);
        if (rc == 0 || rc == UFM_RC_WRONG_SYSTEM_PWD) {
            *loggedOn = true;
            rc = UFMCheckRight(kRightAllKeys, &session);
            if (rc != 0) std::fputs("User is not authorized for all AUTH keys\n", console);
        } else if (rc == UFM_RC_OTHER_SESSION) {
            std::fprintf(console, "You are already logged on to ZIBOL with userid %s\n", user.c_str());
        } else {
            std::fprintf(console, "Unable to logon to ZIBOL UXQ with user %s\n", user.c_str());
        }
    }
    wipeSecret(password.data(), password.size());
    if (rc == 0) return 0;
    std::fprintf(console, "Error code %d\n", rc);
    return 12;
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    FILE* console = stderr;
    const DumpArgs args = parseDumpArgs(argc, argv, console);
    if (!args.unknown.empty()) {
        std::fprintf(console, "bkdumper: unknown option %s\n", args.unknown.c_str());
        printDumpUsage(console);
        return 2;
    }
    if (args.help) {
        printDumpUsage(stdout);
        return 0;
    }
    // Without an own destination switch there is nothing to print: the usage
    // says how, and the call failed.
    if (!args.ownGiven) {
        printDumpUsage(console);
        std::fputs("bkdumper: no own destination given: /O:<own destination> /C:<cor destination>\n", console);
        return 2;
    }
    // The destination's line was printed by the parser.
    if (args.own.empty() || args.cor.empty()) return 1;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char printed[40];
    std::snprintf(printed, sizeof printed, "%02d-%02d-%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);

    if (QRXDOpen() != 0) {
        std::fputs("Unable to open connection to daemon process\n", console);
        further(console);
        return 12;
    }
    bool loggedOn = false;
    int result = 0;
    if (QRXDSignon("bkdumper") != 0) {
        std::fputs("Unable to registrate to daemon process\n(ZIBOL must be started and you must not be logged on to\n"
                   "ZIBOL while this utility is running).\n",
                   console);
        further(console);
        result = 12;
    } else if (signOn(console, &loggedOn) == 0) {
        // Ciphered keys are for the owner's eyes only, also in a file.
        struct stat st{};
        if (args.keys && fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) fchmod(STDOUT_FILENO, 0600);
        auth_sxxx r{};
        std::memcpy(r.own_dest, args.own.data(), 8);
        std::memcpy(r.cor_dest, args.cor.data(), 8);
        int rc = dbm_open(1, 'S', 1);
        if (rc == 0) rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
        if (rc == DBM_RC_NOT_FOUND)
            std::fputs("Warning: Record not found\n", console);
        else if (rc != 0)
            std::fprintf(console, "Return code %d sqlcode %d when reading record\n", rc, vsqlerr);
        else
            printRecord(stdout, r, printed, args.keys);
        std::fflush(stdout);
        wipeSecret(&r, sizeof r);
        dbm_close(1);
    } else {
        result = 12;
    }
    if (loggedOn) UFMLogoffUser();
    const int off = QRXDSignoff();
    return result != 0 ? result : off;
}
