// The converters between the buffer forms (0xFF-padded fields) and the record
// forms (zero-terminated fields one byte wider) of the telex and SWIFT control
// data, and the mark of a fresh telex header.
#include <cstring>

#include "fieldlist.h"
#include "fnctrace/fnctrace.h"
#include "msgfrmts/ctldata.h"

namespace {

// Converts telex and SWIFT control data field by field between the padded queue layout and
// zero-terminated records. The exported functions open a function trace and then hand over to the
// header, information or trailer copying. For a telex, field list macros expand to one call per
// field, and templates take the widths from the array types before two byte loops do the copying.
// Nothing is validated here, so every conversion returns QRX_FMT_OK and callers must pass valid
// pointers.
constexpr char kComponent[] = "ZUSYS";
// Unsigned, because plain char may be signed and a pad byte would then compare as -1; readField
// casts each byte for the same reason. A 0xFF inside a text cannot survive a round trip, as
// reading stops there.
constexpr unsigned char kPad = 0xFF;

// Record to buffer: the text up to its zero or the field width, the rest 0xFF.
void writeField(char* field, size_t width, const char* text) {
    size_t n = 0;
    // The width is tested first, so a text without a zero is read no further than the field is
    // wide, and a longer one is cut without notice.
    while (n < width && text[n] != '\0') {
        field[n] = text[n];
        ++n;
    }
    // With width 4, "09" becomes '0', '9', 0xFF, 0xFF. With n equal to width nothing is padded,
    // and only the width ends the text.
    memset(field + n, kPad, width - n);
}

// Buffer to record: the bytes up to the first 0xFF or the width, then zeros
// through the record field's last byte (index width).
void readField(char* text, size_t width, const char* field) {
    size_t n = 0;
    // A zero byte does not stop this loop. The bytes behind it are copied into the record too,
    // though string functions no longer see them, and writing the record back replaces them with
    // padding.
    while (n < width && static_cast<unsigned char>(field[n]) != kPad) {
        text[n] = field[n];
        ++n;
    }
    // The length is at least 1, so the record text is terminated even when the field is full. With
    // width 4 and two bytes copied, indexes 2 to 4 are cleared.
    memset(text + n, 0, width + 1 - n);
}

// Both sizes are deduced from the arrays, so a field whose two forms do not match in width fails
// to compile instead of overrunning.
template <size_t W, size_t R>
void write(char (&field)[W], const char (&text)[R]) {
    static_assert(R == W + 1, "a record field is one byte wider than its buffer field");
    writeField(field, W, text);
}

template <size_t W, size_t R>
void read(char (&text)[R], const char (&field)[W]) {
    static_assert(R == W + 1, "a record field is one byte wider than its buffer field");
    readField(text, W, field);
}

void readHeader(TXHEADER* r, const BUFTELEX* b) {
#define QRX_READ(name) read(r->name, b->header.name);
    QRX_TXHEADER_FIELDS(QRX_READ)
#undef QRX_READ
}

// Sets the terminator although it lies behind the information fields; those fields, bytes 700 to
// 830, keep what they held.
void writeHeader(BUFTELEX* b, const TXHEADER* r) {
#define QRX_WRITE(name) write(b->header.name, r->name);
    QRX_TXHEADER_FIELDS(QRX_WRITE)
#undef QRX_WRITE
    b->terminator = 0;
}

void readInfo(TXINFO* r, const BUFTELEX* b) {
// Information fields sit directly in BUFTELEX, unlike the header fields, hence a different
// expansion under the same macro name.
#define QRX_READ(name) read(r->name, b->name);
    QRX_TXINFO_FIELDS(QRX_READ)
#undef QRX_READ
}

void writeInfo(BUFTELEX* b, const TXINFO* r) {
#define QRX_WRITE(name) write(b->name, r->name);
    QRX_TXINFO_FIELDS(QRX_WRITE)
#undef QRX_WRITE
    b->terminator = 0;
}

}  // namespace

int32_t QRXReadTelex16(TELEX* record, const BUFTELEX* buffer) {
    QRXFuncTrace trace(kComponent, "QRXReadTelex16", __FILE__, __LINE__);
    readHeader(&record->header, buffer);
    readInfo(&record->info, buffer);
    return QRX_FMT_OK;
}

int32_t QRXWriteTelex16(BUFTELEX* buffer, const TELEX* record) {
    QRXFuncTrace trace(kComponent, "QRXWriteTelex16", __FILE__, __LINE__);
    // Each half also sets the terminator, because each can be written alone.
    writeHeader(buffer, &record->header);
    writeInfo(buffer, &record->info);
    return QRX_FMT_OK;
}

int32_t QRXReadTxHeader16(TXHEADER* record, const BUFTELEX* buffer) {
    QRXFuncTrace trace(kComponent, "QRXReadTxHeader16", __FILE__, __LINE__);
    readHeader(record, buffer);
    return QRX_FMT_OK;
}

int32_t QRXWriteTxHeader16(BUFTELEX* buffer, const TXHEADER* record) {
    QRXFuncTrace trace(kComponent, "QRXWriteTxHeader16", __FILE__, __LINE__);
    writeHeader(buffer, record);
    return QRX_FMT_OK;
}

int32_t QRXReadTxInfo16(TXINFO* record, const BUFTELEX* buffer) {
    QRXFuncTrace trace(kComponent, "QRXReadTxInfo16", __FILE__, __LINE__);
    readInfo(record, buffer);
    return QRX_FMT_OK;
}

int32_t QRXWriteTxInfo16(BUFTELEX* buffer, const TXINFO* record) {
    QRXFuncTrace trace(kComponent, "QRXWriteTxInfo16", __FILE__, __LINE__);
    writeInfo(buffer, record);
    return QRX_FMT_OK;
}

int32_t QRXReadSwift16(SWIFT* record, const BUFSWIFT* buffer) {
    QRXFuncTrace trace(kComponent, "QRXReadSwift16", __FILE__, __LINE__);
    read(record->mac, buffer->mac);
    read(record->pac, buffer->pac);
    return QRX_FMT_OK;
}

int32_t QRXWriteSwift16(BUFSWIFT* buffer, const SWIFT* record) {
    QRXFuncTrace trace(kComponent, "QRXWriteSwift16", __FILE__, __LINE__);
    write(buffer->mac, record->mac);
    write(buffer->pac, record->pac);
    buffer->terminator = 0;
    return QRX_FMT_OK;
}

int32_t QRXReadMSGMAC16(char* text, const BUFSWIFT* buffer) {
    QRXFuncTrace trace(kComponent, "QRXReadMSGMAC16", __FILE__, __LINE__);
    // The text is a bare pointer, so no size check is possible here: 128 bytes are written however
    // short the MAC is.
    readField(text, sizeof(buffer->mac), buffer->mac);
    return QRX_FMT_OK;
}

int32_t QRXReadMSGPAC16(char* text, const BUFSWIFT* buffer) {
    QRXFuncTrace trace(kComponent, "QRXReadMSGPAC16", __FILE__, __LINE__);
    readField(text, sizeof(buffer->pac), buffer->pac);
    return QRX_FMT_OK;
}

int32_t QRXWriteMSGMAC16(BUFSWIFT* buffer, const char* text) {
    QRXFuncTrace trace(kComponent, "QRXWriteMSGMAC16", __FILE__, __LINE__);
    // Takes at most 127 characters; the text must end with a zero if it is shorter.
    writeField(buffer->mac, sizeof(buffer->mac), text);
    buffer->terminator = 0;
    return QRX_FMT_OK;
}

int32_t QRXWriteMSGPAC16(BUFSWIFT* buffer, const char* text) {
    QRXFuncTrace trace(kComponent, "QRXWriteMSGPAC16", __FILE__, __LINE__);
    writeField(buffer->pac, sizeof(buffer->pac), text);
    buffer->terminator = 0;
    return QRX_FMT_OK;
}

int32_t QRXInitTxHeader16(BUFTELEX* buffer) {
    QRXFuncTrace trace(kComponent, "QRXInitTxHeader16", __FILE__, __LINE__);
    // Read back, these three bytes give an empty testkey_cal, a blank testkey_rc and a testkey_val
    // that is empty as a string.
    buffer->header.testkey_cal[0] = static_cast<char>(kPad);
    buffer->header.testkey_rc[0] = ' ';
    buffer->header.testkey_val[0] = '\0';
    return QRX_FMT_OK;
}
