// The process-wide state of the defaults functions: the open file, the tree,
// the lock and its semaphore object, the current user and the default path.
// One defaults file at a time, used from one thread at a time.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "deftree.h"
#include "dmnobjts/dmnobjts.h"
#include "usrclss/user.h"

namespace profilib {

struct DefaultsState {
    std::FILE* file = nullptr;
    std::unique_ptr<DefRoot> tree;  // null until a file was opened
    bool locked = false;
    QRXDOSResourceSema lockSema;    // the lock of the open file while locked
    std::unique_ptr<QRXUUser> user;
    unsigned short maxLength = 0;   // running maximum of the dimension queries
};

DefaultsState& defaultsState();

// The current user, made on first need and kept.
QRXUUser& currentUser();
// The current user's defaults file: its home directory followed by "zblux.def".
std::string defaultPath();

}  // namespace profilib
