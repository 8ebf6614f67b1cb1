// Window titles: the title text followed by the user, instance and computer
// names that the user chose in the title settings (top-level key WIN_TITLE of
// the defaults file), and the reading and writing of those settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "defstate.h"
#include "osfacet/osutil.h"
#include "prlog.h"
#include "profilib/defaults.h"

namespace {

const char* const kTitleParams[3] = {"USER_ID", "INSTNAME", "HOSTNAME"};

// The cached title parts, cut to their widths.
struct TitleParts {
    std::string user;      // at most 8 characters
    std::string instance;  // at most 8 characters
    std::string host;      // at most 255 characters
} titleParts;

// Fills the cache unless all three parts are known: 0, or 8 (traced).
int getTitleParts() {
    TitleParts& t = titleParts;
    if (!t.user.empty() && !t.instance.empty() && !t.host.empty()) return 0;
    QRXString name;
    long pid = 0;
    if (!OsGetUserName(name, pid)) {
        PROFILIB_TRACE(1, "QRXWinTitle", 8, 0, "OsGetUserName");
        PROFILIB_TRACE(1, "QRXWinTitle", 8, 0, "QRXGetTitle");
        return 8;
    }
    if (QRXDOpen() != 0) {
        PROFILIB_TRACE(1, "QRXWinTitle", 8, qrxdapi_reason, "QRXDOpen");
        PROFILIB_TRACE(1, "QRXWinTitle", 8, qrxdapi_reason, "QRXGetTitle");
        return 8;
    }
    const char* instance = QRXDQueryText(QRXD_QU_ZIBOL_NAME);
    if (!instance || qrxdapi_reason != 0) {
        PROFILIB_TRACE(1, "QRXWinTitle", 8, qrxdapi_reason, "QRXDQuery");
        PROFILIB_TRACE(1, "QRXWinTitle", 8, qrxdapi_reason, "QRXGetTitle");
        return 8;
    }
    char host[256] = {};
    if (OSGetCompName(host, sizeof host) != 0) {
        PROFILIB_TRACE(1, "QRXWinTitle", 4, 0, "Computername could not be retrieved by OSGetCompName!");
        host[0] = '\0';
    }
    t.user = std::string(static_cast<const char*>(name)).substr(0, 8);
    t.instance = std::string(instance).substr(0, 8);
    t.host = std::string(host).substr(0, 255);
    return 0;
}

// Reads one title setting into *flag: 0, 4 (not there) or 8.
int readTitleParam(const char* param, int* flag) {
    char path[64];
    std::snprintf(path, sizeof path, "%s,%s", "WIN_TITLE", param);
    unsigned short count = 0, length = 0;
    if (QRXRCGetDefaultDimensions(path, &count, &length) != 0) {
        if (qrxrc_reason == QRXRC_NOT_FOUND || qrxrc_reason == QRXRC_NO_ENTRIES) {
            PROFILIB_TRACE(2, "QRXReadTitleDefaults", 4, qrxrc_reason, "no default found for param: <%s>", param);
            return 4;
        }
        PROFILIB_TRACE(1, "QRXReadTitleDefaults", 8, qrxrc_reason, "failed for param: <%s>", param);
        return 8;
    }
    char** values = QRXRCNewPtrArray(count, length);
    if (!values) return 8;
    unsigned short got = QRXRCGetDefault(path, values);
    char* end = nullptr;
    long number = got ? std::strtol(values[0], &end, 10) : 0;
    *flag = got && end != values[0] && number != 0 ? 1 : 0;
    QRXRCFreePtrArray(values);
    return 0;
}

}  // namespace

using namespace profilib;

int QRXReadTitleDefaults(int* user, int* instance, int* host) {
    int* flags[3] = {user, instance, host};
    for (int* f : flags) *f = 1;
    QRXUUser& current = currentUser();
    if (!current.isOk()) {
        PROFILIB_DIAG("QRXReadTitleDefaults", 8, current.error(),
                      "current user not ok, possibly no HOME path set for user <%s>", current.id());
        return 8;
    }
    std::string path = defaultPath();
    if (OpenDefaultsFile(path.c_str(), 0) != 0) {
        if (qrxrc_reason != QRXRC_NO_FILE)
            PROFILIB_TRACE(1, "QRXReadTitleDefaults", 8, qrxrc_reason, "OpenDefaultsFile");
        return 0;
    }
    if (ReadDefaultsFile(0) != 0) {
        PROFILIB_DIAG("QRXReadTitleDefaults", 4, qrxrc_reason, "failed to read defaults file <%s> for user <%s>",
                      path.c_str(), current.id());
        int32_t reason = qrxrc_reason;
        CloseDefaultsFile();
        qrxrc_reason = reason;
        return 4;
    }
    int result = 0;
    for (int i = 0; i < 3 && result == 0; ++i) result = readTitleParam(kTitleParams[i], flags[i]);
    int32_t reason = qrxrc_reason;
    if (result >= 5 && reason != QRXRC_EMPTY_LIST) {
        PROFILIB_TRACE(1, "QRXReadTitleDefaults", 8, reason, "QRXReadRCEntry");
        CloseDefaultsFile();
        qrxrc_reason = reason;
        return 8;
    }
    CloseDefaultsFile();
    qrxrc_reason = reason;
    return 0;
}

int QRXWriteTitleDefaults(int user, int instance, int host) {
    QRXUUser& current = currentUser();
    if (!current.isOk()) {
        PROFILIB_DIAG("QRXWriteTitleDefaults", 8, current.error(),
                      "current user not ok, possibly no HOME path set for user <%s>", current.id());
        return 8;
    }
    std::string path = defaultPath();
    unsigned short rc = OpenDefaultsFile(path.c_str(), QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    bool created = rc == 4 && qrxrc_reason == QRXRC_CREATED;
    if (rc != 0 && !created) {
        PROFILIB_TRACE(1, "QRXWriteTitleDefaults", 8, qrxrc_reason, "OpenDefaultsFile");
        return 8;
    }
    if (!created) {
        if (ReadDefaultsFile(0) != 0) {
            PROFILIB_DIAG("QRXWriteTitleDefaults", 8, qrxrc_reason, "failed to read defaults file <%s> for user <%s>",
                          path.c_str(), current.id());
            CloseDefaultsFile();
            return 8;
        }
        if (QRXRCRmvDefault("WIN_TITLE", nullptr) != 0 && qrxrc_reason != QRXRC_NOT_FOUND &&
            qrxrc_reason != QRXRC_EMPTY_LIST) {
            PROFILIB_TRACE(1, "QRXWriteTitleDefaults", 8, qrxrc_reason, "QRXRCRmvDefault");
            CloseDefaultsFile();
            return 8;
        }
    }
    char** array = QRXRCNewPtrArray(4, 15);
    if (!array) {
        PROFILIB_TRACE(1, "QRXWriteTitleDefaults", 8, qrxrc_reason, "QRXRCNewPtrArray");
        CloseDefaultsFile();
        return 8;
    }
    const int values[3] = {user, instance, host};
    const char* failed = nullptr;
    std::snprintf(array[0], 16, "@%s", "WIN_TITLE");
    array[1][0] = '\0';
    if (QRXRCAddDefault("", array) != 0) failed = "QRXRCAddDefault";
    for (int i = 0; i < 3 && !failed; ++i) {
        std::snprintf(array[0], 16, "@%s", kTitleParams[i]);
        std::snprintf(array[1], 16, "%1.1d", values[i]);
        array[2][0] = '\0';
        if (QRXRCAddDefault("WIN_TITLE", array) != 0) failed = "QRXRCAddDefault";
    }
    QRXRCFreePtrArray(array);
    if (!failed && WriteDefaultsFile() != 0) failed = "WriteDefaultsFile";
    if (failed) {
        PROFILIB_TRACE(1, "QRXWriteTitleDefaults", 8, qrxrc_reason, "%s", failed);
        CloseDefaultsFile();
        return 8;
    }
    if (CloseDefaultsFile() != 0) {
        PROFILIB_TRACE(1, "QRXWriteTitleDefaults", 8, qrxrc_reason, "CloseDefaultsFile");
        return 8;
    }
    return 0;
}

int QRXWinTitle(const char* title, char* buffer, int size) {
    if (!title || !buffer) return 8;
    if (getTitleParts() != 0) return 8;
    int user = 1, instance = 1, host = 1;
    int rc = QRXReadTitleDefaults(&user, &instance, &host);
    if (rc > 4) {
        PROFILIB_TRACE(1, "QRXWinTitle", 8, qrxrc_reason, "QRXReadTitleDefaults");
        return 8;
    }
    const TitleParts& t = titleParts;
    bool any = user || instance || host;
    size_t needed = std::strlen(title) + (user ? t.user.size() : 0) + (instance ? t.instance.size() : 0) +
                    (host ? t.host.size() : 0) + (any ? 7 : 1);  // the brackets, separators and terminator
    if (size < 0 || static_cast<size_t>(size) < needed) {
        PROFILIB_TRACE(1, "QRXWinTitle", 4, 0, "Title buffer too short");
        return 4;
    }
    std::string text = title;
    if (any) {
        text += "  [";
        if (user) {
            text += t.user;
            if (instance || host) text += "@";
        }
        if (instance) {
            text += t.instance;
            if (host) text += ".";
        }
        if (host) text += t.host;
        text += "]";
    }
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::memcpy(buffer, text.data(), text.size());
    return rc;
}
