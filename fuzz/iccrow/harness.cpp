// The rows of the chip card tables as the chip card table library reads them:
// rows that other programs or an earlier version wrote, with any column NULL,
// shorter or longer than its width, or holding any bytes. The input is the
// values of one set row (15 columns), one card row (17) and one LT access row
// (6) in table order, each a flag byte (bit 0: NULL), then a 16-bit
// little-endian length and that many bytes; missing values are NULL. Every
// text the library hands back must be terminated within its field, and no
// field may be written past its end.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzzsupport.h"
#include "icctabls/icctabls.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "usetabls/usetabls.h"

namespace {

// One column value. It starts as NULL, so a value the input no longer reaches is bound as NULL
// without further code.
struct Value {
    bool null = true;
    std::string bytes;
};

// Takes n values from *at on and moves *at behind them, so successive calls share one position.
// The result has n entries even when the input runs out, because insert() binds one parameter per
// entry. With the bytes 00 03 00 41 42 the stated length 3 is cut to the 2 bytes left and the
// value is "AB".
std::vector<Value> takeValues(const uint8_t* data, size_t size, size_t* at, int n) {
    std::vector<Value> values(n);
    for (Value& v : values) {
        if (*at >= size) break;
        uint8_t flag = data[(*at)++];
        size_t length = 0;
        // With fewer than two bytes left the length stays 0 and nothing is consumed; a single
        // leftover byte then becomes the flag of the next value.
        if (*at + 2 <= size) {
            length = data[*at] | (data[*at + 1] << 8);
            *at += 2;
        }
        // *at never exceeds size here, so the subtraction cannot wrap.
        if (length > size - *at) length = size - *at;
        // The bytes of a NULL value are consumed too, so changing the flag bit does not shift the
        // values behind it.
        v.null = (flag & 1) != 0;
        v.bytes.assign(reinterpret_cast<const char*>(data + *at), length);
        *at += length;
    }
    return values;
}

// Binds the values by position, counted from 1; their number must equal the markers in the
// statement.
void insert(const char* sql, const std::vector<Value>& values) {
    rdx::Statement st(sql);
    for (size_t i = 0; i < values.size(); ++i) {
        const int pos = static_cast<int>(i + 1);
        if (values[i].null) st.bindNull(pos);
        else st.bindVarchar(pos, values[i].bytes);
    }
    // Each row is committed or rolled back by itself. A refused row is no failure of the run: the
    // walks below simply find fewer rows.
    if (st.execute() == 0) rdx::current().commit();
    else rdx::current().rollback();
}

// A field of N bytes followed by a guard that no call may touch.
template <size_t N>
struct Guarded {
    char field[N];
    char guard[8];
    // The field starts without a terminator, so a call that reports success but leaves it
    // unwritten fails check(). Both members are char arrays, so the guard lies directly behind the
    // field.
    Guarded() {
        std::memset(field, 'x', N);
        std::memset(guard, 0x5A, sizeof guard);
    }
    void check() const {
        for (char g : guard)
            if (g != 0x5A) std::abort();
        // At most N - 1 characters may stand before the terminator: a Guarded<3> takes two.
        if (strnlen(field, N) >= N) std::abort();
    }
};

// For records that carry keys in as well as results out, hence zeroed rather than filled. The
// guard shows only writes past the whole record; single fields inside it need terminated().
template <class Record>
struct GuardedRecord {
    Record record;
    char guard[8];
    GuardedRecord() {
        std::memset(&record, 0, sizeof record);
        std::memset(guard, 0x5A, sizeof guard);
    }
    void check() const {
        for (char g : guard)
            if (g != 0x5A) std::abort();
    }
};

void terminated(const char* field, size_t size) {
    if (strnlen(field, size) >= size) std::abort();
}

}  // namespace

// The steps run in order and the first failure aborts, so no input runs without the tables. The
// schema script is looked for under QRX_PATH, or the current directory when that is not set.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    rdx::Connection setup;
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &setup) != 0 ||
        setup.runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0 ||
        init_use_sql() != 0)
        std::abort();
    setup.close();
    return 0;
}

// The three takeValues calls must stay in this order, since each begins where the one before
// stopped. The inserted rows are then read back through both cursors and deleted at the end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    const std::vector<Value> set = takeValues(data, size, &at, 15);
    const std::vector<Value> card = takeValues(data, size, &at, 17);
    const std::vector<Value> rights = takeValues(data, size, &at, 6);
    insert("INSERT INTO QRXICCSET (SETID, RECEIPTVAL, STATUS, DEST, ORDERDATE, RECEIPTDATE, ACTDATE, "
           "ACTTIME, CARDSKIND0, CARDSKIND2, CARDSKIND1, LASTCHANGE, USOFCARD, CURMARK, ORDERNO) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           set);
    insert("INSERT INTO QRXICCCARD (CARDNO, SETID, DEST, CARDKIND, CARDSTATE, HOLDER, HOLDER2, CARDINFO1, "
           "CARDINFO2, CARDINFO3, CARDINFO4, CARDINFO5, CARDINFO6, CARDINFO7, CARDINFO8, WHITELIST, LASTCHANGE) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           card);
    insert("INSERT INTO QRXICCLTACC (SETID, DEST, CARDNO, LTLETTER, RIGHT1, RIGHT2) VALUES (?, ?, ?, ?, ?, ?)",
           rights);

    // The set walk, then the set's reads and its card count.
    Guarded<3> setId, k0, k2, k1, mark;
    Guarded<7> receipt, actTime;
    Guarded<16> status;
    Guarded<14> environment;
    Guarded<9> dest, orderDate, receiptDate, actDate;
    Guarded<27> lastChange;
    Guarded<20> usof;
    short orderNumber = 0;
    // A cursor that does not open skips its walk, and any nonzero fetch ends it, whether the rows
    // are used up or the read failed.
    if (open_icc_set_cursor() == 0) {
        while (fetch_icc_set_record(setId.field, receipt.field, status.field, environment.field, dest.field,
                                    orderDate.field, receiptDate.field, actDate.field, actTime.field, k0.field,
                                    k2.field, k1.field, lastChange.field, usof.field, mark.field,
                                    &orderNumber) == 0) {
            // The checks come before the fields serve as keys for the reads below.
            for (const auto* g : {&setId, &k0, &k2, &k1, &mark}) g->check();
            for (const auto* g : {&receipt, &actTime}) g->check();
            for (const auto* g : {&dest, &orderDate, &receiptDate, &actDate}) g->check();
            status.check();
            environment.check();
            lastChange.check();
            usof.check();
            GuardedRecord<READSETRECORD> r;
            std::memcpy(r.record.set_id, setId.field, sizeof r.record.set_id);
            std::memcpy(r.record.destination, dest.field, sizeof r.record.destination);
            // The result is not looked at: a set that is not found is allowed, and a record left
            // zeroed passes the checks that follow.
            read_set(&r.record);
            r.check();
            terminated(r.record.status, sizeof r.record.status);
            terminated(r.record.current_mark, sizeof r.record.current_mark);
            GuardedRecord<SETRECORD> counted;
            std::memcpy(counted.record.set_id, setId.field, sizeof counted.record.set_id);
            std::memcpy(counted.record.destination, dest.field, sizeof counted.record.destination);
            // Keeps the kind within 0 to 3 whatever number the row held: 6 gives 2, -1 gives 3.
            counted.record.card_kind = orderNumber & 3;
            update_set_cards(&counted.record);
            counted.check();
        }
        close_icc_set_cursor();
    }

    // The card walk, each card read, its rights walked.
    Guarded<20> number;
    Guarded<5> kind;
    Guarded<31> holder;
    Guarded<16> state;
    if (open_icc_total_card_cursor() == 0) {
        while (fetch_icc_total_card_record(setId.field, dest.field, number.field, kind.field, holder.field,
                                           state.field, lastChange.field) == 0) {
            setId.check();
            dest.check();
            number.check();
            kind.check();
            holder.check();
            state.check();
            lastChange.check();
            GuardedRecord<READCARDRECORD> r;
            std::memcpy(r.record.card_number, number.field, sizeof r.record.card_number);
            read_card(&r.record);
            r.check();
            // The first pair spells out its type because the bare braces behind it give the
            // compiler nothing to deduce from. The widths include the terminator.
            for (auto [field, width] : {std::pair<const char*, size_t>{r.record.holder_name, 31},
                                        {r.record.card_state, 16}, {r.record.card_info8, 5},
                                        {r.record.last_change, 27}, {r.record.white_list, 3}})
                terminated(field, width);
            // This cursor runs inside the open card walk and is closed before the next card is
            // fetched.
            if (open_lt_access_cursor(number.field) == 0) {
                GuardedRecord<LTACCESSRECORD> rights;
                while (fetch_lt_access_record(&rights.record) == 0) {
                    rights.check();
                    terminated(rights.record.right1_read, sizeof rights.record.right1_read);
                    terminated(rights.record.right2, sizeof rights.record.right2);
                }
                close_lt_access_cursor();
            }
        }
        close_icc_total_card_cursor();
    }

    rdx::Connection connection = rdx::current();
    // Empties the tables so that the next input meets only its own rows and a failing input can be
    // repeated alone.
    for (const char* sql : {"DELETE FROM QRXICCSET", "DELETE FROM QRXICCCARD", "DELETE FROM QRXICCLTACC"}) {
        rdx::Statement clear(sql);
        clear.execute();
    }
    connection.commit();
    return 0;
}
