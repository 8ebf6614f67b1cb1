// rdrsrv: the remote card reader server. The TCP dispatcher starts it for each
// connection of a card reader client on the machine whose serial port holds the
// reader; it serves that one conversation.
//
//   rdrsrv <socket handle> | test  <COM1 to COM4>  [-d | /<log directory>]
//
// A second server for the same port waits for the first (semaphore "RDRSRV."
// and the port name). "test" only opens the port with fixed settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basetool/cmdargs.h"
#include "crsserve.h"
#include "memdumpr/memdumpr.h"
#include "osfacet/kernelobj.h"

int main(int argc, char** argv) {
    static const char* const kUsage =
        "Usage: rdrsrv <socket handle> | test  <COM1 to COM4>  [-d | /<log directory>]\n"
        "The remote card reader server, started by the TCP dispatcher for each connection of a\n"
        "card reader client; \"test\" only opens the port. Exit code 1 for a wrong command line\n"
        "or without the server semaphore.\n";
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (argc < 3) {
        CmdUsageError("rdrsrv", kUsage, "expected a socket handle (or \"test\") and a port");
        return RDRSRV_USAGE;
    }
    if (CmdRefusesOptions("rdrsrv", argc, argv, kUsage, {"-d", "-D"})) return RDRSRV_USAGE;
    static CrsServer s;
    s.argc = argc;
    s.argv = argv;
    const char* handleArg = argv[1];
    Crs_port(s, argv[2]);
    if (argc > 3) {
        if (std::strcmp(argv[3], "-d") == 0 || std::strcmp(argv[3], "-D") == 0) s.dump = true;
        else if (argv[3][0] == '/') s.logDirectory = argv[3];
    }
    if (s.dump) Dump(s.dumpFile, static_cast<long>(std::strlen(handleArg)), handleArg, "*** RDRSRV STARTED ***");
    const bool testMode = std::strcmp(handleArg, "test") == 0;

    char semName[32];
    std::snprintf(semName, sizeof semName, "RDRSRV.%s", s.portName);
    // Held to the end of main on every path, and closed there.
    QRXOSResourceSema sema;
    if (sema.open(semName) != 0 && sema.createOpen(semName) != 0) return RDRSRV_USAGE;
    if (sema.request(-1) != 0) return RDRSRV_USAGE;

    int exitCode = RDRSRV_OK;
    if (testMode) {
        const unsigned char params[4] = {8, 0, 0, 0};
        short rc = s.port.init(s.portName, s.portNumber, 6900, params, 0, s.errorText);
        if (s.dump) {
            char title[64];
            std::snprintf(title, sizeof title, "RDRSRV test open of %s, rc = %d", s.portName, rc);
            Dump(s.dumpFile, MEMDUMPR_TITLE, nullptr, title);
        }
    } else {
        char* end = nullptr;
        unsigned long handle = std::strtoul(handleArg, &end, 10);
        if (end == handleArg || *end != '\0' || handle > 0x7FFFFFFF) handle = 0;
        exitCode = Crs_int(s, static_cast<unsigned>(handle));
        if (exitCode == RDRSRV_OK) {
            Crs_serve(s);
            Crs_trm(s);
        }
    }
    if (sema.clear() != 0) return RDRSRV_SEMA_RELEASE;
    if (s.dump) Dump(s.dumpFile, MEMDUMPR_TITLE, nullptr, "*** RDRSRV STOPPED ***");
    return exitCode;
}
