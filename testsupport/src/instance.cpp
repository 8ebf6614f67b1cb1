// Instance environment for one test (see instance.h).
#include "testsupport/instance.h"

#include <dirent.h>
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

// The cluster that the instances of a test program share when it runs its
// tests in one process (ZIBOL_TEST_SHARED_CLUSTER set, as CTest sets it for
// such programs): started by the first instance in a folder of its own, it
// serves each later one with its databases dropped, and stops at the end of
// the program.
class SharedCluster {
public:
    static bool wanted() {
        const char* v = std::getenv("ZIBOL_TEST_SHARED_CLUSTER");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }
    // The cluster with the instance directory's settings naming it, or null
    // with the reason.
    static PgCluster* serve(const std::string& instanceDir, std::string* why) {
        static SharedCluster shared;
        return shared.attach(instanceDir, why);
    }
    ~SharedCluster() {
        cluster_.reset();
        std::error_code ec;
        if (!folder_.empty() && !std::getenv("ZIBOL_KEEP_TEST_DIRS")) fs::remove_all(folder_, ec);
    }

private:
    PgCluster* attach(const std::string& instanceDir, std::string* why) {
        if (!cluster_) {
            const char* tmp = std::getenv("TMPDIR");
            std::string tmpl = std::string((tmp && *tmp) ? tmp : "/tmp") + "/zibol-pgshared-XXXXXX";
            std::vector<char> buf(tmpl.begin(), tmpl.end());
            buf.push_back('\0');
            if (!mkdtemp(buf.data())) {
                *why = std::string("mkdtemp failed: ") + std::strerror(errno);
                return nullptr;
            }
            folder_ = buf.data();
            fs::permissions(folder_, fs::perms::all);
            cluster_ = std::make_unique<PgCluster>();
            // Its own settings go to a directory of its folder; each instance
            // gets a copy.
            if (std::string reason = cluster_->start(folder_, folder_ + "/rdx"); !reason.empty()) {
                *why = reason;
                cluster_.reset();
                return nullptr;
            }
        } else {
            // A test may have stopped the server; the last one's databases go.
            if (!cluster_->running() && !cluster_->restart()) {
                *why = "the shared cluster did not start again (see " + cluster_->dataDir() + "/server.log)";
                return nullptr;
            }
            if (!cluster_->dropDatabases()) {
                *why = "the databases of the shared cluster could not be dropped (see " + cluster_->socketDir() +
                       "/tool.log)";
                return nullptr;
            }
        }
        if (!cluster_->attach(instanceDir)) {
            *why = "cannot write the settings of " + instanceDir;
            return nullptr;
        }
        return cluster_.get();
    }

    std::string folder_;
    std::unique_ptr<PgCluster> cluster_;
};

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
    // in, writes them.
    ::chmod(logDir_.c_str(), 0755);
    if (group* g = getgrnam("zibolsys"))
        for (const std::string& d : {objDir_, logDir_})
            if (::chown(d.c_str(), static_cast<uid_t>(-1), g->gr_gid) == 0) ::chmod(d.c_str(), 02775);
    // Instances of the list form side by side in one test get prefixes of
    // their own: "t12345a_", "t12345b_", ...
    static int listed = 0;
    prefix_ = "t" + std::to_string(getpid()) +
              (form == Environment::List ? std::string(1, static_cast<char>('a' + listed++ % 26)) : "") + "_";
    settings_ = {{"QRX_OBJ_DIR", objDir_},
                 {"QRX_LOG_DIR", logDir_},
                 {"RDX_HOME", root_ + "/rdx"},
                 {"RDXINSTANCE", "TESTINST"},
                 {"QRXD_IPC_DIR", prefix_}};
    if (form == Environment::Process)
        for (const auto& [name, value] : settings_) setenv(name.c_str(), value.c_str(), 1);
    adoptDescendants();
    if (usePostgres()) {
        std::string instanceDir = root_ + "/rdx/TESTINST";
        fs::create_directories(instanceDir);
        ::chmod(instanceDir.c_str(), 02777);  // as open as the rest of the test folder
        if (SharedCluster::wanted()) {
            std::string why;
            sharedPg_ = SharedCluster::serve(instanceDir, &why);
            if (!sharedPg_) ADD_FAILURE() << why;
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

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
