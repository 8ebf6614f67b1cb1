// A second process on the key records for the tests: reads lines "TAG COMMAND
// [OWN COR]" from standard input and answers "TAG=RESULT/VSQLERR" per line.
// Commands: open, read, put, getupd, upd, quit; put and upd first raise the
// record's own counter by one.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "authkydb/authkydb.h"
#include "usetabls/bkeys.h"
#include "usetabls/usetabls.h"

int main() {
    auth_sxxx record{};
    std::string line;
    bool tablesConnected = false;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string tag, command, own, cor;
        in >> tag >> command >> own >> cor;
        if (!own.empty()) {
            std::memset(&record, 0, sizeof record);
            std::memcpy(record.own_dest, own.data(), own.size() < 8 ? own.size() : 8);
            std::memcpy(record.cor_dest, cor.data(), cor.size() < 8 ? cor.size() : 8);
        }
        long rc = -1;
        if (command == "open") {
            rc = dbm_open(1, 'S', 1);
        } else if (command == "read") {
            rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 1, DBM_EQUAL);
        } else if (command == "put") {
            ++record.own_counter;
            rc = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 1, 1);
        } else if (command == "getupd") {
            if (!tablesConnected) tablesConnected = init_use_sql() == 0;
            rc = get_upd_autk(&record);
        } else if (command == "upd") {
            ++record.own_counter;
            rc = upd_autk(&record);
        } else if (command == "quit") {
            break;
        }
        std::printf("%s=%ld/%d\n", tag.c_str(), rc, vsqlerr);
        std::fflush(stdout);
    }
    if (tablesConnected) term_use_sql();
    dbm_close(1);
    return 0;
}
