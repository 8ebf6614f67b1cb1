// The customization file reader: the input is the main file, which may include
// itself or a second file the harness writes from its tail; every item is read,
// every group walked to any depth on copies, counted, and the values checked.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "cidread/cidread.h"
#include "fuzzsupport.h"

namespace {

void walk(const char* body, int depth) {
    const char* cursor = body;
    const char *keyword, *value;
    int kind;
    while (CID_Get_Next_Kwd_In_Group(&cursor, &keyword, &value, &kind) == CID_OK) {
        if (kind != CID_KIND_GROUP) {
            char target[9];
            char text[64];
            CheckQuotedValue(value, target, sizeof target, "uuuuuuuu", keyword, "Routing");
            strncpy(text, value, sizeof text - 1);
            text[sizeof text - 1] = '\0';
            zibol::fuzz::use(static_cast<size_t>(CheckTemplate("XnHa9", text)) + strlen(keyword));
            continue;
        }
        char* copy = CID_Copy_Group(value);
        if (!copy) std::abort();
        walk(copy, depth + 1);
        free(copy);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (chdir(zibol::fuzz::scratchDir().c_str()) != 0) return 0;
    setenv("LOG_FILE", (zibol::fuzz::scratchDir() + "/cidread.log").c_str(), 1);
    // Reports and value messages are not what is checked here.
    if (!freopen("/dev/null", "w", stderr)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last quarter of the input is also the file "part.ROU" that the main file may include.
    std::string input(reinterpret_cast<const char*>(data), size);
    zibol::fuzz::writeFile("fuzz.ROU", data, size);
    std::string tail = input.substr(size - size / 4);
    zibol::fuzz::writeFile("part.ROU", reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    truncate((zibol::fuzz::scratchDir() + "/cidread.log").c_str(), 0);
    if (CID_Open("fuzz.ROU") != CID_OK) std::abort();
    const char *keyword, *value;
    int kind, rc;
    CID_GROUP_NODE* first = nullptr;
    CID_GROUP_NODE** last = &first;
    while ((rc = CID_Get_Next_Kwd(&keyword, &value, &kind)) == CID_OK) {
        if (kind != CID_KIND_GROUP) {
            zibol::fuzz::use(strlen(keyword) + strlen(value));
            continue;
        }
        CID_GROUP_NODE* node = NewGroupNode(keyword, value);
        if (!node) std::abort();
        *last = node;
        last = &node->next;
    }
    if (rc != CID_END && rc != CID_ERROR) std::abort();
    CID_Close();
    for (CID_GROUP_NODE* node = first; node; node = node->next) walk(node->body, 0);
    if (first && CountGroups(first) < 0) std::abort();
    FreeGroupNodes(first);
    return 0;
}
