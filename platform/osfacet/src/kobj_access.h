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

}  // namespace osfacet_internal
