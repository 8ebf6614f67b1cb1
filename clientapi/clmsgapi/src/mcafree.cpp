// The functions with which the message server gives back memory: blocks the
// library allocated (freed here) and lists the message server built through
// the message processing library (freed through it).
#include <cstdlib>

#include "clmsgapi/clmsgapi.h"
#include "clmsgapi/mcacodes.h"
#include "mcalog.h"
#include "procapi/procapi.h"

extern "C" int32_t MCAFreeString(char* pszString) {
    mca::trace("MCAFreeString", "Param: pszString = %p", static_cast<void*>(pszString));
    std::free(pszString);
    mca::trace("MCAFreeString", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}

extern "C" int32_t MCAFreeQueues(McaQueueName* pQueues) {
    mca::trace("MCAFreeQueues", "Param: pQueues = %p", static_cast<void*>(pQueues));
    while (pQueues) {
        McaQueueName* next = pQueues->next;
        GxtMPAPIFree(reinterpret_cast<char*>(pQueues));
        pQueues = next;
    }
    mca::trace("MCAFreeQueues", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}
