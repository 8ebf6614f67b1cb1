// A program that the main menu's tests let the menu start, under several names
// (links in the test's program directory). Each start appends one line to the
// file named by MENU_CHILD_LOG: "start name=N args=A|B|... GXTCLNTPID=..
// KVF_PATH32=.. QRX_PPID=..". What it does next depends on its name: a name
// with "sign" signs on to the daemon (which tells the menu) and ends five
// seconds later; a name with "linger" ends after 12 seconds without signing
// on; any other name ends at once. Every end sends the starter signal 20.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"

int main(int argc, char** argv) {
    std::string name = argv[0];
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    std::string line = "start name=" + name + " args=";
    for (int i = 1; i < argc; ++i) line += std::string(i > 1 ? "|" : "") + argv[i];
    for (const char* var : {"GXTCLNTPID", "KVF_PATH32", "QRX_PPID"}) {
        const char* v = getenv(var);
        line += std::string(" ") + var + "=" + (v ? v : "<unset>");
    }
    if (const char* log = getenv("MENU_CHILD_LOG")) {
        if (FILE* f = fopen(log, "a")) {
            fprintf(f, "%s\n", line.c_str());
            fclose(f);
        }
    }
    if (name.find("sign") != std::string::npos) {
        if (QRXDOpen() != 0 || QRXDSignon("menuchild") != 0) return 3;
        sleep(5);
        QRXDSignoff();
    } else if (name.find("linger") != std::string::npos) {
        sleep(12);
    }
    return 0;
}
