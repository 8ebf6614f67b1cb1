// The labels of the formats and the type of a restore file from its first 16
// bytes, compared in a fixed order (the first match wins).
#include "bkutilty/bkfiles.h"

#include <cstring>

namespace {

// The index is the type number taken by fGetRestLabel, so entries must keep their places. The
// table below is numbered differently: its entry 1 is entry 2 here.
const char* const kRestLabels[] = {
    "",
    "ZIBOL/OKV V3.2     ",
    "ZIBOL/OKV V3.2 V2  ",
    "SWIFT key data     ",
    "SWIFT key data V2  ",
    "SWIFT pre-ag data  ",
    "ZIBOL/OKV V3.1     ",
    "ZIBOL/WYB V3 R1    ",
    "ZIBOL/WYB V3 R2    ",
};
const char* const kBackLabels[] = {
    "",
    "ZIBOL/OKV V3.2 V2  ",
    "SWIFT key data     ",
    "SWIFT key data V2  ",
    "SWIFT pre-ag data  ",
};

constexpr unsigned char kRdw[4] = {0x19, 0x64, 0x00, 0x00};
// "Z V3 R1" and "Z V3 R3" in EBCDIC.
constexpr unsigned char kHostR1[7] = {0xE9, 0x40, 0xE5, 0xF3, 0x40, 0xD9, 0xF1};
constexpr unsigned char kHostR3[7] = {0xE9, 0x40, 0xE5, 0xF3, 0x40, 0xD9, 0xF3};

// Enough for the furthest comparisons in fFileTypeOfHeader, which end at byte 11 (host label after
// the prefix) and byte 10 (version).
constexpr uint32_t kHeaderBytes = 16;

bool at(const unsigned char* h, const void* text, size_t n) { return std::memcmp(h, text, n) == 0; }

}  // namespace

// The text is static and must not be freed. A number outside the table gives null.
const char* fGetRestLabel(int32_t type) { return type >= 0 && type <= 8 ? kRestLabels[type] : nullptr; }

const char* fGetBackLabel(int32_t format) { return format >= 0 && format <= 4 ? kBackLabels[format] : nullptr; }

// *type is set as soon as the format is known, so it is also valid with BK_BAD_VERSION.
// BK_NOT_BACKUP_FILE and BK_HOST_NO_PREFIX leave it unchanged.
int32_t fFileTypeOfHeader(const unsigned char* h, uint32_t length, RESTFORMAT* type) {
    if (length < kHeaderBytes) return BK_NOT_BACKUP_FILE;
    RESTFORMAT found = REST_NONE;
    if (at(h, "V3R1", 4)) found = REST_Z31;
    else if (at(h, "V3R20000", 8)) found = REST_Z32;
    else if (at(h, "V3R2NOV0", 8)) found = REST_Z32NOV;
    else if (at(h, "********", 8)) found = REST_SWAUT;
    else if (at(h, "AUTHKEYS", 8)) found = REST_SWAUT2;
    else if (at(h, "PREAGREE", 8)) found = REST_SWPREAG;
    else if ((at(h, kRdw, 4) && at(h + 4, kHostR1, 7)) || at(h, kHostR1, 7)) found = REST_WYB;
    else if (at(h, kRdw, 4) && at(h + 4, kHostR3, 7)) found = REST_WYB96NOV;
    else if (at(h, kHostR3, 7)) return BK_HOST_NO_PREFIX;
    else return BK_NOT_BACKUP_FILE;
    *type = found;
    // The two host formats are complete with their label. The others carry a two-digit version at
    // byte 8: a header beginning "V3R2000001" is REST_Z32 with the expected "01", while
    // "V3R2000002" gives BK_BAD_VERSION.
    if (found == REST_WYB || found == REST_WYB96NOV) return 0;
    const char* version = found == REST_SWAUT2 ? "02" : "01";
    return at(h + 8, version, 2) ? 0 : static_cast<int32_t>(BK_BAD_VERSION);
}

int32_t fGetFileType(const char* path, RESTFORMAT* type, BACK_RESP_FN resp) {
    int fd = 0;
    int32_t rc = fOpenReadFile(path, &fd, resp);
    if (rc != 0) return rc;
    unsigned char header[kHeaderBytes] = {};
    uint32_t read = 0;
    rc = fReadFile(fd, header, kHeaderBytes, &read, resp);
    fCloseFile(fd);
    // A file shorter than the header cannot be a backup file, so the short read becomes that
    // answer. Other read errors were already sent by fReadFile and are returned without a second
    // message.
    if (rc == BK_RC_SHORT_READ) rc = static_cast<int32_t>(BK_NOT_BACKUP_FILE);
    else if (rc == 0) rc = fFileTypeOfHeader(header, read, type);
    else return rc;
    if (rc != 0 && resp) resp(static_cast<uint32_t>(rc), 0);
    return rc;
}
