// The program frame of qvattch: BzvRunMain, the attachment's main routine of
// both processes, and BzvAttachment, the top object of a process: its events,
// the parent's log server, the logger, the worker with its link set, the
// partner process and the run loop that ends both processes in order.
#pragma once

#include <memory>
#include <string>

#include "qvattach/bzvlog.h"
#include "qvattach/bzvoptions.h"
#include "qvattach/bzvpartner.h"
#include "qvattach/bzvworker.h"

class BzvAttachment : public BZVOS {
public:
    // Throws BZVQVIA_PrimException or BZVQVIA_Exception when a part cannot be made.
    BzvAttachment(BzvOptionParser& options, BzvLogger& eventLog);
    ~BzvAttachment() override;
    // Starts the partner and waits for the end of the run: 0.
    int run(const char* program, BzvOptionParser& options);

private:
    int processType_;
    unsigned long parentPid_;
    std::string profile_;
    void* termEvent_ = nullptr;
    void* responseEvent_ = nullptr;
    bool ownTermEvent_ = false;
    std::unique_ptr<BzvLogServer> server_;
    std::unique_ptr<BzvLogClient> logger_;
    std::unique_ptr<BzvWorker> worker_;
    BzvPartnerControl control_;
    std::atomic<bool> workerRuns_{false};
};

// The main routine: 0 after a run, 1 after a start error, 255 after an option
// error or when the top object could not be built.
int BzvRunMain(int argc, char** argv);
void BzvUsage();
void BzvPrintStatisticsHeader();
