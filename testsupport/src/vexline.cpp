/*
 * Gives a test its own queue manager: construction writes the configuration into a new directory
 * under /tmp and starts the manager, destruction kills it and removes the directory. Commands go
 * through child programs, while the process id and liveness are read from files in that directory.
 * Both stop and kill finish by polling the lock that running probes.
 */
#include "testsupport/vexline.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/loopback.h"

namespace zibol::test {

namespace {
std::string program(const std::string& name) {
    const char* qrx = std::getenv("QRX_PATH");
    return std::string(qrx ? qrx : ".") + "/bin/" + name;
}
}  // namespace

QueueManager::QueueManager(const std::string& name, const std::vector<std::string>& defs, long stopGraceMs)
    : name_(name) {
    char tmpl[] = "/tmp/zibolqv.XXXXXX";
    home_ = mkdtemp(tmpl);
    port_ = freePort();
    // Both variables are process-wide and overwritten, so the QueueManager constructed last
    // decides them.
    setenv("QVHOME", home_.c_str(), 1);
    setenv("QVCLNTAB", (home_ + "/qvclient.tab").c_str(), 1);
    std::filesystem::create_directories(home_ + "/" + name_);
    std::ofstream(home_ + "/" + name_ + "/qm.ini") << "port=" << port_ << "\nstopgrace=" << stopGraceMs << "\n";
    std::ofstream(home_ + "/qvclient.tab") << name_ << " 127.0.0.1 " << port_ << " default\n";
    // A failed start leaves the object constructed but without its definitions.
    if (!start()) return;
    for (const auto& d : defs) admin(d);
}

QueueManager::~QueueManager() {
    if (running()) kill();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

bool QueueManager::start() {
    Child c(program("strqvm"), {name_});
    int status = -1;
    return c.wait(std::chrono::seconds(30), &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string QueueManager::admin(const std::string& args, int* status) {
    std::vector<std::string> argv{name_};
    // Words split at whitespace only; quotes do not group, so 'a b' becomes two arguments.
    std::istringstream in(args);
    for (std::string w; in >> w;) argv.push_back(w);
    Child c(program("qvadmin"), argv);
    int st = -1;
    c.wait(std::chrono::seconds(30), &st);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return c.output();
}

pid_t QueueManager::pid() const {
    std::ifstream in(home_ + "/" + name_ + "/qm.pid");
    // A missing file leaves -1 and non-numeric text gives 0; kill must skip both, as they would
    // signal more than one process.
    pid_t p = -1;
    in >> p;
    return p;
}

bool QueueManager::running() const {
    // The manager holds its lock file while it runs; the kernel lets go when it ends.
    const int fd = ::open((home_ + "/" + name_ + "/qm.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    // If the probe gets the lock, closing the descriptor releases it again.
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool QueueManager::waitEnded(int ms) {
    return waitUntil([&] { return !running(); }, std::chrono::milliseconds(ms));
}

bool QueueManager::stop() {
    admin("stop");
    return waitEnded(30000);
}

bool QueueManager::kill() {
    const pid_t p = pid();
    if (p > 0) ::kill(p, SIGKILL);
    return waitEnded(30000);
}

}  // namespace zibol::test
