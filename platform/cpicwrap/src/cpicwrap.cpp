// QRXSNA over the CPI-C library. A blocking verb runs in a detached worker
// thread that owns its parameters and results (a shared record); the caller
// waits on the record with a time-out and copies the results out only when the
// verb ended in time with CM_OK. A worker that timed out stays blocked in its
// verb and, when the verb returns, writes into its own record only: never into
// the caller's buffers, which may be gone by then.
#include "cpicwrap/cpicwrap.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cpic/cpic.h"

struct QRXSNAWork {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> running{false};

    int16_t verb = 0;
    unsigned char conversationId[8] = {};
    std::string data;  // the record to send, or the receive buffer
    CM_INT32 requestedLength = 0;
    CM_INT32 dataReceived = 0;
    CM_INT32 receivedLength = 0;
    CM_INT32 statusReceived = 0;
    CM_INT32 requestToSend = 0;
    CM_INT32 rc = CM_OK;
    const char* failedVerb = nullptr;
};

namespace {

void setText(char* target, size_t size, const char* text) {
    std::snprintf(target, size, "%s", text);
}

}  // namespace

QRXSNA::QRXSNA() : conversationId_{}, lastRc_(0), errorText_{}, verb_(0), started_(false) {
    WCPICDATA data{};
    int rc = WinCPICStartup(0x0001, &data);
    if (rc != 0) {
        lastRc_ = rc;
        setText(errorText_, sizeof errorText_, "CPICWRAP: Error, no usable wincpic.dll found\n");
    } else {
        started_ = true;
    }
}

QRXSNA::~QRXSNA() {
    if (started_) WinCPICCleanup();
}

long QRXSNA::verbFailed(const char* verb, long rc) {
    lastRc_ = rc;
    std::snprintf(errorText_, sizeof errorText_, "CPICWRAP: Error in %s()\n", verb);
    return rc;
}

void* QRXSNA::RunThread(void* arg) {
    auto* held = static_cast<std::shared_ptr<QRXSNAWork>*>(arg);
    std::shared_ptr<QRXSNAWork> w = *held;
    delete held;

    unsigned char* id = w->conversationId;
    CM_INT32 rc = CM_OK;
    const char* name = nullptr;
    switch (w->verb) {
    case QRX_CPIC_ACCEPT: {
        cmaccp(id, &rc);
        name = "cmaccp";
        if (rc == CM_OK) {
            CM_INT32 mode = CM_BLOCKING;
            cmspm(id, &mode, &rc);
            name = "cmspm";
        }
        break;
    }
    case QRX_CPIC_ALLOCATE:
        cmallc(id, &rc);
        name = "cmallc";
        break;
    case QRX_CPIC_CONFIRM:
        cmcfm(id, &w->requestToSend, &rc);
        name = "cmcfm";
        break;
    case QRX_CPIC_CONFIRMED:
        cmcfmd(id, &rc);
        name = "cmcfmd";
        break;
    case QRX_CPIC_DEALLOCATE:
        cmdeal(id, &rc);
        name = "cmdeal";
        break;
    case QRX_CPIC_RECEIVE:
        cmrcv(id, reinterpret_cast<unsigned char*>(w->data.data()), &w->requestedLength,
              &w->dataReceived, &w->receivedLength, &w->statusReceived, &w->requestToSend, &rc);
        name = "cmrcv";
        break;
    case QRX_CPIC_SEND: {
        CM_INT32 length = static_cast<CM_INT32>(w->data.size());
        cmsend(id, reinterpret_cast<unsigned char*>(w->data.data()), &length, &w->requestToSend,
               &rc);
        name = "cmsend";
        break;
    }
    case QRX_CPIC_SEND_ERROR:
        cmserr(id, &w->requestToSend, &rc);
        name = "cmserr";
        break;
    case QRX_CPIC_PREP_TO_RECEIVE:
        cmptr(id, &rc);
        name = "cmptr";
        break;
    default:
        rc = CM_PROGRAM_PARAMETER_CHECK;
        name = "cmrcv";
        break;
    }
    {
        std::lock_guard<std::mutex> g(w->lock);
        w->rc = rc;
        w->failedVerb = rc == CM_OK ? nullptr : name;
        w->done = true;
        w->running = false;
    }
    w->finished.notify_all();
    return nullptr;
}

long QRXSNA::ExecuteThread(int16_t verb, long timeout) {
    lastRc_ = 0;
    verb_ = verb;
    std::shared_ptr<QRXSNAWork> w = work_;
    w->verb = verb;
    std::memcpy(w->conversationId, conversationId_, sizeof conversationId_);
    w->running = true;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* held = new std::shared_ptr<QRXSNAWork>(w);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &QRXSNA::RunThread, held);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete held;
        w->running = false;
        lastRc_ = rc;
        setText(errorText_, sizeof errorText_, "CPICWRAP: Error creating a thread\n");
        return lastRc_;
    }

    std::unique_lock<std::mutex> g(w->lock);
    if (timeout == -1) {
        w->finished.wait(g, [&] { return w->done; });
    } else if (!w->finished.wait_for(g, std::chrono::seconds(std::max(0L, timeout)),
                                     [&] { return w->done; })) {
        setText(errorText_, sizeof errorText_, "CPICWRAP: Thread termination timeout\n");
        lastRc_ = QRX_CPIC_THREAD_TIMEOUT;
        return lastRc_;
    }
    lastRc_ = w->rc;
    if (w->failedVerb)
        std::snprintf(errorText_, sizeof errorText_, "CPICWRAP: Error in %s()\n", w->failedVerb);
    return lastRc_;
}

long QRXSNA::cpicInitConv(unsigned char* destination) {
    if (!destination) return verbFailed("cminit", CM_PROGRAM_PARAMETER_CHECK);
    for (unsigned char* p = destination; *p; ++p) *p = static_cast<unsigned char>(std::toupper(*p));
    size_t n = std::strlen(reinterpret_cast<char*>(destination));
    unsigned char name[CM_SYM_DEST_LENGTH];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, destination, std::min(n, sizeof name));

    CM_INT32 rc = CM_OK;
    cminit(conversationId_, name, &rc);
    if (rc != CM_OK) return verbFailed("cminit", rc);
    CM_INT32 mode = CM_BLOCKING;
    cmspm(conversationId_, &mode, &rc);
    if (rc != CM_OK) return verbFailed("cmspm", rc);
    CM_INT32 level = CM_CONFIRM;
    cmssl(conversationId_, &level, &rc);
    if (rc != CM_OK) return verbFailed("cmssl", rc);
    lastRc_ = CM_OK;
    return lastRc_;
}

long QRXSNA::cpicAllocate(long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    return ExecuteThread(QRX_CPIC_ALLOCATE, timeout);
}

long QRXSNA::cpicAccept(long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    long rc = ExecuteThread(QRX_CPIC_ACCEPT, timeout);
    if (rc == CM_OK) std::memcpy(conversationId_, work_->conversationId, sizeof conversationId_);
    return rc;
}

long QRXSNA::cpicSend(unsigned char* data, long length, long* requestToSend, long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    if (length < 0 || length > 32767 || (length > 0 && !data))
        return verbFailed("cmsend", CM_PROGRAM_PARAMETER_CHECK);
    work_->data.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    long rc = ExecuteThread(QRX_CPIC_SEND, timeout);
    if (rc == CM_OK && requestToSend) *requestToSend = work_->requestToSend;
    return rc;
}

long QRXSNA::cpicReceive(unsigned char* buffer, long requestedLength, long* dataReceived,
                         long* receivedLength, long* statusReceived, long* requestToSend,
                         long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    if (requestedLength < 0 || requestedLength > 32767 || (requestedLength > 0 && !buffer))
        return verbFailed("cmrcv", CM_PROGRAM_PARAMETER_CHECK);
    work_->data.assign(static_cast<size_t>(requestedLength), '\0');
    work_->requestedLength = static_cast<CM_INT32>(requestedLength);
    long rc = ExecuteThread(QRX_CPIC_RECEIVE, timeout);
    if (rc != CM_OK) return rc;
    QRXSNAWork& w = *work_;
    size_t n = static_cast<size_t>(std::clamp<CM_INT32>(w.receivedLength, 0, w.requestedLength));
    if (n) std::memcpy(buffer, w.data.data(), n);
    if (dataReceived) *dataReceived = w.dataReceived;
    if (receivedLength) *receivedLength = w.receivedLength;
    if (statusReceived) *statusReceived = w.statusReceived;
    if (requestToSend) *requestToSend = w.requestToSend;
    return rc;
}

long QRXSNA::cpicConfirm(long* requestToSend, long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    long rc = ExecuteThread(QRX_CPIC_CONFIRM, timeout);
    if (rc == CM_OK && requestToSend) *requestToSend = work_->requestToSend;
    return rc;
}

long QRXSNA::cpicConfirmed(long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    return ExecuteThread(QRX_CPIC_CONFIRMED, timeout);
}

long QRXSNA::cpicSendError(long* requestToSend, long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    long rc = ExecuteThread(QRX_CPIC_SEND_ERROR, timeout);
    if (rc == CM_OK && requestToSend) *requestToSend = work_->requestToSend;
    return rc;
}

long QRXSNA::cpicPrepToRecv(long timeout) {
    work_ = std::make_shared<QRXSNAWork>();
    return ExecuteThread(QRX_CPIC_PREP_TO_RECEIVE, timeout);
}

long QRXSNA::cpicDeallocate(long deallocateType, long timeout) {
    CM_INT32 type = static_cast<CM_INT32>(deallocateType);
    CM_INT32 rc = CM_OK;
    cmsdt(conversationId_, &type, &rc);
    if (rc != CM_OK) return verbFailed("cmsdt", rc);
    work_ = std::make_shared<QRXSNAWork>();
    return ExecuteThread(QRX_CPIC_DEALLOCATE, timeout);
}

long QRXSNA::cpicExtractUID(unsigned char* userId) {
    CM_INT32 length = 0;
    CM_INT32 rc = CM_OK;
    cmecsu(conversationId_, userId, &length, &rc);
    if (rc != CM_OK) return verbFailed("cmecsu", rc);
    userId[length] = 0;
    lastRc_ = CM_OK;
    return lastRc_;
}

long QRXSNA::cpicExtractPLU(unsigned char* partnerLu) {
    CM_INT32 length = 0;
    CM_INT32 rc = CM_OK;
    cmepln(conversationId_, partnerLu, &length, &rc);
    if (rc != CM_OK) return verbFailed("cmepln", rc);
    partnerLu[length] = 0;
    lastRc_ = CM_OK;
    return lastRc_;
}

namespace {

// Calls a set verb with a long value.
template <typename Verb>
CM_INT32 setValue(Verb verb, unsigned char* id, long value) {
    CM_INT32 v = static_cast<CM_INT32>(value);
    CM_INT32 rc = CM_OK;
    verb(id, &v, &rc);
    return rc;
}

// Calls a set verb with a text of at most max characters.
template <typename Verb>
CM_INT32 setTextVerb(Verb verb, unsigned char* id, char* text, size_t max) {
    CM_INT32 length = text ? static_cast<CM_INT32>(std::min(std::strlen(text), max)) : 0;
    CM_INT32 rc = CM_OK;
    verb(id, reinterpret_cast<unsigned char*>(text), &length, &rc);
    return rc;
}

}  // namespace

long QRXSNA::cpicSetConvSecurityType(long type) {
    CM_INT32 rc = setValue(cmscst, conversationId_, type);
    return rc != CM_OK ? verbFailed("cmscst", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetConvSecurityUID(char* userId) {
    CM_INT32 rc = setTextVerb(cmscsu, conversationId_, userId, CM_USER_ID_MAX);
    return rc != CM_OK ? verbFailed("cmscsu", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetConvSecurityPasswd(char* password) {
    CM_INT32 rc = setTextVerb(cmscsp, conversationId_, password, CM_PASSWORD_MAX);
    return rc != CM_OK ? verbFailed("cmscsp", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetPrepRecvType(long type) {
    CM_INT32 rc = setValue(cmsptr, conversationId_, type);
    return rc != CM_OK ? verbFailed("cmsptr", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetReturnControl(long control) {
    CM_INT32 rc = setValue(cmsrc, conversationId_, control);
    return rc != CM_OK ? verbFailed("cmsrc", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetSendType(long type) {
    CM_INT32 rc = setValue(cmsst, conversationId_, type);
    return rc != CM_OK ? verbFailed("cmsst", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetTPName(char* name) {
    CM_INT32 rc = setTextVerb(cmstpn, conversationId_, name, CM_TP_NAME_MAX);
    return rc != CM_OK ? verbFailed("cmstpn", rc) : (lastRc_ = CM_OK);
}

long QRXSNA::cpicSetSignalBehavior(long) {
    lastRc_ = 0;
    return 0;
}

long QRXSNA::cpicError(char* text) {
    if (text) std::memcpy(text, errorText_, std::strlen(errorText_) + 1);
    return lastRc_;
}
