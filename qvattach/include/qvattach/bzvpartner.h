// The two attachment processes watching each other: the parent starts the child
// with its command line, the inherited termination and response events and the
// password through a pipe; each sees whether the other is gone; the end gives
// the worker and the child their time before the child is terminated.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "qvattach/bzvlog.h"
#include "qvattach/bzvsync.h"

// The child's command line after the program prefix (the numbers are the
// descriptors the child inherits).
std::string BzvChildArguments(const std::string& profile, int termFd, unsigned long parentPid, int responseFd,
                              const std::string& user, bool sGiven, const std::string& s, const std::string& d,
                              bool iGiven, int passwordFd);
// A service's registered command line rebuilt for the child: each word
// followed by one blank; the word of option B followed by the service name
// when the next word is missing or another option. The image path as it stands
// when it cannot be split.
std::string BzvRebuildServiceCommandLine(const std::string& imagePath, const std::string& serviceName);
// Reads the password from the inherited pipe fd to its end and closes it.
std::string BzvReadInheritedPassword(int fd);

// What the run of each process needs to start, watch and end its partner.
struct BzvPartnerControl {
    int processType = 1;
    BzvLogClient* logger = nullptr;
    void* termEvent = nullptr;      // the process's termination event
    void* responseEvent = nullptr;  // parent: created for the child; child: inherited
    BzvStateEvent* workerState = nullptr;
    std::atomic<bool>* workerRuns = nullptr;
    BzvPartnerProcess partner;
    std::string commandLine;  // the child's, as started
    long childEndWaitMs = 10000;
    long workerEndWaitMs = 30000;
    // Child: called in turn once the parent has gone (see watchParent): the
    // first before anything is logged, the second after the termination event;
    // the third once the worker has ended.
    std::function<void()> logAlone, wakeWorker, clearWake;
    // Parent: the instance name; its child starts only when no child of the
    // name holds the run guard (see BzvRunGuardName).
    std::string zblName;

    BzvPartnerControl() = default;
    BzvPartnerControl(const BzvPartnerControl&) = delete;
    BzvPartnerControl& operator=(const BzvPartnerControl&) = delete;
    ~BzvPartnerControl();

    // Parent: starts program (prefix: the program path, or the service's
    // rebuilt command line when serviceImage is not empty) for the child with
    // the password through a pipe. Child: opens the parent. 0, or 1.
    int startPartner(const std::string& program, const std::string& serviceImage, const std::string& serviceName,
                     const std::string& profile, const std::string& user, const std::string& password, bool sGiven,
                     const std::string& s, const std::string& d, bool iGiven, unsigned long parentPid);
    // 20 when the worker no longer runs or the partner is gone, else 0.
    int linksOk();
    // Sets the termination event, waits for the worker and, in the parent, the child.
    void end();

private:
    // Child: waits for the parent's end, which ends the child at once rather
    // than at its next look: the records go on to the log file (logAlone),
    // 4342, the termination event, and the worker's wait for a trigger ends
    // (wakeWorker).
    void watchParent();
    void stopWatch();
    // Parent: waits for the child of an ended run: true when it has gone.
    bool awaitEndedRunsChild();
    std::thread watch_;
    std::atomic<bool> orphaned_{false};
    int watchStop_[2] = {-1, -1};
};
