// The alias registry: an alias and an appendix become the object name of the
// instance, and a name can be registered for the asking process so that no
// second living process holds it. Registrations go with their owner's
// sign-off, on request, and all at once at the end of every stop.
#include <cstring>
#include <new>
#include <string>

#include "daemnapi/msgtext.h"
#include "dmnintern.h"

namespace qrxd {

namespace {

constexpr size_t kReplyTextMax = QRXD_RETURN_STRING_SIZE - 1;  // 119
constexpr size_t kRegisteredMax = 80;

// Walks the links rather than the records, so removing the head of the list needs no special case.
// The owner's list and r->pAlias stay as they are, and the caller still has to delete the record.
void unlinkFromAlias(QrxdResource* r) {
    if (!r->pAlias) return;
    for (QrxdResource** at = &r->pAlias->pResources; *at; at = &(*at)->pNextInAlias) {
        if (*at != r) continue;
        *at = r->pNextInAlias;
        return;
    }
}

}  // namespace

// The comparison is case-sensitive and the first match in list order wins. Null means that no such
// alias is defined.
QrxdAliasDef* FindAlias(const char* alias) {
    for (QrxdAliasDef* a = cfg.pAliasList; a; a = a->pNext)
        if (std::strcmp(a->szAlias, alias) == 0) return a;
    return nullptr;
}

// Resolving and registering are two stages: the full name goes into the reply first, so a caller
// refused at the second stage still receives it along with the reason code.
void RegResource(QrxdMsg* msg, QrxdReply* reply) {
    const char* label = "RegResource()";
    reply->usMsgCounter = msg->usMsgCounter;
    QrxdAliasDef* alias = FindAlias(msg->szAlias);
    if (!alias) {
        LogText(0, label, GL(2025, msg->szAlias));
        reply->usRc = QRXD_RC_NO_ALIAS;
        return;
    }
    // The sum is tested before the text is copied, leaving one byte for the terminator: 100 + 19
    // characters pass, 100 + 20 are refused.
    if (std::strlen(alias->szObjectName) + std::strlen(msg->szAppendix) > kReplyTextMax) {
        Log(1, label, "real name (%20.20s...) + appendix (%10.10s...) exceeds length of pReply->szReturnString=%d",
            alias->szObjectName, msg->szAppendix, static_cast<int>(kReplyTextMax));
        reply->usRc = QRXD_RC_NAME_TOO_LONG;
        return;
    }
    const std::string full = std::string(alias->szObjectName) + msg->szAppendix;
    CopyField(reply->szReturnString, sizeof reply->szReturnString, full.c_str());
    if (msg->szProcessName[0])
        Log(2, label, "Name %s found for alias %s (requesting process=%s)", full.c_str(), msg->szAlias,
            msg->szProcessName);
    else
        Log(2, label, "Name %s found for alias %s (requesting process=%d)", full.c_str(), msg->szAlias, msg->lPid);
    // Bit 1 asks for registration and bit 2 is only stored in the record. Flags 3 register with
    // usDeleteAtEnd = 2, while flags 2 merely resolve the name and leave here with usRc untouched.
    if (!(msg->usRegFlags & 1)) return;

    QrxdInstance* owner = ScanProcessActList(&cfg.pRunningList, "", msg->lPid, true);
    if (!owner) {
        reply->usRc = QRXD_RC_NOT_RUNNING;
        return;
    }
    // A registered name has room for 80 characters; a longer one is answered
    // but not registered.
    if (full.size() > kRegisteredMax) {
        Log(1, label, "Resource %s is longer than %d characters and cannot be registered.", full.c_str(),
            static_cast<int>(kRegisteredMax));
        reply->usRc = QRXD_RC_NAME_TOO_LONG;
        return;
    }
    for (QrxdResource* r = alias->pResources; r; r = r->pNextInAlias) {
        // Owners are not compared, so a living process that asks again for a name it already holds
        // is refused too.
        if (full != r->szFullName) continue;
        // The test signs a dead owner off, which drops its registration.
        if (CheckAndFreeProcess(r->pOwner->lPid) != RC_SIGNED_OFF) {
            Log(2, label, "Resource %s already registered.", full.c_str());
            reply->usRc = QRXD_RC_NAME_REGISTERED;
            return;
        }
        // Once the dead owner is signed off, r may no longer be read, so the loop must end here
        // instead of stepping to r->pNextInAlias.
        break;
    }
    auto* res = new (std::nothrow) QrxdResource{};
    if (!res) {
        reply->usRc = QRXD_RC_NO_MEMORY;
        return;
    }
    res->cKind = alias->cKind;
    CopyField(res->szFullName, sizeof res->szFullName, full.c_str());
    res->usDeleteAtEnd = msg->usRegFlags & 2;
    res->pAlias = alias;
    res->pOwner = owner;
    // Each record hangs in two lists at once, its alias's and its owner's, and is put at the head
    // of both. Whatever deletes it must take it out of both.
    res->pNextInAlias = alias->pResources;
    alias->pResources = res;
    Log(2, label, "Resource %s added to resource list of alias.", res->szFullName);
    res->pNextInOwner = owner->pResources;
    owner->pResources = res;
    Log(3, label, "Resource %s added to resource list of process %s.", res->szFullName, owner->szProcessName);
    Log(3, label, "Resource %s registered for Process %s with PID %d", res->szFullName, owner->szProcessName,
        owner->lPid);
    reply->usRc = 0;
}

// Returns 0 when the record was found in both lists. 913 means that the alias's list or the
// owner's list lacks it, 914 that there is no owner or the owner holds nothing. In the cases that
// concern the owner, the record is deleted nevertheless.
long ClearAlias(const char* aliasName, const char* appendix) {
    const char* label = "ClearAlias()";
    QrxdAliasDef* alias = FindAlias(aliasName);
    if (!alias) {
        Log(1, label, "Did not find %s alias in definition list (rc = %d)", aliasName, QRXD_RC_NO_ALIAS);
        return QRXD_RC_NO_ALIAS;
    }
    // No registered name can be this long, so a search would find nothing.
    if (std::strlen(alias->szObjectName) + std::strlen(appendix) > kRegisteredMax) return 8;
    const std::string full = std::string(alias->szObjectName) + appendix;
    QrxdResource* r = nullptr;
    for (QrxdResource** at = &alias->pResources; *at; at = &(*at)->pNextInAlias) {
        if (full != (*at)->szFullName) continue;
        r = *at;
        *at = r->pNextInAlias;
        break;
    }
    if (!r) return 913;
    Log(3, label, "Resource %s removed from alias %s.", r->szFullName, alias->szAlias);
    long rc = 913;
    QrxdInstance* owner = r->pOwner;
    if (!owner || !owner->pResources) {
        rc = 914;
    } else {
        // The owner's link has to go before the delete, or RemoveResources would later follow a
        // pointer to freed memory.
        for (QrxdResource** at = &owner->pResources; *at; at = &(*at)->pNextInOwner) {
            if (*at != r) continue;
            *at = r->pNextInOwner;
            rc = 0;
            Log(3, label, "Resource %s removed from process %s.", r->szFullName, owner->szProcessName);
            break;
        }
    }
    // Unlinked from its alias, the record is released whatever its owner's list held.
    delete r;
    return rc;
}

// The result reaches only the daemon log; no reply is filled in.
void DeRegResource(QrxdMsg* msg) {
    long rc = ClearAlias(msg->szAlias, msg->szAppendix);
    if (rc != 0)
        Log(2, "DeRegResource()", "Error (%ld), when removing resource (alias=%s, appendix=%s).", rc, msg->szAlias,
            msg->szAppendix);
    else
        Log(3, "DeRegResource()", "Resource (alias=%s, appendix=%s) successfully removed.", msg->szAlias,
            msg->szAppendix);
}

// Each pass moves the owner's head on before the record is deleted, so the loop ends with an empty
// list and never reads a freed link.
void RemoveResources(QrxdInstance* inst) {
    while (QrxdResource* r = inst->pResources) {
        inst->pResources = r->pNextInOwner;
        unlinkFromAlias(r);
        Log(3, "RemoveInstance()", "Resource %s removed from alias %s.", r->szFullName,
            r->pAlias ? r->pAlias->szAlias : "");
        delete r;
    }
    Log(3, "RemoveInstance()", "Resources of process %s successfully removed.", inst->szProcessName);
}

// Records are deleted through the alias lists alone, which reaches each one once. The owners'
// lists then point to freed records.
void FreeAliasResources() {
    for (QrxdAliasDef* a = cfg.pAliasList; a; a = a->pNext) {
        while (QrxdResource* r = a->pResources) {
            a->pResources = r->pNextInAlias;
            delete r;
        }
    }
    // The heads are just cleared, not walked. Otherwise a later RemoveResources for one of these
    // processes would delete the same records again.
    for (QrxdInstance* i = cfg.pRunningList; i; i = i->pNext) i->pResources = nullptr;
    for (QrxdInstance* i = cfg.pGraveList; i; i = i->pNext) i->pResources = nullptr;
}

}  // namespace qrxd
