// instxit: the installer's exit. IsCreateSemaphore tells its caller whether a
// named semaphore exists on the machine and makes it when it does not; the
// semaphore is a named object of the system's own namespace, for the product's
// groups (mode 0660), and lives while a process holds it.
#include <cstdint>

#include "kobj/kobj.h"

namespace {

enum : int32_t { CREATED = 0, EXISTED = 1, FAILED = 2 };

kobj::Access productGroups() {
    kobj::Access access;
    for (const char* group : {"zibolsys", "zibollpp"}) {
        gid_t gid;
        if (kobj::lookupGroup(group, &gid)) access.push_back(kobj::AclEntry{group, true, 6, false});
    }
    return access;
}

}  // namespace

// Creates the semaphore name (initial count 1, maximum 2) or opens the one that
// exists; the handle is left open for the caller. 0 created, 1 it existed,
// 2 neither (the handle is then null).
extern "C" __attribute__((visibility("default"))) int32_t IsCreateSemaphore(int32_t, void** handle,
                                                                            const char* name) {
    auto* semaphore = new kobj::Semaphore();
    const kobj::Rc rc = name ? semaphore->create(name, 1, 2, productGroups()) : kobj::Rc::SysFailed;
    if (rc != kobj::Rc::Ok && rc != kobj::Rc::Opened) {
        delete semaphore;
        if (handle) *handle = nullptr;
        return FAILED;
    }
    if (handle) *handle = semaphore;
    return rc == kobj::Rc::Opened ? EXISTED : CREATED;
}
