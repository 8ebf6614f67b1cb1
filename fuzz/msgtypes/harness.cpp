// The client message API's parser of the message-type text that UFM answers.
// The input is the answer as UFM hands it over, without a terminator; a
// parsed tree must hold only names of 1 to 8 characters, and it must write
// back to a prefix of the input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcalists.h"

namespace {

void checkName(const char (&name)[9]) {
    const size_t n = strnlen(name, sizeof name);
    if (n == 0 || n > 8) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    McaApplEntry* root = nullptr;
    const int32_t rc = mcaParseMessageTypes(reinterpret_cast<const char*>(data), size, &root);
    if (rc != MCA_RC_OK && rc != MCA_RC_FAILED) std::abort();
    if (rc != MCA_RC_OK && root) std::abort();
    std::string written;
    for (const McaApplEntry* a = root; a; a = a->next) {
        checkName(a->name);
        if (!a->categories) std::abort();
        written += std::string(a->name) + "(";
        for (const McaCategoryEntry* c = a->categories; c; c = c->next) {
            checkName(c->name);
            written += std::string(c->name) + "(";
            for (const McaTypeEntry* t = c->types; t; t = t->next) {
                checkName(t->name);
                written += t->name;
                if (t->next) written += " ";
            }
            written += ")";
        }
        written += ")";
    }
    if (written.size() > size) std::abort();
    mcaFreeTypeTree(root);
    return 0;
}
