// The chip card sets: count, walk, order, receipt, card counts, the set view's
// changes, the status steps of the life cycle and the delete. A set row is
// named by its last change, which every write renews; the changes that touch
// several rows run in one unit of work and are undone as a whole when one of
// their statements fails.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icc.h"
#include "icctabls/icctabls.h"
#include "rdx/connection.h"

namespace {

using icc::fieldText;
using icc::putText;

// Widths of the set columns.
enum : std::size_t {
    kSetId = 2, kReceipt = 6, kStatus = 15, kDest = 8, kDate = 8, kTime = 6, kCount = 2,
    kStamp = 26, kUsof = 19, kMark = 2, kCardNo = 19
};

icc::Walk& setWalk() {
    static icc::Walk walk(
        "SELECT SETID, RECEIPTVAL, STATUS, DEST, ORDERDATE, RECEIPTDATE, ACTDATE, ACTTIME, "
        "CARDSKIND0, CARDSKIND2, CARDSKIND1, LASTCHANGE, USOFCARD, CURMARK, ORDERNO "
        "FROM QRXICCSET ORDER BY DEST, SETID, LASTCHANGE");
    return walk;
}

// A count text as a number: its leading decimal digits (none: 0).
int countOf(const std::string& text) { return std::atoi(icc::cut(text).c_str()); }

// The status text of a record field, without trailing blanks.
std::string statusOf(std::string_view field) { return icc::cut(std::string(field)); }

// Gives every set of the destination in status from (but the set keep) the
// status to, each with a new stamp of its own (the stamp names the row).
int32_t moveStatus(const std::string& destination, const char* from, const char* to,
                   const std::string& keepSetId) {
    rdx::Statement find("SELECT LASTCHANGE FROM QRXICCSET WHERE DEST = ? AND STATUS = ? AND SETID <> ?");
    find.bindChar(1, destination, kDest).bindChar(2, from, kStatus).bindChar(3, keepSetId, kSetId);
    std::vector<std::string> stamps;
    int32_t code = find.open();
    while (code == RDX_SQL_OK && (code = find.fetch()) == RDX_SQL_OK) {
        std::string stamp;
        code = find.columnText(1, &stamp);
        stamps.push_back(stamp);
    }
    if (find.isOpen()) find.close();
    if (code != RDX_SQL_NOT_FOUND) return code;
    for (const std::string& old : stamps) {
        icc::Stamp stamp;
        if ((code = icc::newStamp(stamp)) != RDX_SQL_OK) return code;
        rdx::Statement move("UPDATE QRXICCSET SET STATUS = ?, LASTCHANGE = ? WHERE LASTCHANGE = ?");
        move.bindChar(1, to, kStatus).bindChar(2, stamp, kStamp).bindChar(3, old, kStamp);
        if ((code = move.execute()) != RDX_SQL_OK) return code;
    }
    return RDX_SQL_OK;
}

long insertSet(const SETRECORD* record, bool withSetId) {
    icc::Stamp stamp;
    int32_t code = icc::newStamp(stamp);
    if (code != RDX_SQL_OK) return code;
    rdx::Statement insert(withSetId
        ? "INSERT INTO QRXICCSET (DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, CARDSKIND1, ORDERNO, "
          "LASTCHANGE, SETID) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
        : "INSERT INTO QRXICCSET (DEST, ORDERDATE, CARDSKIND0, CARDSKIND2, CARDSKIND1, ORDERNO, "
          "LASTCHANGE) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bindChar(1, fieldText(record->destination), kDest)
        .bindChar(2, fieldText(record->order_date), kDate)
        .bindChar(3, fieldText(record->cards_kind0), kCount)
        .bindChar(4, fieldText(record->cards_kind2), kCount)
        .bindChar(5, fieldText(record->cards_kind1), kCount)
        .bindInt16(6, record->order_number)
        .bindChar(7, stamp, kStamp);
    if (withSetId) insert.bindChar(8, fieldText(record->set_id), kSetId);
    return icc::commitEnd(insert.execute());
}

}  // namespace

long get_icc_set_count(short* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXICCSET");
    return icc::commitKeep(icc::count(st, count));
}

long open_icc_set_cursor(void) { return setWalk().open(); }

long fetch_icc_set_record(char* set_id, char* receipt_value, char* status, char* environment,
                          char* destination, char* order_date, char* receipt_date,
                          char* activation_date, char* activation_time, char* cards_kind0,
                          char* cards_kind2, char* cards_kind1, char* last_change, char* usof_card,
                          char* current_mark, short* order_number) {
    icc::Walk& walk = setWalk();
    int32_t code = walk.fetch();
    const std::string& dest = walk.value(4);
    putText(set_id, kSetId + 1, walk.value(1));
    putText(receipt_value, kReceipt + 1, walk.value(2));
    putText(status, kStatus + 1, walk.value(3), true);
    putText(environment, 14, dest.size() >= 8 && dest[7] == '0' ? "TEST/TRAINING" : "LIVE");
    putText(destination, kDest + 1, dest);
    putText(order_date, kDate + 1, walk.value(5));
    putText(receipt_date, kDate + 1, walk.value(6));
    putText(activation_date, kDate + 1, walk.value(7));
    putText(activation_time, kTime + 1, walk.value(8));
    putText(cards_kind0, kCount + 1, walk.value(9), true);
    putText(cards_kind2, kCount + 1, walk.value(10), true);
    putText(cards_kind1, kCount + 1, walk.value(11), true);
    putText(last_change, kStamp + 1, walk.value(12));
    putText(usof_card, kUsof + 1, walk.value(13));
    putText(current_mark, kMark + 1, walk.value(14));
    *order_number = walk.number(15);
    return code;
}

long close_icc_set_cursor(void) { return icc::commitKeep(setWalk().close()); }

long add_set(SETRECORD* record) { return insertSet(record, false); }

long add_set2(SETRECORD* record) { return insertSet(record, true); }

long read_set(READSETRECORD* record) {
    // Prepared once per connection: a card list reads a set per run of its cards.
    static rdx::Statement st("SELECT STATUS, CURMARK, ORDERNO FROM QRXICCSET WHERE SETID = ? AND DEST = ?");
    st.bindChar(1, fieldText(record->set_id), kSetId).bindChar(2, fieldText(record->destination), kDest);
    record->current_mark[0] = '\0';
    int32_t code = st.selectRow();
    if (code == RDX_SQL_OK) {
        std::vector<std::string> row;
        code = icc::rowTexts(st, &row);
        if (code == RDX_SQL_OK) {
            putText(record->status, row[0]);
            putText(record->current_mark, row[1]);
            record->order_number = static_cast<int16_t>(std::atoi(row[2].c_str()));
        }
    }
    icc::copySqlca(&record->sqlca);
    return icc::commitKeep(code);
}

namespace {

// The receipt of update_set inside the open unit of work: the statement's
// code, ICC_SET_HELD when the set id is the destination's already.
long recordReceipt(const SETUPDATERECORD* record) {
    rdx::Statement exists("SELECT 1 FROM QRXICCSET WHERE SETID = ? AND DEST = ?");
    exists.bindChar(1, fieldText(record->set_id), kSetId)
        .bindChar(2, fieldText(record->destination), kDest);
    int32_t code = exists.selectRow();
    if (code == RDX_SQL_OK) return ICC_SET_HELD;  // received already
    if (code != RDX_SQL_NOT_FOUND) return code;
    icc::Stamp stamp;
    if ((code = icc::newStamp(stamp)) != RDX_SQL_OK) return code;
    rdx::Statement st(
        "UPDATE QRXICCSET SET SETID = ?, RECEIPTDATE = ?, RECEIPTVAL = ?, USOFCARD = ?, "
        "STATUS = 'IN_STOCK       ', LASTCHANGE = ? WHERE LASTCHANGE = ?");
    st.bindChar(1, fieldText(record->set_id), kSetId)
        .bindChar(2, fieldText(record->receipt_date), kDate)
        .bindChar(3, fieldText(record->receipt_value), kReceipt)
        .bindChar(4, fieldText(record->usof_card), kUsof)
        .bindChar(5, stamp, kStamp)
        .bindChar(6, fieldText(record->last_change), kStamp);
    return st.execute();
}

}  // namespace

long update_set(SETUPDATERECORD* record) {
    rdx::Connection connection = rdx::current();
    int32_t code = connection.beginWrite();
    if (code != RDX_SQL_OK) return code;
    const long rc = recordReceipt(record);
    if (rc == ICC_SET_HELD) {
        connection.rollback();
        return rc;
    }
    return icc::commitEnd(static_cast<int32_t>(rc));
}

long ack_set(SETUPDATERECORD* record, const ADDCARDRECORD* cards, short count) {
    rdx::Connection connection = rdx::current();
    int32_t code = connection.beginWrite();
    if (code != RDX_SQL_OK) return code;
    long rc = recordReceipt(record);
    for (short i = 0; rc == RDX_SQL_OK && i < count; ++i)
        rc = icc::insertCardRow(cards[i].destination, cards[i].card_number, cards[i].card_kind, nullptr);
    if (rc != RDX_SQL_OK) {
        connection.rollback();
        return rc;
    }
    return connection.commit();
}

long update_set_cards(SETRECORD* record) {
    rdx::Statement read(
        "SELECT CARDSKIND0, CARDSKIND1, CARDSKIND2 FROM QRXICCSET WHERE SETID = ? AND DEST = ?");
    read.bindChar(1, fieldText(record->set_id), kSetId)
        .bindChar(2, fieldText(record->destination), kDest);
    int32_t code = read.selectRow();
    std::vector<std::string> row;
    if (code == RDX_SQL_OK) code = icc::rowTexts(read, &row);
    if (code != RDX_SQL_OK) return code;
    int counts[3] = {countOf(row[0]), countOf(row[1]), countOf(row[2])};  // by kind 0, 1, 2
    const int kind = record->card_kind;
    if (kind >= 0 && kind <= 2) {
        // Two characters hold no count beyond 99.
        if (counts[kind] >= 99) return ICC_COUNT_FULL;
        ++counts[kind];
    }
    char text[3][4];
    for (int k = 0; k < 3; ++k) std::snprintf(text[k], sizeof text[k], "%d", counts[k]);
    rdx::Statement write(
        "UPDATE QRXICCSET SET CARDSKIND0 = ?, CARDSKIND1 = ?, CARDSKIND2 = ?, LASTCHANGE = ? "
        "WHERE SETID = ? AND DEST = ?");
    icc::Stamp stamp;
    if ((code = icc::newStamp(stamp)) != RDX_SQL_OK) return code;
    write.bindChar(1, text[0], kCount).bindChar(2, text[1], kCount).bindChar(3, text[2], kCount)
        .bindChar(4, stamp, kStamp)
        .bindChar(5, fieldText(record->set_id), kSetId)
        .bindChar(6, fieldText(record->destination), kDest);
    return icc::commitEnd(write.execute());
}

long viewchng_set(VIEWCHNGSETRECORD* record) {
    rdx::Connection connection = rdx::current();
    int32_t code = connection.beginWrite();
    if (code != RDX_SQL_OK) return code;
    const std::string_view setId = fieldText(record->set_id);
    const std::string_view dest = fieldText(record->destination);
    const std::string_view lastChange = fieldText(record->last_change);

    // The row the view was read from, unless another user changed it since.
    rdx::Statement read("SELECT 1 FROM QRXICCSET WHERE LASTCHANGE = ?");
    code = read.bindChar(1, lastChange, kStamp).selectRow();
    if (code == RDX_SQL_NOT_FOUND) {
        connection.commit();
        return -1;
    }
    if (code != RDX_SQL_OK) return icc::allOrNothing(code);

    // The set as it is now under the shown set id and destination; the row the
    // view was read from comes first when it still stands there.
    rdx::Statement now(
        "SELECT LASTCHANGE FROM QRXICCSET WHERE SETID = ? AND DEST = ? "
        "ORDER BY CASE WHEN LASTCHANGE = ? THEN 0 ELSE 1 END LIMIT 1");
    now.bindChar(1, setId, kSetId).bindChar(2, dest, kDest).bindChar(3, lastChange, kStamp);
    code = now.selectRow();
    if (code == RDX_SQL_OK) {
        std::string stamp;
        if ((code = now.columnText(1, &stamp)) != RDX_SQL_OK) return icc::allOrNothing(code);
        if (icc::cut(stamp) != icc::cut(std::string(lastChange))) {
            connection.commit();
            return 1;  // another set holds that id and destination
        }
    } else if (code == RDX_SQL_NOT_FOUND) {
        // The view changed the set id or the destination: its cards and their
        // LT access rows go with it.
        rdx::Statement old("SELECT SETID, DEST FROM QRXICCSET WHERE LASTCHANGE = ?");
        old.bindChar(1, lastChange, kStamp);
        code = old.selectRow();
        if (code == RDX_SQL_OK) {
            std::string oldSetId, oldDest;
            old.columnText(1, &oldSetId);
            old.columnText(2, &oldDest);
            icc::Stamp stamp;
            code = icc::newStamp(stamp);
            if (code == RDX_SQL_OK) {
                rdx::Statement cards(
                    "UPDATE QRXICCCARD SET SETID = ?, DEST = ?, LASTCHANGE = ? WHERE SETID = ? AND DEST = ?");
                cards.bindChar(1, setId, kSetId).bindChar(2, dest, kDest).bindChar(3, stamp, kStamp)
                    .bindChar(4, oldSetId, kSetId).bindChar(5, oldDest, kDest);
                code = cards.execute();
            }
            if (code == RDX_SQL_OK || code == RDX_SQL_NOT_FOUND) {
                rdx::Statement rights(
                    "UPDATE QRXICCLTACC SET SETID = ?, DEST = ? WHERE SETID = ? AND DEST = ?");
                rights.bindChar(1, setId, kSetId).bindChar(2, dest, kDest)
                    .bindChar(3, oldSetId, kSetId).bindChar(4, oldDest, kDest);
                code = rights.execute();
            }
            if (code != RDX_SQL_OK && code != RDX_SQL_NOT_FOUND) return icc::allOrNothing(code);
        } else if (code != RDX_SQL_NOT_FOUND) {
            return icc::allOrNothing(code);
        }
    } else {
        return icc::allOrNothing(code);
    }

    icc::Stamp stamp;
    if ((code = icc::newStamp(stamp)) != RDX_SQL_OK) return icc::allOrNothing(code);
    rdx::Statement st(
        "UPDATE QRXICCSET SET SETID = ?, STATUS = ?, DEST = ?, RECEIPTVAL = ?, CARDSKIND1 = ?, "
        "CARDSKIND0 = ?, CARDSKIND2 = ?, ORDERNO = ?, ORDERDATE = ?, RECEIPTDATE = ?, ACTDATE = ?, "
        "CURMARK = ?, LASTCHANGE = ? WHERE LASTCHANGE = ?");
    st.bindChar(1, setId, kSetId)
        .bindChar(2, fieldText(record->status), kStatus)
        .bindChar(3, dest, kDest)
        .bindChar(4, fieldText(record->receipt_value), kReceipt)
        .bindChar(5, fieldText(record->cards_kind1), kCount)
        .bindChar(6, fieldText(record->cards_kind0), kCount)
        .bindChar(7, fieldText(record->cards_kind2), kCount)
        .bindInt16(8, record->order_number)
        .bindChar(9, fieldText(record->order_date), kDate)
        .bindChar(10, fieldText(record->receipt_date), kDate)
        .bindChar(11, fieldText(record->activation_date), kDate)
        .bindChar(12, fieldText(record->current_mark), kMark)
        .bindChar(13, stamp, kStamp)
        .bindChar(14, lastChange, kStamp);
    return icc::allOrNothing(st.execute());
}

long update_set_status(SETUPDATERECORD* record) {
    const std::string status = statusOf(fieldText(record->status));
    rdx::Statement st;
    if (status == "AVAILABLE") {
        st = rdx::Statement(
            "UPDATE QRXICCSET SET STATUS = 'AVAILABLE      ', USOFCARD = ?, LASTCHANGE = ? "
            "WHERE SETID = ? AND DEST = ?");
        st.bindChar(1, fieldText(record->usof_card), kUsof);
    } else if (status == "PENDING ACTIVE") {
        st = rdx::Statement(
            "UPDATE QRXICCSET SET STATUS = 'PENDING ACTIVE ', ACTDATE = ?, ACTTIME = ?, LASTCHANGE = ? "
            "WHERE SETID = ? AND DEST = ?");
        st.bindChar(1, fieldText(record->activation_date), kDate)
            .bindChar(2, fieldText(record->activation_time), kTime);
    } else if (status == "CURRENT" || status == "OBSOLETE") {
        // A whitelist flag of 30 puts the set out of use, with the flag stored.
        st = rdx::Statement(std::string("UPDATE QRXICCSET SET STATUS = '") +
                            (status == "CURRENT" ? "CURRENT        " : "OBSOLETE       ") +
                            "', CURMARK = ?, ACTDATE = ?, ACTTIME = ?, LASTCHANGE = ? WHERE SETID = ? AND DEST = ?");
        st.bindChar(1, fieldText(record->current_mark), kMark)
            .bindChar(2, fieldText(record->activation_date), kDate)
            .bindChar(3, fieldText(record->activation_time), kTime);
    } else {
        return icc::commitEnd(RDX_SQL_OK);
    }
    const int next = status == "AVAILABLE" ? 2 : status == "PENDING ACTIVE" ? 3 : 4;
    icc::Stamp stamp;
    int32_t code = icc::newStamp(stamp);
    if (code != RDX_SQL_OK) return code;
    st.bindChar(next, stamp, kStamp)
        .bindChar(next + 1, fieldText(record->set_id), kSetId)
        .bindChar(next + 2, fieldText(record->destination), kDest);
    return icc::commitEnd(st.execute());
}

long make_new_current_set(char* set_id, char* destination) {
    const std::string setId(fieldText(set_id, kSetId + 1));
    const std::string dest(fieldText(destination, kDest + 1));
    int32_t code = rdx::current().beginWrite();
    if (code != RDX_SQL_OK) return code;
    code = moveStatus(dest, "PREVIOUS", "OBSOLETE", setId);
    if (code == RDX_SQL_OK) code = moveStatus(dest, "CURRENT", "PREVIOUS", setId);
    if (code != RDX_SQL_OK) return icc::allOrNothing(code);
    icc::Stamp stamp;
    if ((code = icc::newStamp(stamp)) != RDX_SQL_OK) return icc::allOrNothing(code);
    rdx::Statement st("UPDATE QRXICCSET SET STATUS = 'CURRENT        ', LASTCHANGE = ? WHERE SETID = ? AND DEST = ?");
    st.bindChar(1, stamp, kStamp).bindChar(2, setId, kSetId).bindChar(3, dest, kDest);
    return icc::allOrNothing(st.execute());
}

long delete_set(char* last_change) {
    const std::string stamp(fieldText(last_change, kStamp + 1));
    int32_t code = rdx::current().beginWrite();
    if (code != RDX_SQL_OK) return code;
    rdx::Statement find("SELECT SETID, DEST FROM QRXICCSET WHERE LASTCHANGE = ?");
    find.bindChar(1, stamp, kStamp);
    code = find.selectRow();
    if (code != RDX_SQL_OK) return icc::allOrNothing(code);
    std::string setId, dest;
    find.columnText(1, &setId);
    find.columnText(2, &dest);

    rdx::Statement set("DELETE FROM QRXICCSET WHERE LASTCHANGE = ?");
    code = set.bindChar(1, stamp, kStamp).execute();
    if (code != RDX_SQL_OK) return icc::allOrNothing(code);
    for (const char* sql : {"DELETE FROM QRXICCCARD WHERE SETID = ? AND DEST = ?",
                            "DELETE FROM QRXICCLTACC WHERE SETID = ? AND DEST = ?"}) {
        rdx::Statement dependents(sql);
        int32_t removed = dependents.bindChar(1, setId, kSetId).bindChar(2, dest, kDest).execute();
        if (removed != RDX_SQL_OK && removed != RDX_SQL_NOT_FOUND) return icc::allOrNothing(removed);
    }
    return icc::allOrNothing(RDX_SQL_OK);
}
