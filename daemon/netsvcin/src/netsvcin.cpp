// netsvcin: creates and deletes the service entry of the TCP dispatcher (or of
// another service program) as a systemd unit.
//
//   netsvcin {c|d} ServiceName PathName [Account] [Password]
//
// A service account needs no password under systemd, and a password on a
// command line is seen by every user of the machine: the Password word names a
// file readable by its owner only, and the password is never read.
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/cmdargs.h"
#include "svcunit.h"

namespace {

using namespace qrxsvc;

void usage() {
    std::printf("\nWrong parameters. Usage:\n");
    std::printf("netsvcin {cd} ServiceName PathName [Account] [Password]\n");
    std::printf("c  Create a service\nd  Delete a service\n");
    std::printf("Provide Account and Password to create a service which runs under\n");
    std::printf("the user provided. PathName must contain the full path of the service\n");
    std::printf("executable.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Alone: the help; as the action word of a command line, a wrong action.
    if (argc == 2 && CmdWantsHelp(argc, argv)) {
        usage();
        return 0;
    }
    if (argc != 4 && argc != 6) {
        usage();
        std::fprintf(stderr, "netsvcin: expected an action, a service name and a path name (given %d arguments)\n",
                     argc - 1);
        return 1;
    }
    std::string service = argv[2], path = argv[3];
    std::string account = argc == 6 ? argv[4] : "";
    if (argc == 6) {
        int rc = checkPasswordFile(argv[5]);
        if (rc != 0) {
            std::printf("The Password word names a file that only its owner can read (%s); a "
                        "password is never given on the command line.\n",
                        std::strerror(rc));
            usage();
            return 1;
        }
    }
    char first = argv[1][0];
    if (first != 'c' && first != 'C' && first != 'd' && first != 'D') {
        // An unknown action must not look like one that was done.
        usage();
        std::fprintf(stderr, "netsvcin: unknown action \"%s\" (c or d)\n", argv[1]);
        return 1;
    }
    int rc = openManager();
    if (rc != 0) {
        std::printf("Error accessing the Service DB Manager, RC = %d (%s)\n", rc, errorText(rc).c_str());
        return 3;
    }
    char action = argv[1][0];
    if (action == 'c' || action == 'C') {
        std::printf("Creating Service %s, Path %s...\n", service.c_str(), path.c_str());
        UnitSpec unit;
        unit.description = service;
        unit.program = path;
        size_t slash = account.find_last_of('\\');
        unit.account = slash == std::string::npos ? account : account.substr(slash + 1);
        unit.environment = installationEnvironment();
        rc = createUnit(service, unit);
        if (rc != 0) {
            std::printf("CreateService() failed, RC = %d (%s)\n", rc, errorText(rc).c_str());
            return 2;
        }
        reloadManager();
        std::printf("Ok, service %s created.\n", service.c_str());
        return 0;
    }
    if (action == 'd' || action == 'D') {
        UnitSpec unit;
        rc = readUnit(service, unit);
        if (rc == SVC_DOES_NOT_EXIST || rc == SVC_INVALID_NAME) {
            std::printf("Error opening service %s, RC = %d (%s)\n", service.c_str(), rc, errorText(rc).c_str());
            if (rc == SVC_DOES_NOT_EXIST) {
                std::printf("Service %s does not exist.\n", service.c_str());
                return 4;
            }
            return 2;
        }
        rc = removeUnit(service);
        if (rc != 0) {
            std::printf("Error deleting service, RC = %d (%s)\n", rc, errorText(rc).c_str());
            return 2;
        }
        reloadManager();
        std::printf("Ok, service %s deleted.\n", service.c_str());
        return 0;
    }
    return 1;
}
