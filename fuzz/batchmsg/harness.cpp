// The ZOV batch process's intake of a message read from its queues (the
// message record filled from the queue buffer, its message type, the fields
// of a key exchange message, the entries of a certificate list, and the copy
// back before a route) and of the values of its environment options. The
// first byte chooses: even a queue message (the rest is the text, its length
// word taken from the next two bytes), odd an option value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bkemsg.h"
#include "certlists.h"
#include "msgrec.h"
#include "options.h"
#include "qmanager/qmgtbuf.h"

namespace {

void message(const uint8_t* data, size_t size) {
    static auto buffer = std::make_unique<QMGTBUF>();
    static auto record = std::make_unique<useb_msg_s>();
    if (size < 2) return;
    std::memset(buffer.get(), 0, sizeof *buffer);
    uint16_t length = 0;
    std::memcpy(&length, data, 2);
    data += 2;
    size -= 2;
    const size_t room = QMGT_MAX_TEXT;
    const size_t n = size < room ? size : room;
    std::memcpy(buffer->text, data, n);
    buffer->length = length;
    useb_fill_record(record.get(), buffer.get());
    if (record->length < 0 || record->length > USEB_TEXT_SIZE || record->text[record->length] != '\0') std::abort();
    // The type is the three bytes behind "{2:" and the direction letter, as
    // they stand (zero bytes too), or nothing for a shorter text.
    char type[4];
    useb_message_type(record.get(), type);
    if (record->length >= 36 ? std::memcmp(type, record->text + 33, 3) != 0 || type[3] != '\0' : type[0] != '\0')
        std::abort();
    // The key exchange fields come from within the text, each one terminated.
    {
        const std::string text(record->text, static_cast<size_t>(record->length));
        bke_fields_s f;
        bke_parse(text.data(), record->length, &f);
        for (const char* v : {f.trn, f.related, f.receiver, f.originator, f.version, f.ida, f.erf, f.macValue})
            if (std::strlen(v) > 16) std::abort();
        if (f.iddCount < 0 || f.iddCount > BKE_MAX_IDD || f.csm >= record->length || f.mac >= record->length) std::abort();
        // A certificate list of an MT 092 or MT 094 from anywhere in the text.
        for (int from : {0, 47, record->length / 2}) {
            std::vector<std::string> entries;
            const int rc = useb_cv_entries(text.data(), record->length, from, &entries);
            if ((rc != 0 && rc != 8) || entries.size() > text.size() / 17 + 1) std::abort();
            for (const std::string& e : entries)
                if (e.size() != 16 || text.find(e) == std::string::npos) std::abort();
            const int list = useb_mt094_list(text.data(), record->length, from);
            if (list < -1 || list > record->length) std::abort();
        }
    }
    const std::string before(buffer->text, buffer->length < room ? buffer->length : room);
    const uint16_t lengthBefore = buffer->length;
    useb_copy_record(buffer.get(), record.get());
    // A text the record could not hold stays whole in the buffer; one it held
    // comes back as read (less a last zero byte).
    if (!record->whole) {
        if (buffer->length != lengthBefore || std::memcmp(buffer->text, before.data(), before.size()) != 0)
            std::abort();
    } else if (buffer->length != record->length ||
               std::memcmp(buffer->text, before.data(), static_cast<size_t>(record->length)) != 0) {
        std::abort();
    }
}

void option(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const char* v = value.c_str();
    const int check = usebtch_check_autobkend(v);
    if (check != 0 && check != -2) std::abort();
    const int keep = usebtch_keep_del(v);
    const int low = usebtch_version_low(v);
    if (keep < 0 || keep > 999 || low < 0 || low > 999) std::abort();
    usebtch_usepc_noted(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0)
        message(data + 1, size - 1);
    else
        option(data + 1, size - 1);
    return 0;
}
