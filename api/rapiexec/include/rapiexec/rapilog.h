// The conversation log of a remote API server (over TCP/IP or APPC) and its
// first error: the log is created exclusively (mode 0600, no links followed)
// in the given or the instance's log directory, named with the time and the
// process id; at trace level 3 each step writes its entry and exit lines.
#pragma once

#include <cstdio>
#include <string>

struct RapiError {
    int rc = 0;
    int rs = 0;
    int errorClass = 0;  // 0 resource, 1 arguments, 2 protocol or logic, 3 communication
    int place = 0;
    char text[160] = "";
};

// What a server's conversation keeps of its log.
struct RapiLogged {
    explicit RapiLogged(const char* serverName) : name(serverName) {}
    RapiLogged(const RapiLogged&) = delete;
    RapiLogged& operator=(const RapiLogged&) = delete;
    ~RapiLogged();

    const char* name;  // the prefix of the log lines: "QRXTCI", "QRXTPI"
    int trace = 0;
    char logDirectory[81] = "";
    FILE* log = nullptr;
    std::string logPath;
    int depth = 0;  // of the steps, for their lines
    RapiError error;
};

// Writes to the log when there is one.
void RapiLogf(RapiLogged& c, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The local date and time as the log shows them.
std::string RapiNow();
// Records the error with its text "<name> ERROR: Function ..., rc=..., rs=..., line=...".
void RapiSetError(RapiLogged& c, int rc, int rs, int errorClass, int place, const char* function);
// Creates the log "<prefix>HHMMSS_<pid>.log" in c.logDirectory, or in the
// instance's log directory when that is not given or everybody may write it.
bool RapiOpenLog(RapiLogged& c, const char* prefix);
// One line per environment variable that may be logged: lead, then
// "Env var  <n> is NAME=value".
void RapiLogEnvironment(RapiLogged& c, const char* lead);
void RapiCloseLog(RapiLogged& c);

// Entry and exit lines of a step at trace level 3.
struct RapiStep {
    RapiLogged& c;
    const char* name;
    RapiStep(RapiLogged& context, const char* n);
    void done(int result);
    ~RapiStep() { --c.depth; }
};
