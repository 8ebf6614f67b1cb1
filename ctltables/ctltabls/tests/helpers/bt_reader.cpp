// bt_reader: a reader process of the control tables for the tests. It reads one
// command per line on standard input and answers one line per command:
//   alias NAME    BTSetTableAiasName          -> "alias rc=R"
//   access        BTAccess of SYSDATA         -> "access rc=R code=C"
//   levels        BTGetLogLevelPointers       -> "levels rc=R code=C"
//   get           the four level words        -> "get L R Q P"
//   set L R Q P   writes them in place        -> "set ok"
//   quit
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "../btdaemon.h"
#include "ctltabls/ctltabls.h"

int main() {
    bttest::installSelfDaemon();
    BTU16 *level = nullptr, *routing = nullptr, *queue = nullptr, *period = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        RCODES rc{};
        if (cmd == "alias") {
            std::string name;
            in >> name;
            std::printf("alias rc=%u\n", BTSetTableAiasName(name.c_str()));
        } else if (cmd == "access") {
            static BTSysData sys;
            unsigned r = BTAccess(TID_SYSDATA, &sys, 0, nullptr, &rc);
            std::printf("access rc=%u code=%d\n", r, rc.code);
        } else if (cmd == "levels") {
            unsigned r = BTGetLogLevelPointers(&level, &routing, &queue, &period, &rc);
            std::printf("levels rc=%u code=%d\n", r, rc.code);
        } else if (cmd == "get" && level) {
            std::printf("get %u %u %u %u\n", unsigned(*level), unsigned(*routing), unsigned(*queue),
                        unsigned(*period));
        } else if (cmd == "set" && level) {
            unsigned l, r, q, p;
            in >> l >> r >> q >> p;
            *level = static_cast<uint16_t>(l);
            *routing = static_cast<uint16_t>(r);
            *queue = static_cast<uint16_t>(q);
            *period = static_cast<uint16_t>(p);
            std::printf("set ok\n");
        } else if (cmd == "quit") {
            break;
        } else {
            std::printf("unknown %s\n", cmd.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
