// Reading and writing one section of the user's defaults file for the log
// viewers, through the defaults API (see settings.h).
#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "catmsg.h"
#include "profilib/defaults.h"
#include "usrclss/user.h"

namespace {

// Reads the global qrxrc_reason, so it must run before another defaults call changes it, or after
// the caller has put the saved reason back.
void trace(int number, const char* module, const char* function, const char* call) {
    char insert[160];
    snprintf(insert, sizeof insert, "rs=%d from function '%s'", static_cast<int>(qrxrc_reason), call);
    FnLogCatMsg(number, 1, module, function, 12, static_cast<int>(qrxrc_reason), insert);
}

// A section or key that the defaults file does not hold yet: the built-in
// defaults, no message.
bool notThereYet(int32_t reason) { return reason == QRXRC_NOT_FOUND || reason == QRXRC_EMPTY_LIST; }

}  // namespace

bool settingsFilePath(char* path, int size, const char* module, const char* function) {
    QRXUUser user;
    const char* home = user.homeDir();
    if (home == nullptr || *home == '\0') {
        FnLogCatMsg(4310, 1, module, function, 12, 0, "HOME Directory not set");
        return false;
    }
    size_t n = strlen(home);
    // home is not empty here, so n - 1 is a valid index. Both "/home/u" and "/home/u/" give
    // "/home/u/zblux.def".
    bool sep = home[n - 1] == '/' || home[n - 1] == '\\';
    snprintf(path, static_cast<size_t>(size), "%s%szblux.def", home, sep ? "" : "/");
    return true;
}

// Values are stored key by key. When a later key ends the call with 12 or 4, the earlier keys have
// already replaced the caller's values, so the caller cannot take its defaults as untouched after
// a result other than 0.
int readSectionSettings(const char* section, const SettingKey* keys, int n, const char* module, const char* function) {
    char path[512];
    if (!settingsFilePath(path, sizeof path, module, function)) return 4;
    if (OpenDefaultsFile(path, 0) != 0) {
        // Every reason except lack of memory counts as a file that is not there, and nothing is
        // traced for it.
        if (qrxrc_reason != QRXRC_NO_MEMORY) return 12;  // no file yet: the built-in defaults
        char insert[600];
        snprintf(insert, sizeof insert, "rs=%d from function 'OpenDefaultsFile', fn: '%s'", static_cast<int>(qrxrc_reason),
                 path);
        FnLogCatMsg(4310, 1, module, function, 12, static_cast<int>(qrxrc_reason), insert);
        return 4;
    }
    if (ReadDefaultsFile(0) != 0) {
        trace(4310, module, function, "ReadDefaultsFile");
        CloseDefaultsFile();
        return 4;
    }
    for (int k = 0; k < n; ++k) {
        char key[64];
        snprintf(key, sizeof key, "%s,%s", section, keys[k].name);
        unsigned short count = 0, length = 0;
        if (QRXRCGetDefaultDimensions(key, &count, &length) != 0) {
            // The reason of the failed call: closing the file clears it.
            const int32_t reason = qrxrc_reason;
            CloseDefaultsFile();
            // trace reports the global reason, so the saved one is put back after the close.
            qrxrc_reason = reason;
            if (notThereYet(reason)) return 12;
            trace(4310, module, function, "QRXRCGetDefaultDimensions");
            return 4;
        }
        char** values = QRXRCNewPtrArray(count, length);
        if (values == nullptr) {
            trace(4310, module, function, "QRXRCNewPtrArray");
            CloseDefaultsFile();
            return 4;
        }
        unsigned short got = QRXRCGetDefault(key, values);
        // No values is a failure only together with a reason. Without one the key counts as read,
        // and the loop below sets all its values to 0.
        if (got == 0 && qrxrc_reason != 0) {
            const int32_t reason = qrxrc_reason;
            QRXRCFreePtrArray(values);
            CloseDefaultsFile();
            qrxrc_reason = reason;
            if (notThereYet(reason)) return 12;
            trace(4310, module, function, "QRXRCGetDefault");
            return 4;
        }
        // The key's count decides, not the file: with count 4 and two values read, the third and
        // fourth become 0, and surplus values in the file are ignored. Text that does not start
        // with a number also gives 0.
        for (int v = 0; v < keys[k].count; ++v)
            *keys[k].values[v] = v < got ? strtol(values[v], nullptr, 10) : 0;
        QRXRCFreePtrArray(values);
    }
    CloseDefaultsFile();
    return 0;
}

// failed keeps the name of the first call that failed. Every later working step is skipped once it
// is set, while freeing the slots and closing the file still run.
int writeSectionSettings(const char* section, const SettingKey* keys, int n, const char* intervalKey,
                         const char* module, const char* function) {
    char path[512];
    if (!settingsFilePath(path, sizeof path, module, function)) return 4;
    unsigned short rc = OpenDefaultsFile(path, QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // A newly made file is reported as result 4 with its own reason, so result 4 alone does not
    // mean failure.
    bool created = rc == 4 && qrxrc_reason == QRXRC_CREATED;
    if (rc != 0 && !created) {
        trace(4311, module, function, "OpenDefaultsFile");
        return 4;
    }
    const char* failed = nullptr;
    // A new file has nothing to read or remove. In an existing one the old section goes first; its
    // absence is no failure.
    if (!created) {
        if (ReadDefaultsFile(0) != 0) failed = "ReadDefaultsFile";
        else if (QRXRCRmvDefault(section, nullptr) != 0 && qrxrc_reason != QRXRC_NOT_FOUND &&
                 qrxrc_reason != QRXRC_EMPTY_LIST)
            failed = "QRXRCRmvDefault";
    }
    // Six slots hold the name, up to four values and the empty slot that ends them. A slot takes
    // 15 characters, and the "@" uses one, so a section or key name longer than 14 would be cut.
    char** slots = failed == nullptr ? QRXRCNewPtrArray(6, 15) : nullptr;
    if (failed == nullptr && slots == nullptr) failed = "QRXRCNewPtrArray";
    if (failed == nullptr) {
        snprintf(slots[0], 16, "@%s", section);
        slots[1][0] = '\0';
        if (QRXRCAddDefault("", slots) != 0) failed = "QRXRCAddDefault";
    }
    for (int k = 0; failed == nullptr && k < n; ++k) {
        snprintf(slots[0], 16, "@%s", keys[k].name);
        bool interval = intervalKey != nullptr && strcmp(keys[k].name, intervalKey) == 0;
        for (int v = 0; v < keys[k].count; ++v) {
            if (interval) snprintf(slots[v + 1], 16, "%lu", static_cast<unsigned long>(*keys[k].values[v]));
            else snprintf(slots[v + 1], 16, "%1.1d", static_cast<int>(*keys[k].values[v]));
        }
        // The slots are reused for each key, so the end has to be set anew. When a key with one
        // value follows one with four, slots 3 and 4 still hold the old values behind the empty
        // slot 2.
        slots[keys[k].count + 1][0] = '\0';
        if (QRXRCAddDefault(section, slots) != 0) failed = "QRXRCAddDefault";
    }
    // Not reached with a failure pending, as the section may then be removed already and its keys
    // only partly added.
    if (failed == nullptr && WriteDefaultsFile() != 0) failed = "WriteDefaultsFile";
    if (slots != nullptr) QRXRCFreePtrArray(slots);
    // Comes before the close, which clears the reason that trace reports.
    if (failed != nullptr) trace(4311, module, function, failed);
    CloseDefaultsFile();
    return failed != nullptr ? 4 : 0;
}
