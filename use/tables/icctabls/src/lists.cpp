// The lists that the chip card programs size and fill: the USER cards of a
// set, the destinations, the USOF card numbers of a destination's sets, and
// the secure card readers with the values of one reader row.
#include <cstring>

#include "icc.h"
#include "icctabls/icctabls.h"
#include "rdx/connection.h"

namespace {

using icc::fieldText;
using icc::putText;

enum : std::size_t {
    kCardNo = 19, kSetId = 2, kDest = 8, kHolder = 30, kWhite = 2, kStamp = 26, kName = 8, kRef = 8
};

icc::Walk& userWalk() {
    static icc::Walk walk(
        "SELECT CARDNO, HOLDER, WHITELIST, LASTCHANGE FROM QRXICCCARD "
        "WHERE SETID = ? AND DEST = ? AND CARDKIND = 'USER' ORDER BY CARDNO");
    return walk;
}

icc::Walk& destinationWalk() {
    static icc::Walk walk("SELECT DISTINCT DEST FROM TPZDESTTAB1 WHERE DEST IS NOT NULL ORDER BY DEST");
    return walk;
}

icc::Walk& usofWalk() {
    static icc::Walk walk("SELECT SETID, USOFCARD FROM QRXICCSET WHERE DEST = ? ORDER BY SETID, LASTCHANGE");
    return walk;
}

// The reader table's defaults of the values a null column gives.
constexpr int16_t kDefaultComPort = 1;
constexpr int16_t kDefaultLineSpeed = 9600;
constexpr unsigned char kDefaultLineParams[3] = {8, 0, 0};

}  // namespace

long get_icc_user_count(char* set_id, char* destination, short* count) {
    rdx::Statement st("SELECT COUNT(*) FROM QRXICCCARD WHERE SETID = ? AND DEST = ? AND CARDKIND = 'USER'");
    st.bindChar(1, fieldText(set_id, kSetId + 1), kSetId).bindChar(2, fieldText(destination, kDest + 1), kDest);
    return icc::count(st, count);
}

long open_icc_user_cursor(char* set_id, char* destination) {
    icc::Walk& walk = userWalk();
    walk.query().bindChar(1, fieldText(set_id, kSetId + 1), kSetId)
        .bindChar(2, fieldText(destination, kDest + 1), kDest);
    return walk.open();
}

long fetch_icc_user_record(char* card_number, char* holder_name, char* white_list, char* last_change) {
    icc::Walk& walk = userWalk();
    int32_t code = walk.fetch();
    putText(card_number, kCardNo + 1, walk.value(1), true);
    putText(holder_name, kHolder + 1, walk.value(2), true);
    putText(white_list, kWhite + 1, walk.value(3));
    putText(last_change, kStamp + 1, walk.value(4));
    return code;
}

long close_icc_user_cursor(void) { return icc::commitKeep(userWalk().close()); }

long get_destination_count(short* count) {
    rdx::Statement st("SELECT COUNT(DISTINCT DEST) FROM TPZDESTTAB1");
    return icc::commitKeep(icc::count(st, count));
}

long open_destination_cursor(void) { return destinationWalk().open(); }

long fetch_destination_record(char* destination) {
    icc::Walk& walk = destinationWalk();
    int32_t code = walk.fetch();
    putText(destination, kDest + 1, walk.value(1));
    return code;
}

long close_destination_cursor(void) { return icc::commitKeep(destinationWalk().close()); }

long open_icc_dest_cursor(char* destination) {
    icc::Walk& walk = usofWalk();
    walk.query().bindChar(1, fieldText(destination, kDest + 1), kDest);
    return walk.open();
}

long fetch_icc_USOF(char* set_id, char* usof_card) {
    icc::Walk& walk = usofWalk();
    int32_t code = walk.fetch();
    putText(set_id, kSetId + 1, walk.value(1), true);
    putText(usof_card, kCardNo + 1, walk.value(2));
    return code;
}

long close_icc_dest_cursor(void) { return icc::commitKeep(usofWalk().close()); }

long get_scr_count(short* count) {
    rdx::Statement st("SELECT COUNT(*) FROM TPZRDRTAB1 WHERE RDRTYPE = 'SCR'");
    return icc::count(st, count);
}

long get_rdr_values(RDR_VALUES* values, char* reader_name, short* count) {
    const std::string_view name = fieldText(reader_name, kName + 1);
    rdx::Statement counted("SELECT COUNT(*) FROM TPZRDRTAB1 WHERE RDRNAME = ?");
    counted.bindChar(1, name, kName);
    int32_t code = icc::count(counted, count);
    if (code != RDX_SQL_OK || *count == 0) {
        values->count = 0;
        return icc::commitKeep(code);
    }
    icc::Walk reader("SELECT COMPORT, LINESPEED, LINEPARAMS, RDRREF5 FROM TPZRDRTAB1 WHERE RDRNAME = ?");
    reader.query().bindChar(1, name, kName);
    code = reader.open();
    if (code == RDX_SQL_OK) {
        code = reader.fetch();
        reader.close();
    }
    if (code == RDX_SQL_OK) {
        values->count = *count;
        const std::string& port = reader.value(1);
        const std::string& speed = reader.value(2);
        const std::string& params = reader.value(3);
        values->com_port = port.empty() ? kDefaultComPort : reader.number(1);
        values->line_speed = speed.empty() ? kDefaultLineSpeed : reader.number(2);
        std::memset(values->line_params, 0, sizeof values->line_params);
        if (params.empty()) {
            std::memcpy(values->line_params, kDefaultLineParams, sizeof kDefaultLineParams);
            values->line_params_length = sizeof kDefaultLineParams;
        } else {
            std::size_t n = params.size() < sizeof values->line_params ? params.size() : sizeof values->line_params;
            std::memcpy(values->line_params, params.data(), n);
            values->line_params_length = static_cast<int16_t>(n);
        }
        putText(values->rdr_ref_5, reader.value(4));
    }
    return icc::commitKeep(code);
}
