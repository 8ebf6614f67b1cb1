// The partner processes of the attachment; see bzvpartner.h.
#include "qvattach/bzvpartner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "basetool/wipe.h"
#include "kobj/kobj.h"
#include "qvattach/bzvlinkset.h"
#include "qvattach/bzvtransaction.h"

namespace {

constexpr const char* kObject = "BzvAttachment";

kobj::Event* eventOf(void* e) { return static_cast<kobj::Event*>(static_cast<kobj::Waitable*>(e)); }

// A value with a blank is quoted, so that the child's split keeps it whole.
std::string word(const std::string& w) {
    return w.find_first_of(" \t\"") == std::string::npos && !w.empty() ? w : "\"" + w + "\"";
}

}  // namespace

std::string BzvChildArguments(const std::string& profile, int termFd, unsigned long parentPid, int responseFd,
                              const std::string& user, bool sGiven, const std::string& s, const std::string& d,
                              bool iGiven, int passwordFd) {
    char line[2048];
    std::snprintf(line, sizeof line, "-F %s -Type %u -TermHandle %lu -PID %lu -VResponse %lu -U %s%s%s -D %s %s -P %s",
                  word(profile).c_str(), 2u, static_cast<unsigned long>(termFd), parentPid,
                  static_cast<unsigned long>(responseFd), word(user).c_str(), sGiven ? " -S " : "",
                  sGiven ? word(s).c_str() : "", word(d).c_str(), iGiven ? "-I" : "",
                  std::to_string(passwordFd).c_str());
    return line;
}

std::string BzvRebuildServiceCommandLine(const std::string& imagePath, const std::string& serviceName) {
    std::vector<std::string> words;
    if (!BZVOS::SplitCommandLine({}, imagePath.c_str(), 0, &words) || words.empty()) return imagePath;
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string w = words[i];
        const std::string bare = w[0] == '-' || w[0] == '/' ? w.substr(1) : w;
        out += word(w) + " ";
        if (i > 0 && (bare == "B" || bare == "b")) {
            if (w[0] != '-' && w[0] != '/') out.insert(out.size() - w.size() - 1, "-");
            const bool nextIsValue = i + 1 < words.size() && words[i + 1][0] != '-' && words[i + 1][0] != '/';
            if (!nextIsValue) out += word(serviceName) + " ";
        }
    }
    return out;
}

std::string BzvReadInheritedPassword(int fd) {
    std::string password;
    if (fd <= 2) return password;
    char buf[64];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) password.append(buf, static_cast<size_t>(n));
    wipeSecret(buf, sizeof buf);
    ::close(fd);
    return password;
}

int BzvPartnerControl::startPartner(const std::string& program, const std::string& serviceImage,
                                    const std::string& serviceName, const std::string& profile, const std::string& user,
                                    const std::string& password, bool sGiven, const std::string& s, const std::string& d,
                                    bool iGiven, unsigned long parentPid) {
    if (processType == 2) {
        if (partner.open(parentPid) != 1) {
            logger->log(BZV_LOG_ERROR, kObject, "startPartner", __LINE__, 4200, {std::to_string(partner.lastError())});
            return 1;
        }
        if (pipe2(watchStop_, O_CLOEXEC) == 0) {
            try {
                watch_ = std::thread([this] { watchParent(); });
            } catch (const std::system_error&) {
                // Without the watch the run loop still sees the parent gone at its next look.
            }
        }
        return 0;
    }
    if (!awaitEndedRunsChild()) return 1;
    // The program and the words before the child's own options.
    std::string executable = program, prefixWords;
    if (!BZVOS::RunningAsService() && serviceImage.empty()) {
        prefixWords.clear();
    } else {
        if (serviceImage.empty()) {
            logger->log(BZV_LOG_ERROR, kObject, "startPartner", __LINE__, 4260, {program});
            return 1;
        }
        logger->log(BZV_LOG_INFO, kObject, "startPartner", __LINE__, 4262, {serviceName});
        const std::string rebuilt = BzvRebuildServiceCommandLine(serviceImage, serviceName);
        logger->log(BZV_LOG_INFO, kObject, "startPartner", __LINE__, 4263, {program, rebuilt});
        std::vector<std::string> words;
        BZVOS::SplitCommandLine({}, rebuilt.c_str(), 0, &words);
        if (!words.empty()) executable = words[0];
        for (size_t i = 1; i < words.size(); ++i) prefixWords += word(words[i]) + " ";
    }
    logger->log(BZV_LOG_INFO, kObject, "startPartner", __LINE__, 4212);
    int32_t error = 0;
    responseEvent = BZVOS::CreateEvent(1 | 2, nullptr, &error);
    if (!responseEvent) {
        logger->log(BZV_LOG_ERROR, kObject, "startPartner", __LINE__, 4215, {std::to_string(error)});
        return 1;
    }
    logger->log(BZV_LOG_INFO, kObject, "startPartner", __LINE__, 4216);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        logger->log(BZV_LOG_ERROR, kObject, "startPartner", __LINE__, 4217, {std::to_string(errno), program});
        return 1;
    }
    const int termFd = BZVOS::EventDescriptor(termEvent), responseFd = BZVOS::EventDescriptor(responseEvent);
    const std::string args =
        prefixWords + BzvChildArguments(profile, termFd, parentPid, responseFd, user, sGiven, s, d, iGiven, pipeFds[0]);
    commandLine = word(executable) + " " + args;
    const int rc = partner.start(executable.c_str(), args.c_str(), {termFd, responseFd, pipeFds[0]});
    close(pipeFds[0]);
    if (rc != 0) {
        close(pipeFds[1]);
        logger->log(BZV_LOG_ERROR, kObject, "startPartner", __LINE__, 4217,
                    {std::to_string(partner.lastError()), commandLine});
        return 1;
    }
    // The password goes through the pipe, never on the command line; a pipe
    // holds far more than a password, so the write does not wait for the child.
    size_t done = 0;
    while (done < password.size()) {
        const ssize_t n = ::write(pipeFds[1], password.data() + done, password.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(pipeFds[1]);
    logger->log(BZV_LOG_INFO, kObject, "startPartner", __LINE__, 4218, {commandLine});
    return 0;
}

int BzvPartnerControl::linksOk() {
    if (workerRuns && !workerRuns->load()) {
        logger->log(BZV_LOG_WARNING, kObject, "linksOk", __LINE__, 4243);
        return 20;
    }
    if (processType == 2) {
        if (!partner.alive()) {
            logger->log(BZV_LOG_WARNING, kObject, "linksOk", __LINE__, 4342);
            return 20;
        }
        return 0;
    }
    logger->log(BZV_LOG_TRACE, kObject, "linksOk", __LINE__, 4208);
    if (!partner.alive()) {
        // An end reason: it reaches the terminal as well as the log.
        logger->log(BZV_LOG_WARNING | BZV_LOG_ALWAYS, kObject, "linksOk", __LINE__, 4261,
                    {std::to_string(partner.pid()), partner.howEnded()});
        return 20;
    }
    return 0;
}

// The child of a parent that was killed goes on until it sees its parent gone,
// which takes it moments, and then ends its worker after the transfer under
// way; it holds the run guard until it has let go of its names. A parent
// starts its own child only after that, so that two children never move
// messages side by side and the new one finds the names free.
bool BzvPartnerControl::awaitEndedRunsChild() {
    kobj::Mutex guard;
    if (zblName.empty() || guard.open(BzvRunGuardName(zblName).c_str()) != kobj::Rc::Ok) return true;  // none lives
    logger->log(BZV_LOG_WARNING, kObject, "startPartner", __LINE__, 4264, {zblName});
    const long waitMs = workerEndWaitMs + childEndWaitMs;
    if (guard.lock(waitMs) != kobj::Rc::Ok) {
        logger->log(BZV_LOG_ERROR, kObject, "startPartner", __LINE__, 4265, {zblName, std::to_string(waitMs)});
        return false;
    }
    guard.unlock();
    return true;
}

BzvPartnerControl::~BzvPartnerControl() {
    stopWatch();
    for (int& fd : watchStop_)
        if (fd >= 0) close(fd);
}

void BzvPartnerControl::watchParent() {
    pollfd p[2] = {{partner.descriptor(), POLLIN, 0}, {watchStop_[0], POLLIN, 0}};
    while (poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    if (p[0].revents == 0) return;  // stopped while the parent lives
    orphaned_ = true;
    if (logAlone) logAlone();
    logger->log(BZV_LOG_WARNING, kObject, "watchParent", __LINE__, 4342);
    BzvTestHoldAt("parent-gone");
    eventOf(termEvent)->signal();
    if (wakeWorker) wakeWorker();
}

void BzvPartnerControl::stopWatch() {
    if (!watch_.joinable()) return;
    const ssize_t ignored = ::write(watchStop_[1], "s", 1);
    (void)ignored;
    watch_.join();
}

void BzvPartnerControl::end() {
    if (termEvent && !eventOf(termEvent)->isSignaled()) {
        logger->log(BZV_LOG_INFO, kObject, "end", __LINE__, 4203);
        eventOf(termEvent)->signal();
    }
    if (workerRuns && workerRuns->load() && workerState) {
        logger->log(BZV_LOG_INFO, kObject, "end", __LINE__, 4250);
        if (workerState->wait(workerEndWaitMs) == 1)
            logger->log(BZV_LOG_WARNING, kObject, "end", __LINE__, 4251, {std::to_string(workerEndWaitMs)});
        else logger->log(BZV_LOG_INFO, kObject, "end", __LINE__, 4252);
    }
    if (processType == 1 && partner.alive() && responseEvent) {
        logger->log(BZV_LOG_INFO, kObject, "end", __LINE__, 4205);
        if (eventOf(responseEvent)->wait(childEndWaitMs) != kobj::Rc::Ok) {
            logger->log(BZV_LOG_WARNING, kObject, "end", __LINE__, 4206, {std::to_string(childEndWaitMs)});
            partner.terminate();
        } else {
            logger->log(BZV_LOG_INFO, kObject, "end", __LINE__, 4207);
        }
    }
    stopWatch();
    if (orphaned_ && clearWake) clearWake();
    if (processType == 2 && responseEvent) eventOf(responseEvent)->signal();
}
