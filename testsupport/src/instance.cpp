// Instance environment for one test (see instance.h).
#include "testsupport/instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "testsupport/child.h"

namespace fs = std::filesystem;

namespace zibol::test {

namespace {

// The PostgreSQL cluster of this test program, handed from one instance to
// the next when the program runs many tests: a cluster's start and stop cost
// about a third of a second, more than most database tests. It lives in a
// folder of its own, which outlives the instances; one instance holds it at a
// time (a second one beside it gets a cluster of its own).
class ProgramCluster {
public:
    ~ProgramCluster() {
        spare_.reset();
        std::error_code ec;
        if (!folder_.empty() && owner_ == ::getpid()) fs::remove_all(folder_, ec);
    }
    // The spare cluster for instanceDir, or a new one; null on failure (said).
    std::unique_ptr<PgCluster> take(const std::string& base, const std::string& instanceDir) {
        if (spare_ && spare_->adopt(instanceDir)) return std::move(spare_);
        spare_.reset();
        if (folder_.empty() || owner_ != ::getpid()) {
            std::string tmpl = base + "/zibol-pg-XXXXXX";
            std::vector<char> buf(tmpl.begin(), tmpl.end());
            buf.push_back('\0');
            if (!mkdtemp(buf.data())) {
                ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
                return nullptr;
            }
            folder_ = buf.data();
            owner_ = ::getpid();
            ::chmod(folder_.c_str(), 0755);
        }
        std::error_code ec;
        fs::remove_all(folder_ + "/pg", ec);
        auto pg = std::make_unique<PgCluster>();
        if (std::string why = pg->start(folder_, instanceDir); !why.empty()) {
            ADD_FAILURE() << why;
            return nullptr;
        }
        return pg;
    }
    void giveBack(std::unique_ptr<PgCluster> pg) {
        pg->release();
        spare_ = std::move(pg);
    }
    bool held() const { return held_; }
    void hold(bool on) { held_ = on; }

private:
    std::string folder_;
    int owner_ = 0;
    bool held_ = false;
    std::unique_ptr<PgCluster> spare_;
};

ProgramCluster& programCluster() {
    static ProgramCluster cluster;
    return cluster;
}

}  // namespace

Instance::Instance(Environment form) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    std::string tmpl = base + "/zibol-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
        return;
    }
    root_ = buf.data();
    objDir_ = root_ + "/obj";
    logDir_ = root_ + "/log";
    dataDir_ = root_ + "/data";
    for (const auto& d : {objDir_, logDir_, dataDir_, root_ + "/rdx"}) fs::create_directories(d);
    fs::permissions(root_, fs::perms::all);  // reachable by the unprivileged test user
    fs::permissions(dataDir_, fs::perms::all);
    // The object and log folders must pass the instance's folder check (nobody
    // else may write them): the instance's group, which the test users are
    // in, writes them. The object folder is sticky as the set-up script makes
    // it, and the service account's (the test's own); others may pass through
    // it, so that the tests of an object's own access reach its file.
    ::chmod(logDir_.c_str(), 0755);
    ::chmod(objDir_.c_str(), 01755);
    if (group* g = getgrnam("zibolsys")) {
        if (::chown(logDir_.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) ::chmod(logDir_.c_str(), 02775);
        if (::chown(objDir_.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) ::chmod(objDir_.c_str(), 03775);
    }
    // An object folder that the instance has used (as every start of its daemon
    // leaves it): its namespace lock is there, so that each process of the
    // instance has its mailslot and alive semaphore from its start. A test of
    // a folder that no instance has used yet removes it.
    const std::string lock = objDir_ + "/.lock";
    if (int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); fd >= 0) {
        ::fchmod(fd, 0666);
        ::close(fd);
    }
    // Instances of the list form side by side in one test get prefixes of
    // their own: "t12345a_", "t12345b_", ...
    static int listed = 0;
    prefix_ = "t" + std::to_string(getpid()) +
              (form == Environment::List ? std::string(1, static_cast<char>('a' + listed++ % 26)) : "") + "_";
    settings_ = {{"QRX_OBJ_DIR", objDir_},
                 {"QRX_LOG_DIR", logDir_},
                 {"RDX_HOME", root_ + "/rdx"},
                 {"RDXINSTANCE", "TESTINST"},
                 {"QRXD_IPC_DIR", prefix_},
                 // The installation's storage key: no key is stored or read without one.
                 {"QRX_ZOV_STORAGE_KEY", "5A1B2C3D4E5F6071"}};
    if (form == Environment::Process)
        for (const auto& [name, value] : settings_) setenv(name.c_str(), value.c_str(), 1);
    adoptDescendants();
    if (usePostgres()) {
        std::string instanceDir = root_ + "/rdx/TESTINST";
        fs::create_directories(instanceDir);
        ::chmod(instanceDir.c_str(), 02777);  // as open as the rest of the test folder
        if (!programCluster().held()) {
            pg_ = programCluster().take(base, instanceDir);
            programCluster().hold(true);
            programPg_ = true;
        } else {
            pg_ = std::make_unique<PgCluster>();
            if (std::string why = pg_->start(root_, instanceDir); !why.empty()) ADD_FAILURE() << why;
        }
    }
}

Instance::~Instance() {
    // What the test started and did not end (a set-up that failed half way, a
    // program whose own children outlived it) ends with its instance, before
    // the instance's database server stops.
    killDescendants();
    if (programPg_) {
        if (pg_) programCluster().giveBack(std::move(pg_));
        programCluster().hold(false);
    }
    pg_.reset();
    if (root_.empty() || std::getenv("ZIBOL_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::vector<std::string> Instance::environment() const {
    std::vector<std::string> env;
    for (const auto& [name, value] : settings_) env.push_back(name + "=" + value);
    return env;
}

std::string Instance::setting(const std::string& name) const {
    for (const auto& [n, value] : settings_)
        if (n == name) return value;
    return "";
}

InstanceScope::InstanceScope(const Instance& inst) {
    for (const std::string& entry : inst.environment()) {
        const std::string name = entry.substr(0, entry.find('='));
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), entry.c_str() + name.size() + 1, 1);
    }
}

InstanceScope::~InstanceScope() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

int Instance::objectFileCount() const {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(objDir_, ec)) {
        std::string name = e.path().filename().string();
        if (name == ".lock" || name == "mailslot") continue;
        ++n;
    }
    return n;
}

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(every);
    }
}

std::string helperPath(const std::string& program) {
    // Helper programs are built beside the test programs.
    const char* bin = std::getenv("ZIBOL_TEST_BIN");
    if (bin && *bin) return std::string(bin) + "/" + program;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::path(".") : self.parent_path()).string() + "/" + program;
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace zibol::test
