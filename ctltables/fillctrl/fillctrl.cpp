// fillctrl: fills a new installation's control database QRXCNTRL (default
// alarms and ZOV definitions, currencies, imported tables, the initial user and
// the control tables from the image files) or its message database QRXQMSGC
// (the counter row). Needs no daemon. Usage: fillctrl SMIPATH {QRXCNTRL | QRXQMSGC} [LOGFILE]
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "fill.h"
#include "osfacet/filetools.h"

namespace {

int usage() {
    std::printf("\nfillctrl SMIPATH {QRXCNTRL | QRXQMSGC} [LOGFILE]\n\n");
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (CmdWantsHelp(argc, argv)) {
        std::printf("Usage:");
        usage();
        std::printf("Exit code 0 after the fill; -1 (255) for a wrong command line or a failed fill.\n");
        return 0;
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "fillctrl: expected SMIPATH and a database name, and at most a log file (given %d arguments)\n",
                     argc - 1);
        return usage();
    }
    std::string smiPath = argv[1];
    std::string database = argv[2];
    const char* logName = argc == 4 ? argv[3] : nullptr;
    if (smiPath.empty() || smiPath.size() > fill::kMaxArgument) return -1;
    if (logName && (!*logName || std::strlen(logName) > fill::kMaxArgument)) return -1;
    // A mistyped name must not look like a fill that worked.
    for (char& c : database) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (database != "QRXCNTRL" && database != "QRXQMSGC") {
        std::printf("%s is not a database of the installation: give QRXCNTRL or QRXQMSGC !\n", argv[2]);
        return -1;
    }
    // A mistyped database directory would be created and filled instead of the real one.
    const char* home = std::getenv("RDX_HOME");
    struct stat st {};
    if (home && *home && (stat(home, &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::printf("The database directory %s (RDX_HOME) does not exist !\n", home);
        return -1;
    }
    if (logName) {
        fill::logFile = std::fopen(logName, "a");
        if (!fill::logFile) {
            std::fprintf(stderr, "\nCan not open the log file %s !\n", logName);
            return -1;
        }
    }

    // The directory is checked without its trailing separator and used with one.
    if (smiPath.size() > 1 && smiPath.back() == '/') smiPath.pop_back();
    QRXOSFiletools files;
    int exitCode = 0;
    if (access(smiPath.c_str(), F_OK) != 0) {
        std::printf("Can not access directory %s !\n", smiPath.c_str());
        exitCode = -1;
    } else if (!files.isDirectory(smiPath.c_str())) {
        std::printf("%s is not a directory !\n", smiPath.c_str());
        exitCode = -1;
    } else {
        if (smiPath.back() != '/') smiPath += '/';
        if (database == "QRXQMSGC") {
            fill::logLine("main", 0, 0, "Fill ZIBOL/UX message database ...\n");
            if (!fill::fillMessageDatabase()) {
                std::printf("Error occured while filling message database !\n");
                exitCode = -1;
            }
        } else if (database == "QRXCNTRL") {
            fill::logLine("main", 0, 0, "Fill ZIBOL/UX control database ...\n");
            if (!fill::fillControlDatabase(smiPath)) {
                std::printf("Error occured while filling control database !\n");
                exitCode = -1;
            }
        }
    }
    std::fflush(stdout);
    if (fill::logFile) std::fclose(fill::logFile);
    return exitCode;
}
