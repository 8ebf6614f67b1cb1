// The UFM server's taking of requests read off its request socket: the input is the
// request record as a process wrote it (91 bytes; a shorter input is filled
// with zeros), called by its function index as the UFM process calls it (an
// index outside the table gets an error answer). The logged-on
// user table holds one session of this process when the function runs and is
// emptied afterwards; there is no database connection and no daemon, so the
// statement and signal paths fail as they do when those are gone. Every
// answer must have the length word of its data and texts that end inside it,
// and the table's texts must end inside their fields.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzsupport.h"
#include "ufmsrvr/hashtab.h"
#include "ufmsrvr/umserver.h"

namespace {

void emptyTable() {
    for (HashEntry*& head : HashTable)
        while (head) hashtabdelete(head->user);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The instance settings point into the harness's own folder.
    static const std::string& scratch = zibol::fuzz::scratchDir();
    zibol::fuzz::use(scratch.size());
    umprcinp request{};
    std::memcpy(&request, data, size < sizeof request ? size : sizeof request);
    emptyTable();
    hashtabinsert("clerk1", static_cast<int32_t>(getpid()), "ws1", 4);
    const bool known = request.lfktindex >= 0 && request.lfktindex < UFM_FKT_COUNT;
    UFMServerFunction f = known ? umFunction[request.lfktindex] : nullptr;
    umprcout* answer = nullptr;
    long rc = umCall(&request, &answer);
    if (rc == 0) {
        if (!answer || answer->length < UFM_ANSWER_LENGTH) std::abort();
        if (answer->Fkt != request.lfktindex || (!known && answer->lRc != UFM_RC_ERROR)) std::abort();
        std::size_t dataLength = static_cast<std::size_t>(answer->length - UFM_ANSWER_LENGTH);
        if (answer->Data[dataLength] != '\0') std::abort();
        if ((f == umVerify || f == umNotify) && (dataLength != UFM_VERIFY_DATA || answer->Size != 20)) std::abort();
        zibol::fuzz::use(strnlen(answer->Data, dataLength + 1));
    }
    std::free(answer);
    for (HashEntry* head : HashTable)
        for (HashEntry* e = head; e; e = e->next)
            if (strnlen(e->user, sizeof e->user) == sizeof e->user ||
                strnlen(e->hostaddr, sizeof e->hostaddr) == sizeof e->hostaddr)
                std::abort();
    emptyTable();
    return 0;
}
