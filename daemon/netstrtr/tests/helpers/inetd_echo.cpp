// A program that the TCP dispatcher starts in the tests: it adopts the
// connection named by its first argument, reads one line and answers with
//   echo:<line>
//   handle:<first argument>
//   args:<further arguments, joined by "|">
//   socks:<inodes of the other sockets it holds, blank-separated>
//   uid:<real, effective and saved uid>
// and closes the connection.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "sockwrap/sockwrap.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    unsigned int handle = static_cast<unsigned int>(std::atoi(argv[1]));
    QRXSocket s;
    s.sockSetHandle(handle);
    std::string line;
    char c;
    while (s.sockReceive(&c, 1, 10) == 1 && c != '\n') line += c;

    std::string args;
    for (int i = 2; i < argc; ++i) args += (i > 2 ? "|" : "") + std::string(argv[i]);
    std::string socks;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == static_cast<int>(handle)) continue;
            char target[256];
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string t(target, static_cast<size_t>(n));
            if (t.rfind("socket:[", 0) == 0) socks += (socks.empty() ? "" : " ") + t.substr(8, t.size() - 9);
        }
        closedir(d);
    }
    uid_t r, e, saved;
    getresuid(&r, &e, &saved);
    std::string reply = "echo:" + line + "\nhandle:" + argv[1] + "\nargs:" + args + "\nsocks:" + socks +
                        "\nuid:" + std::to_string(r) + "," + std::to_string(e) + "," + std::to_string(saved) + "\n";
    s.sockSend(reply.data(), reply.size(), 10);
    s.sockClose();
    return 0;
}
