// qvpartner: plays the parent and the child of the attachment's partner watch.
//   qvpartner parent DIR [hang] [S]   a log server in DIR (profile DIR/P.ATN),
//       starts itself as the child with the password "pw%s9" and answers lines
//       on stdin: "links" (LINKS <rc>), "end" (ENDED), "quit".
//   qvpartner ... -Type 2 ...          the child: takes the events and the
//       password, writes DIR/child.out, and on the termination event sets the
//       response event (not with "-S hang"); "links" as the parent's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "kobj/kobj.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvoptions.h"
#include "qvattach/bzvpartner.h"

namespace {

void answer(BzvPartnerControl& control) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "links") std::printf("LINKS %d\n", control.linksOk());
        else if (line == "end") {
            control.end();
            std::printf("ENDED\n");
        } else if (line == "quit") break;
        std::fflush(stdout);
    }
}

int child(int argc, char** argv) {
    auto table = BzvOptionTable();
    BzvOptionParser options(&table, false);
    options.parse(argc, argv);
    int32_t error = 0;
    void* term = BZVOS::OpenInheritedEvent(static_cast<int>(options.number(BZV_OPT_TERMHANDLE)), &error);
    void* response = BZVOS::OpenInheritedEvent(static_cast<int>(options.number(BZV_OPT_VRESPONSE)), &error);
    const std::string password = BzvReadInheritedPassword(static_cast<int>(options.number(BZV_OPT_P)));
    const std::string dir = std::getenv("QVPARTNER_DIR");
    {
        std::ofstream out(dir + "/child.out");
        out << "PASSWORD <" << password << "> PIPE " << (fcntl(static_cast<int>(options.number(BZV_OPT_P)), F_GETFD) < 0 ? "closed" : "open")
            << " S <" << options.value(BZV_OPT_S) << "> I " << (options.given(BZV_OPT_I) ? 1 : 0) << " U <"
            << options.value(BZV_OPT_U) << "> D <" << options.value(BZV_OPT_D) << ">\n";
    }
    BzvSetLogLevel(static_cast<int>(options.number(BZV_OPT_D)));
    BzvLogClient logger(options.number(BZV_OPT_PID), 2, nullptr);
    BzvPartnerControl control;
    control.processType = 2;
    control.logger = &logger;
    control.termEvent = term;
    control.responseEvent = response;
    if (control.startPartner("", "", "", "", "", "", false, "", "", false, options.number(BZV_OPT_PID)) != 0) return 1;
    std::ofstream(dir + "/child.ready") << "ready\n";
    auto* t = static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(term));
    // Until the termination event: then answer on the response event, or
    // (hang) never; "links" lines from the parent's side come on the file.
    for (;;) {
        if (t->wait(50) == kobj::Rc::Ok) break;
        std::ifstream ask(dir + "/child.links");
        if (ask) {
            std::remove((dir + "/child.links").c_str());
            const int rc = control.linksOk();
            std::ofstream(dir + "/child.linksrc") << rc << "\n";
        }
    }
    std::ofstream(dir + "/child.term") << "seen\n";
    if (options.value(BZV_OPT_S) == "hang") pause();
    control.end();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-Type") == 0) return child(argc, argv);
    if (argc < 3 || std::strcmp(argv[1], "parent") != 0) return 2;
    const std::string dir = argv[2];
    const bool hang = argc > 3 && std::strcmp(argv[3], "hang") == 0;
    setenv("QVPARTNER_DIR", dir.c_str(), 1);
    int32_t error = 0;
    void* term = BZVOS::CreateEvent(1 | 2, nullptr, &error);
    BzvLogger eventLog;
    eventLog.EventLogInit("ZIBOL", "ZIB1");
    BzvSetLogLevel(4);
    BzvLogServer server(term, &eventLog, (dir + "/P.ATN").c_str());
    if (!server.waitReady(3000)) return 1;
    BzvLogClient logger(static_cast<unsigned long>(getpid()), 1, term);
    BzvPartnerControl control;
    control.processType = 1;
    control.logger = &logger;
    control.termEvent = term;
    control.childEndWaitMs = hang ? 300 : 10000;
    if (control.startPartner(argv[0], "", "", dir + "/P.ATN", "OPER1", "pw%s9", hang, hang ? "hang" : "", "3", !hang,
                             static_cast<unsigned long>(getpid())) != 0)
        return 1;
    std::printf("STARTED %lu\n", control.partner.pid());
    std::fflush(stdout);
    answer(control);
    server.stop();
    return 0;
}
