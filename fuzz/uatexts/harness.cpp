// The user administration's readers of texts from the control database: the
// first byte selects the message-type text (read into an application list of
// one application with two categories, then written back per category) or a
// right's purpose text (its pairs of component and group numbers), and the
// byte 2 the printout of a message-type text into a small report buffer.
// Outputs must end inside their room and the list must stay whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "useradm/details.h"
#include "useradm/report.h"

namespace {

MTLIST* type(const char* name, MTLIST* next) {
    auto* t = static_cast<MTLIST*>(std::calloc(1, sizeof(MTLIST)));
    std::strcpy(t->name, name);
    t->next = next;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string& scratch = zibol::fuzz::scratchDir();
    zibol::fuzz::use(scratch.size());
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    text = text.c_str();  // the database hands a text up to its zero
    if (data[0] & 1) {
        char name[40] = "";
        int group = 0;
        std::string copy = text;
        char* position = copy.data();
        for (int pairs = 0; pairs < 1000; ++pairs) {
            long rc = stGetNextPurposeInfo(&position, name, &group);
            if (rc != 0) break;
            if (group < 1 || group > 99 || !UaPurposeName(1) || std::strlen(name) >= sizeof name) std::abort();
            if (position < copy.data() || position > copy.data() + copy.size()) std::abort();
        }
        return 0;
    }
    CATLIST cat2{};
    std::strcpy(cat2.id, "2");
    cat2.first = type("202", type("299", nullptr));
    CATLIST cat1{};
    std::strcpy(cat1.id, "1");
    cat1.first = type("103", type("199", nullptr));
    cat1.next = &cat2;
    APPLLIST appl{};
    std::strcpy(appl.id, "SWIFT");
    appl.first = &cat1;
    if (data[0] == 2) {
        // Later pages of a user: the frame needs no database.
        static char report[2048];
        std::memset(report, 0x55, sizeof report);
        PrintContext ctx{};
        ctx.lineCount = 20;
        ctx.pageNumber = 2;
        ctx.bufferSize = sizeof report - 64;
        ctx.buffer = report;
        UserListEntry entry{};
        std::strcpy(entry.userId, "clerk");
        char* position = report;
        stPrintMsgTypeText(text.c_str(), &ctx, &entry, &position, &appl);
        if (position < report || position >= report + ctx.bufferSize) std::abort();
        for (std::size_t i = static_cast<std::size_t>(ctx.bufferSize); i < sizeof report; ++i)
            if (report[i] != 0x55) std::abort();
    } else {
        SetMTListFromString(text.c_str(), &appl);
    }
    for (CATLIST* c = appl.first; c; c = c->next) {
        char* out = nullptr;
        char filter[9] = "";
        int16_t include = 0;
        if (CreateOutputString(c, &out, filter, &include) == 0) {
            if (std::strlen(filter) > 8 || (include != 0 && include != 1)) std::abort();
            std::free(out);
        }
    }
    FreeSelections(&appl);
    for (CATLIST* c = appl.first; c; c = c->next)
        for (MTLIST* t = c->first; t;) {
            MTLIST* next = t->next;
            std::free(t);
            t = next;
        }
    return 0;
}
