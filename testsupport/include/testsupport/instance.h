// A private instance environment for one test: its own object namespace, log,
// data and database directories under a fresh temporary folder, and its own
// name prefix, so that tests run in parallel without meeting each other.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/pgcluster.h"

namespace zibol::test {

class Instance {
public:
    // Where the instance's settings live. Process: in the environment of this
    // process, which every child inherits (one instance per test). List: only
    // in environment(), which the instance's RunningInstance hands to its
    // daemon and the programs it runs, so that two instances of one test run
    // side by side; the test's own calls take them for a while with
    // InstanceScope.
    enum class Environment { Process, List };

    // Makes the folders and sets QRX_OBJ_DIR, QRX_LOG_DIR, RDX_HOME, RDXINSTANCE
    // and QRXD_IPC_DIR (in the environment of this process, or in the list).
    // When the test program runs on PostgreSQL (usePostgres()), the instance's
    // databases live on a private cluster: the test program's own, which the
    // instance before this one handed on without its databases, or, beside
    // another instance, one of its own. This
    // process becomes the subreaper of what it starts (adoptDescendants()).
    explicit Instance(Environment form = Environment::Process);
    // Kills every process below this one that still runs (killDescendants(),
    // those of another instance of the test too: stop both first), stops the
    // cluster and removes the folder tree.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const std::string& root() const { return root_; }
    const std::string& objDir() const { return objDir_; }
    const std::string& logDir() const { return logDir_; }
    const std::string& dataDir() const { return dataDir_; }
    // A prefix unique to this test, for object names ("t12345_"...).
    const std::string& prefix() const { return prefix_; }
    std::string name(const std::string& base) const { return prefix_ + base; }

    // Number of entries in the object namespace directory, not counting its own
    // lock file and the mailslot directory.
    int objectFileCount() const;

    // The instance's PostgreSQL cluster, or null on SQLite.
    PgCluster* pg() const { return pg_.get(); }

    // The instance's settings as "NAME=value" entries (both forms).
    std::vector<std::string> environment() const;
    // The value of one of them ("" when it is not one of the instance's).
    std::string setting(const std::string& name) const;
    // Its IPC directory (QRXD_IPC_DIR).
    std::string ipcDir() const { return setting("QRXD_IPC_DIR"); }

private:
    std::string root_, objDir_, logDir_, dataDir_, prefix_;
    std::vector<std::pair<std::string, std::string>> settings_;
    std::unique_ptr<PgCluster> pg_;
    bool programPg_ = false;  // pg_ is the test program's cluster (handed on at the end)
};

// The settings of an instance in this process's environment while it lives
// (for the test's own database and object calls on one instance of two); the
// values they replace come back at its end.
class InstanceScope {
public:
    explicit InstanceScope(const Instance& inst);
    ~InstanceScope();
    InstanceScope(const InstanceScope&) = delete;
    InstanceScope& operator=(const InstanceScope&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Fixture form for TEST_F.
class InstanceTest : public ::testing::Test {
protected:
    Instance inst;
};

// Polls cond every millisecond-ish (or every `every`) until it holds or the
// time-out passes.
bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every = std::chrono::milliseconds(1));

// Path of a test helper program: in ZIBOL_TEST_BIN when set, else beside the
// running test program (both are built into build/tests).
std::string helperPath(const std::string& program);

// Milliseconds since an arbitrary start, monotonic.
long long nowMs();

}  // namespace zibol::test
