// Shared by the kernel-object classes of the layer (not exported): the "Global\"
// prefix of traces, the access lists they create objects with, and the wait-set
// handle of an object.
#pragma once

#include <string>

#include "kobj/kobj.h"
#include "osfacet/osbase.h"
#include "osfacet/security.h"

namespace osfacet_internal {

constexpr const char* objPrefix = "Global\\";

// The prefix as traces show it: none for an unnamed object.
inline const char* prefixOf(const char* name) { return name && *name ? objPrefix : ""; }
inline const char* nameOf(const char* name) { return name ? name : ""; }

// The object-file access of an access list; directory: rwx in place of rw.
kobj::Access accessFromAcl(const ACL* list, bool directory = false);

// Instance-wide access: the local system account, "zibolsys" and "zibollpp".
// False when a group is missing.
bool instanceWideAccess(unsigned long mask, kobj::Access* access);

// Group access as the layer's creates build it (group first, then the system
// account). The failing step is reported: 1 no group identifier, 2 no system
// identifier, 3 the descriptor could not be built; 0 on success.
int groupAccess(const char* group, unsigned long mask, kobj::Access* access);

// Takes one unit of a resource or counting semaphore for owner (kind word "ResSem"
// or "Sem" in the traces): 0, 121, 906, or 804 when no semaphore is held.
long requestUnit(kobj::Semaphore* sem, const std::string& name, const char* word, long timeout,
                 QRXOSBaseClass* owner);
// Gives one unit back (clear): 0, also when the unit was free already (last
// error QRX_OS_RELEASE_BEYOND_MAX); 8 when no semaphore is held, 12 when the
// release failed.
long releaseUnit(kobj::Semaphore* sem, const std::string& name, const char* word, QRXOSBaseClass* owner);
// Opens the existing kernel object name (a kobj::Semaphore or kobj::Event)
// into *object and *held (the name without its prefix) for owner (kind word in
// the trace): 0 or the reason (not found, access denied, wrong kind, open failed).
template <class Object>
long openObject(const char* name, const char* word, Object** object, std::string* held, QRXOSBaseClass* owner) {
    auto* o = new Object;
    kobj::Rc rc = o->open(name);
    if (rc != kobj::Rc::Ok) {
        long reason;
        switch (rc) {
            case kobj::Rc::NotFound: reason = QRX_OS_NOT_FOUND; break;
            case kobj::Rc::AccessDenied: reason = QRX_OS_ACCESS_DENIED; break;
            case kobj::Rc::WrongKind: reason = QRX_OS_WRONG_KIND; break;
            default: reason = QRX_OS_OPEN_FAILED; break;
        }
        QRX_OS_TRACE(QRX_TRC_ERROR, "%s <%s%s> could not be opened. GLE=%ld", word, prefixOf(name), nameOf(name),
                     static_cast<long>(o->sysError()));
        delete o;
        owner->setLastError(reason);
        return reason;
    }
    *object = o;
    *held = nameOf(name);
    owner->setLastError(0);
    return 0;
}
// Closes and frees *sem, forgetting *held: 0, QRX_OS_HANDLE_STATE when none
// is held, or QRX_OS_CLOSE_FAILED.
long closeSemaphore(const char* word, kobj::Semaphore** sem, std::string* held, QRXOSBaseClass* owner);

}  // namespace osfacet_internal
