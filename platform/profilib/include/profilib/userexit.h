// The loader of customer-written user exits: libraries loaded at run time from
// the instance's user-exit directory, kept in a process-wide list until they
// are unloaded. Used from one thread.
#pragma once

// Result codes of QRXLoadUserExit (its rc argument).
enum : int {
    QRX_ERR_OK = 0,
    QRX_ERR_LIB_NOT_FOUND = 1,
    QRX_ERR_ALREADY_LOADED = 2,  // reserved, never given
    QRX_ERR_NO_MEMORY = 3,
    QRX_ERR_ENTRY_NOT_FOUND = 4,
    QRX_ERR_LIB_NO_ACCESS = 5,
    QRX_ERR_NO_EXIT_DIR = 800,
};

// The entry point of a user exit: its exported function "QRXInitUserExit".
typedef int (*QRXUserExitEntry)();

// Loads the user exit module from the instance's user-exit directory only
// (the daemon's answer; it must be an absolute path): the file is the
// directory, "/" unless it ends with "/" or "\", and "lib<module>.so" (a
// module that names a ".so" file is taken as it stands; ".dll" is dropped). A
// module holding a path separator is refused. Returns the entry point with
// *path naming the loaded file (owned by the loader until the unload), or null
// with *rc: 1 not there, 3 no memory, 4 no "QRXInitUserExit" (the library is
// not kept), 5 access denied, 800 no user-exit directory. Loading one module
// twice loads it twice.
QRXUserExitEntry QRXLoadUserExit(char* module, char** path, int* rc);
// Unloads the newest load whose entry point is entry (only traces when none).
void QRXUnloadUserExit(QRXUserExitEntry entry);
