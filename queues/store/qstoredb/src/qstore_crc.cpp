// The field-group checksums of a message row and their test after a fetch.
#include <algorithm>
#include <initializer_list>

#include "crcsum16/crcsum16.h"
#include "qmanager/qchecks.h"
#include "qstore_base.h"
#include "qstoredb/qstorecrc.h"

using qstore::fieldLength;

namespace {

// Takes the array by reference so that N is the field's real size. Only the characters before the
// terminator count: "AB" in a 9-byte field is summed over 2 bytes, whatever follows them.
template <size_t N>
uint16_t fieldCrc(const char (&field)[N]) {
    return field_crc(fieldLength(field, N), field);
}

// The sum of the CRCs of the fields, as the stored signed 16-bit value.
int16_t groupSum(std::initializer_list<uint16_t> crcs) {
    // Adds in 32 bits and keeps the low 16: 65535 + 2 = 65537 is stored as 1. A sum of 40000
    // becomes -25536 in the signed column, and since both sides of a comparison are converted
    // alike, the sign does no harm. The order of the list does not matter.
    uint32_t sum = 0;
    for (uint16_t crc : crcs) sum += crc;
    return static_cast<int16_t>(static_cast<uint16_t>(sum));
}

constexpr char kTextChanged[] = "Message Text changed by external";
constexpr char kControlChanged[] = "Control fields changed by external";
constexpr char kTraceChanged[] = "Trace fields changed by external";
constexpr char kMsgstatsChanged[] = "Msgstats fields changed by external";
constexpr char kKeysChanged[] = "Keys fields changed by external";
constexpr char kQueueChanged[] = "Queue Name changed by external";

void reportChanged(QMGTBUF* buf, const char* text) {
    fill_if_error(QMGT_RC_ERROR, QMGT_RS_CHANGED_EXTERNALLY, 0, 0, 0, qstore::kModule, "check_crc", text, &buf->qmgtca,
                  __FILE__, __LINE__);
}

// Tests one group; a mismatch is reported into buf's area.
bool groupMatches(QMGTBUF* buf, int16_t computed, int16_t stored, const char* text) {
    if (computed == stored) return true;
    reportChanged(buf, text);
    return false;
}

}  // namespace

// The table, not the bit values, sets the order of the reports: with kGroupQueue and kGroupText
// both set, the text is reported first and the queue last. No bits set means no report.
void qstore::reportChangedGroups(QMGTBUF* buf, unsigned groups) {
    const struct {
        unsigned group;
        const char* text;
    } order[] = {{kGroupText, kTextChanged},         {kGroupControl, kControlChanged}, {kGroupTrace, kTraceChanged},
                 {kGroupMsgstats, kMsgstatsChanged}, {kGroupKeys, kKeysChanged},       {kGroupQueue, kQueueChanged}};
    for (const auto& g : order)
        if (groups & g.group) reportChanged(buf, g.text);
}

int32_t init_crc() {
    crc_tab_init();
    return 0;
}

uint16_t field_crc(size_t length, const void* address) {
    // An empty field adds 0 to its group's sum, and calccrc is not called for it.
    if (length == 0) return 0;
    return calccrc(static_cast<const unsigned char*>(address), 1, static_cast<unsigned>(length));
}

// The choice of fields in each group is part of the stored data: adding or dropping one here would
// make rows already written fail check_crc.
int16_t crc_keys(const QMGTBUF& buf) {
    return groupSum({fieldCrc(buf.key1), fieldCrc(buf.key2), fieldCrc(buf.key3)});
}

int16_t crc_msgstats(const QMGTBUF& buf) {
    // prt enters as its plain value, not as a CRC. A negative one wraps: -1 adds 65535, which
    // lowers the 16-bit sum by one.
    return groupSum({fieldCrc(buf.tid), fieldCrc(buf.createtime), fieldCrc(buf.sent), static_cast<uint16_t>(buf.prt)});
}

int16_t crc_trace(const QMGTBUF& buf) {
    return groupSum({fieldCrc(buf.truid), fieldCrc(buf.trfun), fieldCrc(buf.trerr), fieldCrc(buf.trdat),
                     fieldCrc(buf.trtim)});
}

int16_t crc_control(const QMGTBUF& buf) {
    return groupSum({fieldCrc(buf.ok), fieldCrc(buf.ack), fieldCrc(buf.route), fieldCrc(buf.comment),
                     fieldCrc(buf.txt1), fieldCrc(buf.txt2), fieldCrc(buf.txt3), fieldCrc(buf.txt4),
                     fieldCrc(buf.txt5)});
}

int16_t crc_queue(const QMGTBUF& buf) { return static_cast<int16_t>(fieldCrc(buf.queue)); }

int16_t crc_text(const QMGTBUF& buf) {
    // A length beyond the text field is never read past it.
    size_t length = std::min<size_t>(buf.length, QMGT_MAX_TEXT);
    // The text is measured by its length, not by a terminator, so zero bytes inside it count too.
    return static_cast<int16_t>(field_crc(length, buf.text));
}

int32_t check_crc(QMGTBUF* buf, int16_t stored_queue, int16_t stored_keys, int16_t stored_msgstats,
                  int16_t stored_trace, int16_t stored_control, int16_t stored_text) {
    // The groups are joined with &=, which does not stop at the first mismatch, so each selected
    // group is tested and gets its own report.
    bool ok = true;
    auto text = [&] {
        // A buffer without text is not compared: its sum would be 0 and would clash with the
        // stored sum of a row whose text was simply not fetched.
        if (buf->length > 0) ok &= groupMatches(buf, crc_text(*buf), stored_text, kTextChanged);
    };
    auto control = [&] {
        ok &= groupMatches(buf, crc_control(*buf), stored_control, kControlChanged);
    };
    auto trace = [&] { ok &= groupMatches(buf, crc_trace(*buf), stored_trace, kTraceChanged); };
    auto msgstats = [&] {
        ok &= groupMatches(buf, crc_msgstats(*buf), stored_msgstats, kMsgstatsChanged);
    };
    auto keys = [&] { ok &= groupMatches(buf, crc_keys(*buf), stored_keys, kKeysChanged); };
    auto queue = [&] { ok &= groupMatches(buf, crc_queue(*buf), stored_queue, kQueueChanged); };

    // The option picks the groups that q_update writes under the same option; QMGT_KEYS, for
    // example, covers keys and msgstats in both. The queue name is tested only with QMGT_NULL.
    switch (buf->option) {
    case QMGT_NULL:
        text();
        control();
        trace();
        msgstats();
        keys();
        queue();
        break;
    case QMGT_TEXT:
        text();
        break;
    case QMGT_TRACE:
        trace();
        break;
    case QMGT_C_TRACE:
        trace();
        control();
        break;
    case QMGT_KEYS:
        keys();
        msgstats();
        break;
    // Any other option tests nothing and returns QMGT_RC_OK.
    default:
        break;
    }
    // One mismatch is enough for the error; which groups differ is told only by the reports.
    return ok ? QMGT_RC_OK : QMGT_RC_ERROR;
}
