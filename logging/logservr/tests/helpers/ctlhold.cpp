// Test helper: holds the control table segment of a test instance, loaded
// from the sample image files of $QRX_PATH/samples/smi, with the log level
// and the log period of its system data record set as asked.
// Usage: ctlhold LOGLEVEL LOGPERIOD     Prints "ready", then waits to be ended.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (QRXDOpen() != 0) {
        printf("no daemon %d\n", qrxdapi_reason);
        return 1;
    }
    const char* root = getenv("QRX_PATH");
    std::string prefix = std::string(root != nullptr ? root : ".") + "/samples/smi/";
    RCODES rc{};
    if (BTLoadSMIFile(prefix.c_str(), &rc) != 0) {
        printf("load failed %d %d\n", rc.code, rc.detail1);
        return 1;
    }
    BTU16* level = nullptr;
    BTU16* period = nullptr;
    void* directory = nullptr;
    if (BTGetLogLevelPointers(&level, nullptr, nullptr, &period, &rc) != 0 ||
        BTGetTablePtr(TID_DIRECTORY, &directory, &rc) != 0) {
        printf("no segment %d\n", rc.code);
        return 1;
    }
    *level = static_cast<uint16_t>(atoi(argv[1]));
    *period = static_cast<uint16_t>(atoi(argv[2]));
    // The stamp of a completed load, by which readers accept the segment.
    memcpy(static_cast<char*>(directory) - BT_OFF_DIRECTORY - BT_TOC_OFFSET, BT_LOAD_STAMP "12:00:00", 14);
    printf("ready\n");
    fflush(stdout);
    while (true) pause();
}
