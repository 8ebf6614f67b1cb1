// A private PostgreSQL cluster for one test: copied from a cluster made once
// per build tree (initdb), started on a socket in the test's own
// folder (no TCP listener), and stopped and removed at the end. The database
// settings of the instance (rdx.cfg) then name it, with the password in a
// file readable only by its owner and group.
#pragma once

#include <string>
#include <vector>

namespace zibol::test {

// Whether this test program runs its databases on PostgreSQL: the argument
// "--zibol-db=pg" (given by the "pg" registration of the database suites) or
// ZIBOL_TEST_DB=pg.
bool usePostgres();

class PgCluster {
public:
    PgCluster() = default;
    ~PgCluster();  // stops the server (in the process that started it)
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes and starts the cluster under folder/pg with the given server
    // settings appended (lines of postgresql.conf), and writes the settings of
    // the instance directory instanceDir. Empty on success, else the reason.
    std::string start(const std::string& folder, const std::string& instanceDir,
                      const std::string& serverSettings = {});
    // Stops the server at once (as a crash or an operator's immediate stop)
    // or starts it again. True when done.
    bool stop();
    bool restart();
    bool running() const { return running_; }
    // The cluster of this process's instance, or null (on SQLite).
    static PgCluster* current();

    const std::string& socketDir() const { return dir_; }
    const std::string& dataDir() const { return data_; }
    const std::string& passwordFile() const { return passwordFile_; }
    // The password of the cluster's user (for tests that look for it).
    std::string password() const;
    // Runs psql on alias's database with the sql; its output (rows as
    // "a|b|c" lines) into out. True when psql succeeded.
    bool psql(const std::string& alias, const std::string& sql, std::string* out) const;

    // The server's pid while it runs, else 0.
    int serverPid() const { return server_; }

    // For the next instance of a test program that runs many tests: the
    // server runs again (a test may have stopped it), every database the
    // last instance made is gone, and the settings of instanceDir name the
    // cluster, which is current(). False when the cluster cannot be used
    // again.
    bool adopt(const std::string& instanceDir);
    // The instance that used the cluster ended: no longer current().
    void release();

private:
    // The settings of instanceDir (rdx.cfg) that name this cluster.
    void writeSettings(const std::string& instanceDir) const;
    // Runs psql on the cluster as its user with args after the connection's;
    // its output into out. The exit status, or -1.
    int runPsql(const std::vector<std::string>& args, std::string* out) const;
    void watch();
    // Tells the watcher the server's pid (0: none runs).
    void tellWatcher();

    std::string dir_, data_, passwordFile_;
    bool running_ = false;
    int owner_ = 0;
    int watch_ = -1;  // the test's end of the watcher's pipe
    int server_ = 0;  // the server's pid while it runs
    int pidfd_ = -1;  // and a pidfd of it
};

}  // namespace zibol::test
