// A process with one link set, driven line by line by a test: it runs the log
// server of its own (the profile's LogDir) and answers each command with one
// line that begins with the command's word.
//   start TYPE PROFILE                 builds the link set (its start-up check)
//   reconnect | check | close
//   sems                               the applapi ids of the semaphore slots
//   depth SECTION QUEUE SENDQ
//   create SECTION QUEUE SENDQ         a new local message
//   field NAME VALUE                   msgok, msgack or net of the message
//   text TEXT                          the text of the current buffer
//   put SECTION QUEUE SENDQ KEEP FLAGS
//   get SECTION QUEUE SENDQ OPTIONS [MRN]
//   sync FLAGS
//   startw TYPE PROFILE                a worker instead of a bare link set, its thread started
//   state | stopw                      the worker's state; signal the end and wait for the thread
//   tx | prepare LINK QUEUE | process | recover | scan | counters | endtx
//                                      the transaction of the process's direction
//   service [0|1]                      runs as a service (1, the default) or not
// SECTION is a link number or "c" for the common section.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qvattach/bzvexcept.h"
#include "qvattach/bzvlinkset.h"
#include "qvattach/bzvtransaction.h"
#include "qvattach/bzvworker.h"

namespace {

int section(const std::string& s) { return s == "c" ? BZV_ROW_COMMON : std::atoi(s.c_str()); }

}  // namespace

int main() {
    std::unique_ptr<BzvLogger> logger;
    std::unique_ptr<BzvLogServer> server;
    std::unique_ptr<BzvLinkSet> links;
    std::unique_ptr<BzvMessage> m;
    std::unique_ptr<BzvTransaction> tx;
    std::vector<BzvOptionEntry> table;
    std::unique_ptr<BzvOptionParser> options;
    int32_t error = 0;
    void* term = BZVOS::CreateEvent(3, nullptr, &error);
    hGlProcTermEvent = term;
    BzvWorker* worker = nullptr;
    std::cout << "ready pid=" << getpid() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::ostringstream out;
        out << cmd;
        if (cmd == "quit") {
            std::cout << "quit rc=0" << std::endl;
            break;
        }
        if (cmd == "start" || cmd == "startw") {
            int type = 0;
            std::string profile;
            in >> type >> profile;
            if (!logger) {
                logger = std::make_unique<BzvLogger>();
                logger->EventLogInit("ZIBOL", "ZIB1");
            }
            try {
                if (!server) {
                    server = std::make_unique<BzvLogServer>(term, logger.get(), profile.c_str());
                    server->waitReady(3000);
                }
                static std::vector<std::string> args;
                args = {"qvattch", "-F", profile};
                static std::vector<char*> argv;
                argv.clear();
                for (auto& a : args) argv.push_back(a.data());
                table = BzvOptionTable();
                options = std::make_unique<BzvOptionParser>(&table, false);
                options->parse(static_cast<int>(argv.size()), argv.data());
                if (cmd == "startw") {
                    auto w = std::make_unique<BzvWorker>(*options, type, static_cast<unsigned long>(getpid()), term);
                    worker = w.get();
                    links = std::move(w);
                } else {
                    links = std::make_unique<BzvLinkSet>(*options, type, static_cast<unsigned long>(getpid()), term);
                }
                m = std::make_unique<BzvMessage>(&links->logger(), links->text(BZV_ROW_COMMON, BZV_ITEM_ZBLNAME));
                out << " rc=" << (worker ? worker->Start() : 0);
                if (worker && worker->stateEvent().wait(60000) != 0) out << " notstarted";
            } catch (const BZVQVIA_PrimException& e) {
                out << " rc=" << e.number() << " value=" << e.value();
            }
        } else if (!links) {
            out << " rc=-1";
        } else if (cmd == "reconnect") {
            out << " rc=" << links->Reconnect();
        } else if (cmd == "check") {
            out << " rc=" << links->CheckLocalQueues();
        } else if (cmd == "close") {
            links->CloseAll();
            out << " rc=0";
        } else if (cmd == "sems") {
            out << " ids=";
            for (uint32_t id : links->semaphoreIds()) out << id << ",";
            out << " slots=" << links->semaphores()->count();
        } else if (cmd == "depth") {
            std::string s;
            int q = 0, n = 0;
            in >> s >> q >> n;
            int32_t depth = -1;
            out << " rc=" << links->QueueDepth(section(s), q, n, &depth) << " depth=" << depth;
        } else if (cmd == "create") {
            std::string s;
            int q = 0, n = 0;
            in >> s >> q >> n;
            m->Reset();
            m->setCurrent(BZV_BUF_DATA);
            out << " rc=" << links->CreateLocal(section(s), q, *m, n) << " mrn=" << m->fields().mrn;
        } else if (cmd == "field") {
            std::string name, value;
            in >> name >> value;
            if (name == "net") m->fields().net = static_cast<int16_t>(std::atoi(value.c_str()));
            else if (name == "msgok") snprintf(m->fields().msgok, sizeof m->fields().msgok, "%s", value.c_str());
            else if (name == "msgack") snprintf(m->fields().msgack, sizeof m->fields().msgack, "%s", value.c_str());
            out << " rc=0";
        } else if (cmd == "text") {
            std::string t;
            std::getline(in, t);
            if (!t.empty() && t[0] == ' ') t.erase(0, 1);
            memcpy(m->currentBuffer().data, t.data(), t.size());
            m->currentBuffer().length = static_cast<uint32_t>(t.size());
            out << " rc=0";
        } else if (cmd == "put") {
            std::string s;
            int q = 0, n = 0, keep = 0, flags = 0;
            in >> s >> q >> n >> keep >> flags;
            out << " rc=" << links->Put(section(s), q, keep, *m, flags, n) << " locked=" << m->locked;
        } else if (cmd == "get") {
            std::string s, mrn;
            int q = 0, n = 0, opts = 0;
            in >> s >> q >> n >> opts >> mrn;
            m->Reset();
            m->setCurrent(BZV_BUF_DATA);
            if (!mrn.empty()) snprintf(m->fields().mrn, sizeof m->fields().mrn, "%s", mrn.c_str());
            const int rc = links->Get(section(s), q, opts, *m, n);
            out << " rc=" << rc << " mrn=" << m->fields().mrn << " msgok=" << m->fields().msgok << " text="
                << std::string(reinterpret_cast<char*>(m->currentBuffer().data), m->currentBuffer().length);
        } else if (cmd == "state" && worker) {
            out << " state=" << worker->stateEvent().state() << " running=" << BzvWorkerRunning.load();
        } else if (cmd == "stopw" && worker) {
            BZVOS::SignalEvent(term);
            worker->Join();
            out << " rc=0 state=" << worker->stateEvent().state();
        } else if (cmd == "tx") {
            if (links->parent()) tx = std::make_unique<BzvLocalToQvTransaction>(*links);
            else tx = std::make_unique<BzvQvToLocalTransaction>(*links);
            out << " rc=0";
        } else if (cmd == "prepare" && tx) {
            int l = 0, q = 0;
            in >> l >> q;
            out << " rc=" << tx->Prepare(l, q);
        } else if (cmd == "process" && tx) {
            out << " rc=" << tx->Process();
        } else if (cmd == "recover" && tx) {
            out << " rc=" << tx->Recover();
        } else if (cmd == "scan" && tx) {
            out << " rc=" << tx->Scan();
        } else if (cmd == "counters" && tx) {
            out << " values=";
            for (int i = 0; i < 7; ++i) out << tx->counter(i) << (i < 6 ? "," : "");
        } else if (cmd == "endtx") {
            tx.reset();
            out << " rc=0";
        } else if (cmd == "service") {
            int on = 1;
            in >> on;
            BZVOS::SetServiceFlags(on ? static_cast<uint32_t>(BZV_SVC_RUNNING) : 0u);
            out << " rc=0";
        } else if (cmd == "sync") {
            int flags = 0;
            in >> flags;
            out << " rc=" << links->Syncpoint(flags, *m);
        } else {
            out << " unknown";
        }
        // The log server's thread writes statistics lines to the same output.
        std::lock_guard<std::mutex> console(BZVOS::ConsoleLock());
        std::cout << out.str() << std::endl;
    }
    tx.reset();
    m.reset();
    links.reset();
    if (server) server->stop();
    server.reset();
    BZVOS::CloseEvent(term);
    BZVOS::QVIACleanUpDLLs();
    return 0;
}
