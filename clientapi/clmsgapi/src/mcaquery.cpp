// The raw queries to user and function management behind the list exports,
// and the message-type list.
#include <string>

#include "clmsgapi/mcacodes.h"
#include "clmsgapi/mcainner.h"
#include "clmsgapi/mcalists.h"
#include "mcalog.h"
#include "ufmclnt/ufmclnt.h"
#include "ufmclnt/ufmproto.h"

// Calls ask once with 2000 bytes and a second time only when the first reply says the buffer is
// too small. A caller's ask must therefore be repeatable, and anything it captures, such as a
// record count, holds the result of the last call. Any other non-zero code, or a second refusal,
// ends in the failure branch.
int32_t mcaAskUfm(const std::function<int32_t(char*, int32_t*)>& ask, std::vector<char>& answer, int32_t* size,
                  const char* errorText) {
    constexpr int32_t kFirstSize = 2000;
    answer.assign(kFirstSize, '\0');
    int32_t length = kFirstSize;
    int32_t rc = ask(answer.data(), &length);
    // On this code length is taken as the size UFM needs: a reply of 5400 gives a zeroed buffer of
    // 5400 bytes for the second call. A length of zero or less gives no usable size, so no second
    // call is made.
    if (rc == UFM_RC_BUFFER_TOO_SMALL && length > 0) {
        answer.assign(static_cast<size_t>(length), '\0');
        rc = ask(answer.data(), &length);
    }
    if (rc != 0) {
        mca::fail(mca::kError, rc, MCA_MSG_GENERAL, "mcaAskUfm", errorText);
        answer.clear();
        *size = 0;
        return MCA_RC_FAILED;
    }
    // An answer never counts for more than the buffer that holds it.
    if (length < 0 || static_cast<size_t>(length) > answer.size()) length = static_cast<int32_t>(answer.size());
    *size = length;
    return MCA_RC_OK;
}

extern "C" int32_t MCAQueryMessageTypeList(McaApplEntry** pRootAppl) {
    mca::trace("MCAQueryMessageTypeList", "Param: pRootAppl = %p", static_cast<void*>(pRootAppl));
    int32_t rc = MCA_RC_FAILED;
    UFMUserData user{};
    std::vector<char> answer;
    int32_t size = 0;
    if (!pRootAppl) {
        mca::trace("MCAQueryMessageTypeList", "no pRootAppl");
    } else if (*pRootAppl = nullptr; UFMGetUserData(&user) != 0) {
        mca::fail(mca::kError, MCA_RC_FAILED, MCA_MSG_GENERAL, "MCAQueryMessageTypeList",
                  "Error from QrxGetUserData()");
    } else if (mcaAskUfm([&](char* buffer, int32_t* length) { return UFMQueryMessageTypes(&user, 0, buffer, length); },
                         answer, &size, "Error from UFMQueryMessageTypes") == MCA_RC_OK) {
        // The size was capped to the buffer by mcaAskUfm, so the parser cannot run past answer. On
        // a malformed text it frees what it had built and leaves the root null.
        rc = mcaParseMessageTypes(answer.data(), static_cast<size_t>(size), pRootAppl);
        if (rc != MCA_RC_OK)
            mca::fail(mca::kError, rc, MCA_MSG_GENERAL, "MCAQueryMessageTypeList", "Error in the message types");
    }
    // From here on the code only builds the trace: it counts the applications and shows the first
    // with its first category and type, as in "A, ((C, (T, ...)), ...)".
    unsigned long count = 0;
    std::string first = "no appl id";
    if (pRootAppl && *pRootAppl) {
        for (const McaApplEntry* a = *pRootAppl; a; a = a->next) ++count;
        const McaApplEntry* a = *pRootAppl;
        first = a->name;
        if (!a->categories)
            first += ", (no cat id)";
        else if (!a->categories->types)
            first += std::string(", ((") + a->categories->name + ", (no MT id)), ...)";
        else
            first += std::string(", ((") + a->categories->name + ", (" + a->categories->types->name + ", ...)), ...)";
    }
    mca::trace("MCAQueryMessageTypeList", "Return: lRcValue = %ld, pRootAppl: Elements = %lu, (%s)",
               static_cast<long>(rc), count, first.c_str());
    return rc;
}


// Frees applications, categories and types together, so no pointer into the tree may be used
// afterwards. A null pAppl frees nothing and still returns MCA_RC_OK.
extern "C" int32_t MCAFreeMessageTypeList(McaApplEntry* pAppl) {
    mca::trace("MCAFreeMessageTypeList", "Param: pAppl = %p", static_cast<void*>(pAppl));
    mcaFreeTypeTree(pAppl);
    mca::trace("MCAFreeMessageTypeList", "Return: lRc = %ld", 0L);
    return MCA_RC_OK;
}
