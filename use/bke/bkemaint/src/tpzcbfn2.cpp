// The entries of section "BKE" of the user's defaults file: print options,
// settings and the include entry. A reader takes every value before it
// changes the caller's; a writer adds the section and the key, or replaces
// the key's values when it exists, and writes the file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bkemaint/bkedefs.h"
#include "guicommon/tpzcbgui.h"
#include "profilib/defaults.h"
#include "usrclss/user.h"

// Reads and writes the user's stored options, with one pair of helpers doing the file work for all
// entries. readEntry returns an entry's values as texts, and the public readers check their number
// before converting them; writeEntry goes the other way from a list of numbers. The defaults file
// is opened and closed within each helper call. Results are 0 for success, 4 for nothing stored
// and 8 for a real failure, so that a caller can use its defaults silently for 4 and show a
// message for 8. BkeSettings, the settings shared by the program, starts with the defaults.
bke_settings_s BkeSettings = {1, 1, 0, 0};

namespace {

char kModule[] = "tpzcbfn2";

// Also logs the current qrxrc_reason, so it must be called before another library call can change
// that value. The text and the name are copied into local buffers and cut if too long.
void log(int number, const char* function, int rc, const char* text) {
    char insert[600];
    std::snprintf(insert, sizeof insert, "%s", text);
    char label[40];
    std::snprintf(label, sizeof label, "%s", function);
    FnLogMessage(number, 1, kModule, label, static_cast<short>(rc), static_cast<short>(qrxrc_reason), insert);
}

void logCall(int number, const char* function, int rc, const char* call) {
    char text[120];
    std::snprintf(text, sizeof text, "rs=%d from function '%s'", static_cast<int>(qrxrc_reason), call);
    log(number, function, rc, text);
}

bool defaultsPath(std::string* path) {
    QRXUUser user;
    const char* home = user.homeDir();
    // A missing or empty home directory fails here, which also makes the back() below valid, as it
    // needs a non-empty string.
    if (!home || !*home) return false;
    *path = home;
    // "/home/op" and "/home/op/" both give "/home/op/zblux.def".
    if (path->back() != '/') *path += '/';
    *path += "zblux.def";
    return true;
}

// The values of entry "BKE,<key>": 0, 4 (file or entry missing) or 8.
int readEntry(const char* function, const char* key, std::vector<std::string>* values) {
    std::string path;
    if (!defaultsPath(&path)) {
        log(4310, function, 8, "HOME variable not set");
        return 8;
    }
    if (OpenDefaultsFile(path.c_str(), 0) != 0) {
        // Any failure to open other than lack of memory counts as "no file" and is not logged, as
        // a user without stored options is a normal case.
        if (qrxrc_reason != QRXRC_NO_MEMORY) return 4;
        char text[600];
        std::snprintf(text, sizeof text, "rs=%d from function 'OpenDefaultsFile', fn=%s", static_cast<int>(qrxrc_reason),
                      path.c_str());
        log(4310, function, 8, text);
        return 8;
    }
    if (ReadDefaultsFile(0) != 0) {
        logCall(4310, function, 8, "ReadDefaultsFile");
        CloseDefaultsFile();
        return 8;
    }
    char entry[64];
    std::snprintf(entry, sizeof entry, "%s,%s", "BKE", key);
    unsigned short count = 0, length = 0;
    if (QRXRCGetDefaultDimensions(entry, &count, &length) != 0) {
        // The reason is evaluated before logging and closing, which could change it. A missing
        // entry is logged like an error but returns 4.
        const bool missing =
            qrxrc_reason == QRXRC_NOT_FOUND || qrxrc_reason == QRXRC_EMPTY_LIST || qrxrc_reason == QRXRC_NO_ENTRIES;
        logCall(4310, function, missing ? 4 : 8, "QRXRCGetDefaultDimensions");
        CloseDefaultsFile();
        return missing ? 4 : 8;
    }
    char** array = QRXRCNewPtrArray(count, length);
    if (!array) {
        logCall(4310, function, 8, "QRXRCNewPtrArray");
        CloseDefaultsFile();
        return 8;
    }
    const unsigned short got = QRXRCGetDefault(entry, array);
    if (got == 0) {
        logCall(4310, function, 8, "QRXRCGetDefault");
        QRXRCFreePtrArray(array);
        CloseDefaultsFile();
        return 8;
    }
    // The values are copied into strings, as the array is freed right after.
    for (unsigned short i = 0; i < got; ++i) values->emplace_back(array[i]);
    QRXRCFreePtrArray(array);
    CloseDefaultsFile();
    return 0;
}

// Text that does not start with a number gives 0 and trailing characters are ignored: "abc" is 0,
// "12x" is 12.
int32_t number(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// A value array of "@<first>" and the texts, ended by the empty text.
char** valueArray(const char* first, const std::vector<std::string>& texts) {
    // The extra one is for the "@". For key "SETTINGS" with four one-digit values the longest text
    // is 9, and the array has six slots: "@SETTINGS", the four values and the empty end. The
    // caller frees it.
    std::size_t longest = std::strlen(first) + 1;
    for (const std::string& t : texts) longest = t.size() > longest ? t.size() : longest;
    char** array = QRXRCNewPtrArray(static_cast<unsigned short>(texts.size() + 2), static_cast<unsigned short>(longest));
    if (!array) return nullptr;
    std::snprintf(array[0], longest + 1, "@%s", first);
    for (std::size_t i = 0; i < texts.size(); ++i) std::snprintf(array[i + 1], longest + 1, "%s", texts[i].c_str());
    array[texts.size() + 1][0] = '\0';
    return array;
}

int writeEntry(const char* function, const char* key, const std::vector<int32_t>& numbers) {
    std::string path;
    if (!defaultsPath(&path)) {
        log(4310, function, 8, "HOME variable not set");
        return 8;
    }
    const unsigned short opened = OpenDefaultsFile(path.c_str(), QRXRC_OPEN_CREATE | QRXRC_OPEN_LOCK);
    // A newly created file is reported through a non-zero result with its own reason, so that case
    // must be told apart from a failure. There is nothing to read from it yet.
    const bool created = opened != 0 && qrxrc_reason == QRXRC_CREATED;
    if (opened != 0 && !created) {
        logCall(4311, function, 8, "OpenDefaultsFile");
        return 8;
    }
    if (!created && ReadDefaultsFile(0) != 0) {
        logCall(4311, function, 8, "ReadDefaultsFile");
        CloseDefaultsFile();
        return 8;
    }
    char** section = valueArray("BKE", {});
    if (!section) {
        logCall(4311, function, 8, "QRXRCNewPtrArray");
        CloseDefaultsFile();
        return 8;
    }
    // The section has to be there before a key can be added to it. That it already exists is the
    // usual case after the first write.
    if (QRXRCAddDefault("", section) != 0 && qrxrc_reason != QRXRC_EXISTS) {
        logCall(4311, function, 8, "QRXRCAddDefault");
        QRXRCFreePtrArray(section);
        CloseDefaultsFile();
        return 8;
    }
    QRXRCFreePtrArray(section);
    std::vector<std::string> texts;
    for (int32_t n : numbers) texts.push_back(std::to_string(n));
    char** values = valueArray(key, texts);
    if (!values) {
        logCall(4311, function, 8, "QRXRCNewPtrArray");
        CloseDefaultsFile();
        return 8;
    }
    if (QRXRCAddDefault("BKE", values) != 0) {
        if (qrxrc_reason != QRXRC_EXISTS) {
            logCall(4311, function, 8, "QRXRCAddDefault");
            QRXRCFreePtrArray(values);
            CloseDefaultsFile();
            return 8;
        }
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s,%s", "BKE", key);
        // The entry name already gives the key, so the update starts at values + 1, behind the "@"
        // slot. The array must stay allocated until this call is done.
        if (QRXRCUpdDefault(entry, values + 1) != 0) {
            logCall(4311, function, 8, "QRXRCUpdDefault");
            QRXRCFreePtrArray(values);
            CloseDefaultsFile();
            return 8;
        }
    }
    QRXRCFreePtrArray(values);
    // A file that was not written is a failure the caller must show.
    int result = 0;
    // Up to here the changes are not yet written out, which is why the error exits above simply
    // close the file.
    if (WriteDefaultsFile() != 0) {
        logCall(4311, function, 8, "WriteDefaultsFile");
        result = 8;
    }
    CloseDefaultsFile();
    return result;
}

}  // namespace

extern "C" {

// On any result but 0 the caller's options are unchanged. *options must point to an allocated
// structure, as it is filled and not created here.
int FnReadPrintOpts(print_opts_s** options) {
    std::vector<std::string> v;
    int rc = readEntry("FnReadPrintOpts", "PRINT_OPTS", &v);
    if (rc != 0) return rc;
    // The older form has no "relation list only" in front.
    if (v.size() == 6) v.insert(v.begin(), "0");
    // Six values have become seven by now, so five or fewer fail; values after the seventh are
    // ignored.
    if (v.size() < 7) {
        log(4310, "FnReadPrintOpts", 8, "PRINT_OPTS has too few values");
        return 8;
    }
    print_opts_s* o = *options;
    o->rel_list_only = number(v[0]);
    o->preag = number(v[1]);
    o->bk_details = number(v[2]);
    o->with_address = number(v[3]);
    o->sort = number(v[4]);
    o->sort_key = static_cast<int16_t>(number(v[5]));
    o->order = static_cast<int16_t>(number(v[6]));
    return 0;
}

int FnWritePrintOpts(print_opts_s* o) {
    // The order must be the one FnReadPrintOpts reads, since the values are stored without names.
    return writeEntry("FnWritePrintOpts", "PRINT_OPTS",
                      {o->rel_list_only, o->preag, o->bk_details, o->with_address, o->sort, o->sort_key, o->order});
}

int FnReadSettings(void) {
    std::vector<std::string> v;
    int rc = readEntry("FnReadSettings", "SETTINGS", &v);
    if (rc != 0) return rc;
    if (v.size() < 4) {
        log(4310, "FnReadSettings", 8, "SETTINGS has too few values");
        return 8;
    }
    // All four are replaced together after the count is checked, so a short entry cannot leave a
    // mix of old and new settings.
    BkeSettings = {number(v[0]), number(v[1]), number(v[2]), number(v[3])};
    return 0;
}

int FnWriteSettings(void) {
    const bke_settings_s& s = BkeSettings;
    return writeEntry("FnWriteSettings", "SETTINGS", {s.show_info, s.warn_no_corr, s.with_address, s.hide_end_date});
}

int FnReadInclude(bke_include_s* include) {
    std::vector<std::string> v;
    int rc = readEntry("FnReadInclude", "INCLUDE", &v);
    if (rc != 0) return rc;
    if (v.size() < 3) {
        log(4310, "FnReadInclude", 8, "INCLUDE has too few values");
        return 8;
    }
    // Masks beyond eight characters are cut; "<all>" is the empty mask.
    auto mask = [](const std::string& text, char* out) {
        // The 9 includes the terminator, so both mask fields need at least nine bytes:
        // "ABCDEFGHIJ" is stored as "ABCDEFGH".
        std::snprintf(out, 9, "%s", text == "<all>" ? "" : text.c_str());
    };
    mask(v[0], include->cor_mask);
    mask(v[1], include->own_mask);
    include->list_kind = static_cast<int16_t>(number(v[2]));
    return 0;
}

}  // extern "C"
