// The dispatcher's configuration "qrxinetd.cfg": one service per line (name, as
// "address:name" to listen on another address than loopback, four words that are
// read and ignored, the program, the rest of the line as its arguments), and the
// services file that gives each name its TCP port.
//
// The dispatcher starts whatever the configuration names, possibly as root, so a
// configuration that others than root or the dispatcher's own user could change
// is refused as if it could not be opened.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "inetd.h"

namespace {

std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The rest of line after its first n words, without the blanks before it.
std::string restAfterWords(const std::string& line, int n) {
    size_t i = 0;
    for (int k = 0; k < n; ++k) {
        i = line.find_first_not_of(" \t", i);
        if (i == std::string::npos) return "";
        i = line.find_first_of(" \t", i);
        if (i == std::string::npos) return "";
    }
    i = line.find_first_not_of(" \t", i);
    return i == std::string::npos ? "" : line.substr(i);
}

// 0 when the open file may be trusted, else the reason (errno).
int trusted(FILE* f) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return EACCES;
    if (st.st_uid != 0 && st.st_uid != geteuid()) return EACCES;
    return 0;
}

// The TCP port of a service name (or alias) in the services file; 0 when none.
uint16_t lookupPort(const std::string& servicesFile, const std::string& name) {
    std::ifstream in(servicesFile);
    for (std::string line; std::getline(in, line);) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> w = wordsOf(line);
        if (w.size() < 2) continue;
        size_t slash = w[1].find('/');
        if (slash == std::string::npos || w[1].substr(slash + 1) != "tcp") continue;
        bool match = w[0] == name;
        for (size_t k = 2; k < w.size() && !match; ++k) match = w[k] == name;
        if (!match) continue;
        long port = std::strtol(w[1].c_str(), nullptr, 10);
        if (port > 0 && port <= 65535) return static_cast<uint16_t>(port);
    }
    return 0;
}

}  // namespace

long ReadInetConfig(const std::string& path) {
    long rc = inetd.eventsRegistered ? 0 : inetd.events.elfInit("ZIBOL Inetd");
    if (rc != 0) {
        inetLog("%s Error initializing Event Log handling, RC = %ld\n", inetStamp().c_str(), rc);
        return inetd.exitCode = INETD_NO_EVENT_LOG;
    }
    inetd.eventsRegistered = true;
    if (inetd.consoleMode) {
        std::printf("\n%s Opening configuration file %s\n", inetStamp().c_str(), path.c_str());
        std::fflush(stdout);
    }

    long result = 0;
    FILE* f = std::fopen(path.c_str(), "re");
    int reason = f ? trusted(f) : errno;
    if (reason != 0) {
        if (f) {
            std::fclose(f);
            inetLog("%s Configuration file %s can be changed by others than its owner; it is "
                    "not used.\n",
                    inetStamp().c_str(), path.c_str());
        }
        inetEvent(QRX_EVT_ERROR, "QRXCCMID: Error, services list file %s can't be opened! RC = %d\n",
                  path.c_str(), reason);
        inetLog("%s Error, services list file %s can't be opened! RC = %d.\n", inetStamp().c_str(),
                path.c_str(), reason);
        result = inetd.exitCode = INETD_CFG_NOT_OPENED;
    } else {
        char* raw = nullptr;
        size_t cap = 0;
        ssize_t n;
        int lineNo = 0;
        while ((n = getline(&raw, &cap, f)) >= 0) {
            ++lineNo;
            std::string line(raw, static_cast<size_t>(n));
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            std::vector<std::string> w = wordsOf(line);
            if (w.empty() || w[0][0] == '#') continue;
            if (w.size() < 6 || line.size() > INETD_MAX_LINE) {
                int words = static_cast<int>(w.size());
                inetEvent(QRX_EVT_ERROR,
                          "QRXCCMID: Error scanning line %d in config file, ZIBOL Inet Daemon will "
                          "be aborted! RC = %d\n",
                          lineNo, words);
                inetLog("%s QRXCCMID: Error scanning line %d in config file, ZIBOL Inet Daemon "
                        "will be aborted! RC = %d\n",
                        inetStamp().c_str(), lineNo, words);
                result = inetd.exitCode = INETD_LINE_NOT_READABLE;
                break;
            }
            if (inetd.services.size() == INETD_MAX_SERVICES) {
                inetEvent(QRX_EVT_ERROR, "QRXCCMID: Error too many services (> %d) defined!\n",
                          static_cast<int>(INETD_MAX_SERVICES));
                inetLog("%s QRXCCMID: Error too many services (> %d) defined!\n",
                        inetStamp().c_str(), static_cast<int>(INETD_MAX_SERVICES));
                result = inetd.exitCode = INETD_TOO_MANY_SERVICES;
                break;
            }
            InetService s;
            s.name = w[0];
            if (size_t colon = s.name.rfind(':'); colon != std::string::npos) {
                const std::string address = s.name.substr(0, colon);
                s.name.erase(0, colon + 1);
                in_addr a{};
                if (address == "*") {
                    s.listenAddress = htonl(INADDR_ANY);
                } else if (inet_pton(AF_INET, address.c_str(), &a) == 1) {
                    s.listenAddress = a.s_addr;
                } else {
                    inetEvent(QRX_EVT_ERROR, "QRXCCMID: Error scanning line %d in config file: address %s is "
                              "not valid.\n", lineNo, address.c_str());
                    inetLog("%s QRXCCMID: Error scanning line %d in config file: address %s is not valid.\n",
                            inetStamp().c_str(), lineNo, address.c_str());
                    result = inetd.exitCode = INETD_LINE_NOT_READABLE;
                    break;
                }
            }
            s.user = w[4];
            s.program = w[5];
            s.arguments = restAfterWords(line, 6);
            inetd.services.push_back(s);
        }
        std::free(raw);
        std::fclose(f);
    }

    if (result == 0) {
        // The socket library of this platform needs no start-up.
        std::string servicesFile = inetEtcDirectory() + "/services";
        for (InetService& s : inetd.services) {
            s.port = lookupPort(servicesFile, s.name);
            if (s.port == 0) {
                inetEvent(QRX_EVT_ERROR, "QRXCCMID: Service %s not found in SERVICES file. RC = %d\n",
                          s.name.c_str(), ENOENT);
                inetLog("%s QRXCCMID: Service %s not found in SERVICES file. RC = %d\n",
                        inetStamp().c_str(), s.name.c_str(), ENOENT);
                result = inetd.exitCode = INETD_UNKNOWN_SERVICE;
                continue;
            }
            inetLog("%s Service %s %d %s %s\n", inetStamp().c_str(), s.name.c_str(), s.port,
                    s.program.c_str(), s.arguments.c_str());
        }
    }
    if (result != 0)
        inetLog("%s Error reading configuration file. See Event Log for details\n",
                inetStamp().c_str());
    return result;
}
