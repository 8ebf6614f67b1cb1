// QRXResourceLock on the robust named mutex of the object namespace.
#include "basetool/reslock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "kobj/kobj.h"

namespace {

constexpr unsigned long errorAlreadyExists = 183;

// The system error code of a failed kobj call.
unsigned long systemError(kobj::Rc rc, int sysError) {
    if (sysError != 0) return static_cast<unsigned long>(sysError);
    switch (rc) {
        case kobj::Rc::NotFound: return ENOENT;
        case kobj::Rc::AccessDenied: return EACCES;
        case kobj::Rc::WrongKind: return EEXIST;
        default: return EIO;
    }
}

long tickCountMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace

QRXResourceLock::QRXResourceLock() {
    char name[96];
    snprintf(name, sizeof name, "QRXResLck_%ld_%ld_%ld", static_cast<long>(getpid()),
             static_cast<long>(syscall(SYS_gettid)), tickCountMs());
    name_ = name;
    mutex_ = new kobj::Mutex;
    kobj::Rc rc = mutex_->create(name, {}, false);
    if (rc == kobj::Rc::Opened) result_ = errorAlreadyExists;
    else if (rc != kobj::Rc::Ok) result_ = systemError(rc, mutex_->sysError());
}

QRXResourceLock::QRXResourceLock(const char* name) : name_(name ? name : "") {
    mutex_ = new kobj::Mutex;
    // Created owned when it is new; one that exists (also one created by another
    // process a moment ago) is waited for.
    kobj::Rc rc = mutex_->create(name, {}, true);
    if (rc == kobj::Rc::Ok) {
        held_ = true;
        return;
    }
    if (rc == kobj::Rc::Opened) rc = mutex_->lock(-1);
    if (rc == kobj::Rc::Ok) held_ = true;
    else result_ = systemError(rc, mutex_->sysError());
}

QRXResourceLock::QRXResourceLock(const QRXResourceLock& other) : name_(other.name_) {
    mutex_ = new kobj::Mutex;
    kobj::Rc rc = mutex_->open(name_.c_str());
    if (rc == kobj::Rc::Ok) rc = mutex_->lock(-1);
    if (rc == kobj::Rc::Ok) held_ = true;
    else result_ = systemError(rc, mutex_->sysError());
}

QRXResourceLock::~QRXResourceLock() {
    if (held_) mutex_->unlock();
    delete mutex_;  // closes
}

unsigned long QRXResourceLock::checkLocked() { return result_; }
