// The control table image files: the input is a set of files, each a name
// index byte, a 16-bit little-endian length and the bytes. They are loaded into
// the control table segment, and every table is read back by record number,
// with the queue, purpose and group questions on what was loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "btdaemon.h"
#include "ctltabls/ctltabls.h"
#include "fuzzsupport.h"

namespace {

const char* const kNames[] = {"qrxcntrl", "products", "sysdata", "names",  "wstab",  "menu",  "route",
                              "zbase",    "smsgproc", "tmsgproc", "zlink", "slink", "tlink"};
constexpr size_t kFiles = sizeof kNames / sizeof kNames[0];

void readBack() {
    RCODES rc;
    std::vector<char> record(64 * 1024);
    for (uint16_t table = 1; table <= 6; ++table) {
        uint16_t count = 0;
        if (BTTableSize(table, &count, &rc) != 0) continue;
        for (uint16_t n = 1; n <= count + 1; ++n) BTAccess(table, record.data(), BT_KEY_RECNO, &n, &rc);
    }
    std::vector<char> names(9 * 4096);
    uint16_t count = 0;
    if (BTGetQueueCount(&count, &rc) == 0 && count <= 4096) BTGetQueueNames(&count, names.data(), &rc);
    if (BTGetPurposeCount(&count, &rc) == 0 && count <= 512) {
        std::vector<char> list(36 * (count + 1));
        BTGetPurposeList(list.data(), &count, &rc);
    }
    for (const char* purpose : {BT_PURPOSE_ZBASE, BT_PURPOSE_SLINK, BT_PURPOSE_ZLINK}) {
        uint16_t groups = 0;
        if (BTGetGroupQCount(purpose, 1, &groups, &rc) == 0 && groups <= 50)
            BTGetGroupList(purpose, 1, &groups, names.data(), &rc);
    }
    bstr_tidq list;
    BTGetTidQList("BANKDEFFAXXX", &list, &rc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mkdir((zibol::fuzz::scratchDir() + "/smi").c_str(), 0755);
    bttest::installSelfDaemon();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = zibol::fuzz::scratchDir() + "/smi/";
    for (const char* name : kNames) unlink((dir + name + ".smi").c_str());
    size_t at = 0;
    for (int n = 0; n < 16 && at + 3 <= size; ++n) {
        const size_t index = data[at] % kFiles;
        size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at) length = size - at;
        zibol::fuzz::writeFile(std::string("smi/") + kNames[index] + ".smi", data + at, length);
        at += length;
    }
    RCODES rc;
    if (BTLoadSMIFile(dir.c_str(), &rc) == 0) readBack();
    return 0;
}
