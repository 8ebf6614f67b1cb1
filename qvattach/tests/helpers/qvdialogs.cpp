// qvdialogs: drives the attachment's dialogs and console control for tests.
//   qvdialogs logon USER PASSWORD   sets the logon values, asks, prints the answer
//   qvdialogs ctrl TYPE [nostdin]   installs the console control handler of process
//                                   type TYPE on a termination event, prints READY
//                                   and waits for the event (END) or 60 s (TIMEOUT);
//                                   a line "status" on stdin prints ALIVE and the state,
//                                   "quit" ends it
//   qvdialogs stats                 sets the statistics base row, writes a count line
//                                   (and one after the termination event: not shown)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "kobj/kobj.h"
#include "qvattach/bzvdlg.h"
#include "qvattach/bzvos.h"

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "logon") == 0) {
        BzvSetLogonValues(argv[2], argv[3]);
        const int rc = BzvAskLogon();
        std::printf("LOGON %d USER <%s> PASSWORD <%s>\n", rc, BzvLogonUser(), BzvLogonPassword());
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "ctrl") == 0) {
        int32_t error = 0;
        hGlProcTermEvent = BZVOS::CreateEvent(3, nullptr, &error);
        if (!hGlProcTermEvent || BZVOS::QVIASetConsoleCtrlHandler(std::atoi(argv[2])) != 1) return 1;
        std::printf("READY\n");
        std::fflush(stdout);
        if (argc < 4 || std::strcmp(argv[3], "nostdin") != 0) std::thread([] {
            std::string line;
            while (std::getline(std::cin, line))
                if (line == "quit") _exit(0);
                else if (line == "status") {
                    std::printf("ALIVE TERM %d STOPFLAG %d\n", BZVOS::TermEventSet() ? 1 : 0, BZVOS::StopFlag() ? 1 : 0);
                    std::fflush(stdout);
                }
        }).detach();
        auto* e = static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(hGlProcTermEvent));
        const bool ended = e->wait(60000) == kobj::Rc::Ok;
        std::printf("%s STOPFLAG %d\n", ended ? "END" : "TIMEOUT", BZVOS::StopFlag() ? 1 : 0);
        std::fflush(stdout);
        for (;;) pause();  // until "quit": the handler's own output may still follow
    }
    if (argc >= 2 && std::strcmp(argv[1], "stats") == 0) {
        BZVOS::StatsSetBaseRow(3);
        std::printf("BASE %d\n", BZVOS::StatsBaseRow());
        BZVOS::StatsWriteAt(28, BZVOS::StatsBaseRow(), "     7     3");
        int32_t error = 0;
        hGlProcTermEvent = BZVOS::CreateEvent(2 | 4, nullptr, &error);
        BZVOS::StatsWriteAt(28, BZVOS::StatsBaseRow(), "     8     3");
        std::printf("END\n");
        return 0;
    }
    std::fprintf(stderr, "usage: qvdialogs logon USER PASSWORD | ctrl TYPE | stats\n");
    return 2;
}
