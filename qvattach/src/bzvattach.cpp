// The program frame of qvattch: the main routine of both processes and the
// top object that starts and ends them in order.
#include "qvattach/bzvattach.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kobj/kobj.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvmsgcat.h"
#include "qvattach/bzvprofile.h"
#include "qvattach/bzvservice.h"
#include "qvattach/bzvtransaction.h"

namespace {

// Runs one process of the attachment from its command line to its exit code, as parent (type 1) or
// child (type 2). BzvRunMain parses the options, settles the profile name and builds one
// BzvAttachment. Its constructor brings up the termination event, logging and the worker in that
// order, run starts the partner and keeps watch, and the destructor takes the parts down again.
// The termination event ties them together: log server, log client, worker and control block all
// receive it, and signalling it ends the watch loop.
const char* const kObject = "BzvAttachment";

std::string tid() { return std::to_string(static_cast<long>(syscall(SYS_gettid))); }

// An unset variable gives an empty name. The cast to unsigned char is needed because toupper is
// undefined for negative char values.
std::string instanceName() {
    const char* v = std::getenv("QRXD_IPC_DIR");
    std::string s = v ? v : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The handle is taken as a Waitable first and then cast down to Event; a direct cast from void*
// would skip any pointer adjustment between the two. A time-out and a failed wait both give false.
bool waitEvent(void* event, long ms) {
    return static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(event))->wait(ms) == kobj::Rc::Ok;
}

// Takes the console lock itself, and a std::mutex cannot be locked twice by one thread, so a
// caller must not hold it.
void banner() {
    if (BZVOS::RunningAsService()) return;
    std::lock_guard<std::mutex> lock(BZVOS::ConsoleLock());
    std::printf("ZIBOL financial message transfer\nZIBOL QVI Attachment for Vexline\n");
    std::fflush(stdout);
}

}  // namespace

void BzvUsage() {
    if (BZVOS::RunningAsService()) return;
    banner();
    globalMsgCatalog.MsgPrintf(4600, {"\n"});
    {
        std::lock_guard<std::mutex> lock(BZVOS::ConsoleLock());
        std::printf("\t%s -F x -U x -P x -D x -S x -I \n\n", "QVATTCH");
    }
    globalMsgCatalog.MsgPrintf(4601, {});
    globalMsgCatalog.MsgPrintf(4602, {"\n", "\n"});
    globalMsgCatalog.MsgPrintf(4603, {});
    globalMsgCatalog.MsgPrintf(4604, {});
    globalMsgCatalog.MsgPrintf(4605, {"\n", "1"});
    globalMsgCatalog.MsgPrintf(4606, {"\n"});
    globalMsgCatalog.MsgPrintf(4607, {"\n"});
    std::lock_guard<std::mutex> lock(BZVOS::ConsoleLock());
    std::printf("\n");
    std::fflush(stdout);
}

// The columns come from padding: 28 blanks and the 18 characters of the first title make 46,
// filled up to 56, where the second title starts and ends at 74, the width of both row lines. The
// lock is given up before the base row is set.
void BzvPrintStatisticsHeader() {
    if (BZVOS::RunningAsService()) return;
    std::unique_lock<std::mutex> lock(BZVOS::ConsoleLock());
    std::string heading(28, ' ');
    heading += "! Vexline -> ZIBOL";
    heading.resize(56, ' ');
    heading += "! ZIBOL -> Vexline";
    std::string received = " Received messages", sent = " Sent messages";
    received.resize(74, ' ');
    sent.resize(74, ' ');
    std::printf("\n%s\n%s\n%s\n%s\n\n", heading.c_str(), std::string(77, '-').c_str(), received.c_str(), sent.c_str());
    std::fflush(stdout);
    lock.unlock();
    BZVOS::StatsSetBaseRow(3);
}

// A throw from here means that the destructor does not run; only the members already built are
// destroyed. Both kinds of failure reach BzvRunMain as an exception, which leaves it without an
// attachment.
BzvAttachment::BzvAttachment(BzvOptionParser& options, BzvLogger& eventLog) {
    processType_ = static_cast<int>(options.number(BZV_OPT_TYPE));
    // Both processes end up with the parent's process id, the child through its option, since the
    // log client is opened with it on either side.
    parentPid_ = processType_ == 2 ? static_cast<unsigned long>(options.number(BZV_OPT_PID))
                                   : static_cast<unsigned long>(getpid());
    profile_ = options.value(BZV_OPT_F);
    int32_t error = 0;
    if (processType_ == 1) {
        termEvent_ = CreateEvent(1 | 2, nullptr, &error);
        if (!termEvent_) throw BZVQVIA_PrimException(&eventLog, processType_, kObject, "BzvAttachment", __LINE__, 4242, error, 0);
        // Only the process that created the event closes it in the destructor; the child's
        // inherited one is left alone there.
        ownTermEvent_ = true;
        eventLog.log(BZV_LOG_INFO, processType_, kObject, "BzvAttachment", __LINE__, 4230);
        try {
            server_ = std::make_unique<BzvLogServer>(termEvent_, &eventLog, profile_.c_str());
        } catch (const BZVQVIA_PrimException&) {
            // A server that could not be built becomes a null pointer, so that it takes the same
            // 4240 exit as one that is not ready after 3 seconds.
            server_.reset();
        }
        if (!server_ || !server_->waitReady(3000))
            throw BZVQVIA_PrimException(&eventLog, processType_, kObject, "BzvAttachment", __LINE__, 4240, error, 0);
        eventLog.log(BZV_LOG_INFO, processType_, kObject, "BzvAttachment", __LINE__, 4233);
    } else {
        termEvent_ = OpenInheritedEvent(static_cast<int>(options.number(BZV_OPT_TERMHANDLE)), &error);
        // The response event may be missing: the destructor tests it before signalling. Without
        // the termination event the child cannot go on.
        responseEvent_ = OpenInheritedEvent(static_cast<int>(options.number(BZV_OPT_VRESPONSE)), &error);
        if (!termEvent_) throw BZVQVIA_PrimException(&eventLog, processType_, kObject, "BzvAttachment", __LINE__, 4242, error, 0);
    }
    try {
        logger_ = std::make_unique<BzvLogClient>(parentPid_, processType_, termEvent_);
    } catch (const BZVQVIA_PrimException&) {
        throw BZVQVIA_PrimException(&eventLog, processType_, kObject, "BzvAttachment", __LINE__, 4507, 0, 0);
    }
    logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4204);
    // Set before the console handler is installed; the destructor clears it before the event is
    // closed, so the global does not outlast the handle.
    hGlProcTermEvent = termEvent_;
    if (processType_ == 1) logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4234);
    if (QVIASetConsoleCtrlHandler(processType_) != 1)
        throw BZVQVIA_PrimException(&eventLog, processType_, kObject, "BzvAttachment", __LINE__, 4241, errno, 0);
    logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4235);

    logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4253);
    // Stays false on three paths: the worker's constructor throws, its thread does not start, or
    // the thread does not report its state within 60 seconds. All three share the clean-up below.
    bool started = false;
    try {
        worker_ = std::make_unique<BzvWorker>(options, processType_, parentPid_, termEvent_);
        logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4255);
        logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4256);
        if (worker_->Start() != 0) {
            logger_->log(BZV_LOG_ERROR, kObject, "BzvAttachment", __LINE__, 4257);
        } else if (worker_->stateEvent().wait(60000) != 0) {
            logger_->log(BZV_LOG_ERROR, kObject, "BzvAttachment", __LINE__, 4258, {"60000"});
        } else {
            logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4259);
            started = true;
        }
    } catch (const BZVQVIA_PrimException&) {
        logger_->log(BZV_LOG_ERROR, kObject, "BzvAttachment", __LINE__, 4254);
    }
    if (!started) {
        // Signalled before the worker is destroyed, because a thread that did start ends on this
        // event.
        SignalEvent(termEvent_);
        worker_.reset();
        throw BZVQVIA_Exception(logger_.get(), processType_, kObject, "BzvAttachment", __LINE__, 4236,
                                "Unable to initialize parent");
    }
    workerRuns_ = true;
    control_.processType = processType_;
    control_.logger = logger_.get();
    control_.termEvent = termEvent_;
    // The child answers on the response event itself, once its worker is gone
    // (see the destructor).
    control_.responseEvent = processType_ == 1 ? responseEvent_ : nullptr;
    control_.workerState = &worker_->stateEvent();
    // The control block gets the flag's address, so the values run stores later are seen without
    // passing them again.
    control_.workerRuns = &workerRuns_;
    logger_->log(BZV_LOG_INFO, kObject, "BzvAttachment", __LINE__, 4237);
}

BzvAttachment::~BzvAttachment() {
    if (processType_ == 2) BzvTestHoldAt("child-takedown");
    // The worker goes first, while the logger and, in the parent, the log server still exist to
    // take its last records.
    worker_.reset();
    // The worker's takedown logs the child's counters through the parent's log
    // server, which the parent stops once the child has answered: so the child
    // answers only now, or its last records would miss the log file.
    if (processType_ == 2 && responseEvent_) SignalEvent(responseEvent_);
    if (server_) server_->stop();
    server_.reset();
    hGlProcTermEvent = nullptr;
    if (ownTermEvent_) CloseEvent(termEvent_);
}

// Returns 0 only when the loop was left through the termination event; a partner that did not
// start, a stopped log server or a failed link check gives 1.
int BzvAttachment::run(const char* program, BzvOptionParser& options) {
    logger_->log(BZV_LOG_INFO, kObject, "run", __LINE__, 4219);
    bool partnerUp = true;
    if (processType_ == 1 && !BzvLogServerRunning()) {
        logger_->log(BZV_LOG_ERROR, kObject, "run", __LINE__, 4220);
        partnerUp = false;
    }
    if (partnerUp) {
        // User and password come from the common section held by the worker's link set, so the
        // worker must exist before the partner is started.
        const std::string user = worker_->text(BZV_ROW_COMMON, BZV_ITEM_ZBLUSER);
        const std::string password = worker_->text(BZV_ROW_COMMON, BZV_ITEM_ZBLPWD);
        std::string image;
        if (RunningAsService()) image = GetServiceBinaryPath();
        partnerUp = control_.startPartner(program, image, GetServiceName(), profile_, user, password,
                                          options.given(BZV_OPT_S), options.value(BZV_OPT_S),
                                          options.value(BZV_OPT_D), options.given(BZV_OPT_I), parentPid_) == 0;
        // The parent takes over the event that the control block holds after the start; the child
        // opened its own in the constructor.
        if (processType_ == 1) responseEvent_ = control_.responseEvent;
    }
    // A run that ends other than by the termination request failed.
    bool failed = !partnerUp;
    if (partnerUp) {
        logger_->log(BZV_LOG_INFO, kObject, "run", __LINE__, 4222);
        for (;;) {
            logger_->log(BZV_LOG_TRACE, kObject, "run", __LINE__, processType_ == 1 ? 4223 : 4226);
            // The wait is also the period of the checks below: a termination request ends it at
            // once, while a stopped log server may go unnoticed for up to 30 seconds.
            if (waitEvent(termEvent_, 30000)) {
                logger_->log(BZV_LOG_INFO, kObject, "run", __LINE__, processType_ == 1 ? 4224 : 4228);
                break;
            }
            if (processType_ == 1 && !BzvLogServerRunning()) {
                logger_->log(BZV_LOG_ERROR, kObject, "run", __LINE__, 4220);
                failed = true;
                break;
            }
            // Refreshed before the link check, as the control block reads the flag through its
            // pointer.
            workerRuns_ = BzvWorkerRunning.load() != 0;
            if (control_.linksOk() != 0) {
                failed = true;
                break;
            }
        }
    }
    workerRuns_ = BzvWorkerRunning.load() != 0;
    // Called on every way out, also when the partner never started.
    control_.end();
    logger_->log(BZV_LOG_INFO, kObject, "run", __LINE__, 4229);
    return failed ? 1 : 0;
}

int BzvRunMain(int argc, char** argv) {
    auto table = BzvOptionTable();
    BzvOptionParser options(&table, true);
    BzvLogger eventLog(&globalMsgCatalog);
    if (eventLog.EventLogInit("ZIBOL", instanceName().c_str()) != 0) {
        globalMsgCatalog.MsgPrintf(4136, {std::to_string(errno)});
        std::exit(255);
    }
    int result = 0;
    const int parsed = options.parse(argc, argv);
    // With option B a parse error does not stop the run here. Otherwise the bits in 0xF8 bring a
    // report of the errors, and help alone prints just the usage; both return 255.
    if (parsed != 0 && !options.given(BZV_OPT_B)) {
        if (parsed & 0xF8) options.report(nullptr);
        if (parsed & BZV_PARSE_HELP) BzvUsage();
        BZVOS::CleanupMem();
        return 255;
    }
    const int type = static_cast<int>(options.number(BZV_OPT_TYPE));
    if (type == 1) {
        banner();
        if (!BZVOS::RunningAsService()) {
            std::lock_guard<std::mutex> lock(BZVOS::ConsoleLock());
            std::printf("\n");
        }
        globalMsgCatalog.MsgPrintf(4610, {});
        if (options.given(BZV_OPT_B)) {
            BZVOS::SetServiceName(argv[0]);
            char image[1024];
            BZVService::GetServiceProgImage(argv[0], image, sizeof image);
        }
    } else if (type != 2) {
        eventLog.log(BZV_LOG_ERROR, type, kObject, "BzvRunMain", __LINE__, 4407, {std::to_string(type)});
        BZVOS::CleanupMem();
        return 1;
    }
    const std::string d = options.value(BZV_OPT_D);
    const long level = options.given(BZV_OPT_D) ? options.number(BZV_OPT_D) : 1;
    // The low three bits must be below 5, but the whole value is kept: 12 has low bits 4 and stays
    // 12, while 6 and 13 (low bits 5) fall back to 1.
    BzvSetLogLevel(static_cast<int>((level & 7) < 5 ? level : 1));
    eventLog.log(BZV_LOG_INFO | BZV_LOG_ALWAYS, type, kObject, "BzvRunMain", __LINE__, 4404, {tid()});
    bool profileOk = true;
    if (!options.given(BZV_OPT_F)) {
        char name[1024];
        BZVConfiguration_Control::CreateDefCfgFilename(name, sizeof name);
        // Stored as the option's value, because the attachment reads its profile name from there.
        options.setValue(BZV_OPT_F, name, false);
    } else {
        const std::string f = options.value(BZV_OPT_F);
        const size_t slash = f.rfind('/');
        const size_t dot = f.rfind('.');
        // A dot counts only after the last slash: "/a.b/prof" has no extension and passes,
        // "prof.atn" passes in either case, and "prof.ini" or "prof." is refused with result 1.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            std::string ext = f.substr(dot + 1);
            for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (ext != "ATN") {
                eventLog.log(BZV_LOG_ERROR, type, kObject, "BzvRunMain", __LINE__, 5025, {f.substr(dot + 1)});
                profileOk = false;
                result = 1;
            }
        }
    }
    if (profileOk) {
        if (type == 1) BzvPrintStatisticsHeader();
        std::unique_ptr<BzvAttachment> top;
        try {
            top = std::make_unique<BzvAttachment>(options, eventLog);
        } catch (const BZVQVIA_PrimException&) {
            top.reset();
            result = 255;
        }
        if (top) {
            // A failed run does not count once the stop flag is set, as the service's stop routine
            // does, so a requested stop still returns 0.
            if (top->run(argv[0], options) != 0 && !BZVOS::StopFlag()) result = 255;
            // Destroyed here and not at the end of the block, so that the takedown is over before
            // QVIACleanUpDLLs runs.
            top.reset();
        } else if (type == 2) {
            // The parent learns of the failed child through both events.
            int32_t error = 0;
            // Opened again from the option numbers, since the attachment that held the handles was
            // never completed.
            BZVOS::SignalEvent(BZVOS::OpenInheritedEvent(static_cast<int>(options.number(BZV_OPT_TERMHANDLE)), &error));
            BZVOS::SignalEvent(BZVOS::OpenInheritedEvent(static_cast<int>(options.number(BZV_OPT_VRESPONSE)), &error));
        }
        BZVOS::QVIACleanUpDLLs();
    }
    if (!BZVOS::StopFlag() && type == 1) globalMsgCatalog.MsgPrintf(4651, {});
    eventLog.log(BZV_LOG_INFO | BZV_LOG_ALWAYS, type, kObject, "BzvRunMain", __LINE__, 4405, {tid()});
    BZVOS::CleanupMem();
    return result;
}
