// An alarm program for the tests: appends one line with its process id and
// its arguments (each in brackets) to the file named by ALARM_PROBE_LOG, stays
// ALARM_PROBE_MS milliseconds, then appends "<pid> end".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void append(const std::string& line) {
    const char* path = std::getenv("ALARM_PROBE_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pid = std::to_string(getpid());
    std::string line = pid + " start";
    for (int i = 1; i < argc; ++i) line += std::string(" [") + argv[i] + "]";
    const char* ppid = std::getenv("QRX_PPID");
    line += std::string(" ppid=") + (ppid ? ppid : "");
    append(line);
    if (const char* ms = std::getenv("ALARM_PROBE_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    append(pid + " end");
    return 3;
}
