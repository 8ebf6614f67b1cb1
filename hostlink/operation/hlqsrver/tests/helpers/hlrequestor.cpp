// A requestor of the host link's queue request server for the tests: it signs
// on under its name and runs one command per line of its standard input,
// answering "<command> <result> [details]" on a line of its own (a line may
// begin with a tag, "#<n>", which the answer repeats in front):
//   init ASP [in]      OzwInitCntrVar (outbound side unless "in")
//   spoil N            replaces name N (0 to 5) of the connection by a bogus one
//   attach             OzwAttachServer
//   get QUEUE          QMGTGetMessage: result, reason and MRN
//   route QUEUE        QMGTRouteMessage
//   delete QUEUE       QMGTDelMessage: result and reason
//   free               QMGTFreeMessage: result and reason
//   count QUEUE        QMGTGetMsgCount
//   raw CODE           OzwRequestServer with the code, then the client status and reason
//   held               the MRN and queue the client segment records
//   detach             OzwDetachServer
//   occupy, release    creates and frees a segment of the client segment's name
//   segment            "gone" when no segment of that name can be mapped
//   loop QUEUE N       up to N pairs of GETNEXT and ROUTE through the server: the pairs done
//   direct QUEUE N     the same through an attachment of its own to queue management
// It signs off and ends when its input ends. Usage: hlrequestor <name>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "hlnksvc/hlnksvc.h"
#include "hlnksvc/qmsrv.h"
#include "qmanager/qmanager.h"

namespace {

// GETNEXT and ROUTE pairs through an attachment of this process's own.
int direct(const char* queue, int n) {
    static QMGTBUF buf;
    static bool attached = false;
    if (!attached) {
        InitQMGT(&buf.qmgtca, "BNCHDIR", &buf.inuse_override);
        if (qmgt_attach(&buf.qmgtca) > 4) return -1;
        attached = true;
    }
    int done = 0;
    for (; done < n; ++done) {
        std::memset(&buf.inuse_override, 0, QMGTQBUF_SIZE);
        ResetQMGTCA(&buf.qmgtca, "BNCHDIR");
        buf.request = QMGT_GETNEXT;
        buf.option = 0;
        buf.next = QMGT_RESET;
        buf.key_kind = 0;
        std::memset(buf.queues, 0, sizeof buf.queues);
        std::strncpy(buf.queues, queue, 8);
        if (qmgt(&buf) != 0 || buf.qmgtca.rc != 0) break;
        buf.request = QMGT_ROUTE;
        buf.next = 0;
        std::strncpy(buf.queue, queue, 8);
        if (qmgt(&buf) > 4) break;
    }
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || QRXDOpen() != 0 || QRXDSignon(argv[1]) != 0) return 2;
    std::snprintf(ProgramName, sizeof ProgramName, "%s", argv[1]);
    std::cout << "signed on" << std::endl;
    QMGTCntrVar cv{};
    void* occupied = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string tag, command, arg, arg2;
        if (!line.empty() && line[0] == '#') in >> tag;
        in >> command >> arg >> arg2;
        std::ostringstream answer;
        if (!tag.empty()) answer << tag << ' ';
        answer << command << ' ';
        int16_t reason = 0;
        if (command == "init") {
            std::snprintf(Reqname, sizeof Reqname, "%s", arg.c_str());
            answer << OzwInitCntrVar(&cv, arg2 == "in", arg.c_str());
        } else if (command == "spoil") {
            char* names[] = {cv.semControlSegment, cv.semRequFinis, cv.semRequStart, cv.semServFree, cv.controlSegment,
                             cv.clientSegment};
            std::strcat(names[std::stoi(arg)], "x");
            answer << 0;
        } else if (command == "attach") {
            answer << OzwAttachServer(&cv);
        } else if (command == "get") {
            int rc = QMGTGetMessage(&cv, arg.c_str(), &reason);
            answer << rc << ' ' << reason << ' ' << (rc == 0 ? cv.client->buf.mrn : "-");
        } else if (command == "route") {
            answer << QMGTRouteMessage(&cv, arg.c_str());
        } else if (command == "delete") {
            int rc = QMGTDelMessage(&cv, arg.c_str(), &reason);
            answer << rc << ' ' << reason;
        } else if (command == "free") {
            int rc = QMGTFreeMessage(&cv, &reason);
            answer << rc << ' ' << reason;
        } else if (command == "count") {
            answer << QMGTGetMsgCount(&cv, arg.c_str());
        } else if (command == "raw") {
            int rc = OzwRequestServer(static_cast<uint16_t>(std::stoi(arg)), &cv);
            answer << rc << ' ' << (cv.client ? cv.client->status : -1) << ' ' << (cv.client ? cv.client->reason : -1);
        } else if (command == "held") {
            answer << (cv.client && cv.client->mrn[0] ? cv.client->mrn : "-") << ' '
                   << (cv.client && cv.client->queue[0] ? cv.client->queue : "-");
        } else if (command == "occupy") {
            void* address = nullptr;
            answer << OsAllocNamedSharedMem(cv.clientSegment, &address, 64, &occupied);
        } else if (command == "release") {
            answer << OsFreeNamedSharedMem(&occupied);
        } else if (command == "segment") {
            void* address = nullptr;
            void* h = nullptr;
            const bool mapped = OsGetNamedSharedMem(cv.clientSegment, &address, &h) == 0;
            if (mapped) OsFreeNamedSharedMem(&h);
            answer << (mapped ? "mapped" : "gone");
        } else if (command == "loop") {
            const int n = std::stoi(arg2);
            int done = 0;
            while (done < n && QMGTGetMessage(&cv, arg.c_str(), &reason) == 0 && QMGTRouteMessage(&cv, arg.c_str()) == 0)
                ++done;
            answer << done;
        } else if (command == "direct") {
            answer << direct(arg.c_str(), std::stoi(arg2));
        } else if (command == "detach") {
            answer << OzwDetachServer(&cv);
        } else {
            answer << "unknown";
        }
        std::cout << answer.str() << std::endl;
    }
    QRXDSignoff();
    return 0;
}
