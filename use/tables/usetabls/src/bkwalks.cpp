// The walks over the key slot date table and over the key record overview,
// with which the ZOV batch process finds the key records whose keys run out or
// whose exchanges wait too long. Each get_ call opens its cursor afresh.
#include <cstring>
#include <string>

#include "family.h"
#include "usetabls/bkeys.h"

namespace {

using usetabls::Cursor;

// A text of a fixed-width field without terminator: up to width characters.
std::string fieldText(const char* field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// A date field passed to a selection: its characters when its first byte is
// set, else the empty text.
std::string dateArgument(const char* field, std::size_t width) {
    return field[0] != '\0' ? std::string(field, width) : std::string();
}

// Text into a fixed-width field, zero-filled.
void setField(char* field, std::size_t width, const std::string& text) {
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

int32_t readText(const rdx::Statement& st, int position, std::string* value) {
    int16_t indicator = 0;
    int32_t code = st.columnText(position, value, &indicator);
    if (code == RDX_SQL_OK && indicator < 0) value->clear();
    return code;
}

int32_t readShort(const rdx::Statement& st, int position, int16_t* value) {
    int16_t indicator = 0;
    int32_t code = st.column(position, value, &indicator);
    if (code == RDX_SQL_OK && indicator < 0) *value = 0;
    return code;
}

// --- Key slot date rows ---

struct SlotRow {
    int16_t pair = 0, sndStatus = 0, rcvStatus = 0;
    std::string own, cor, sndEff, sndEnd, rcvEff, rcvEnd;
};

int32_t readSlotRow(const rdx::Statement& st, SlotRow* r) {
    int32_t code = readShort(st, 1, &r->pair);
    if (code == 0) code = readText(st, 2, &r->own);
    if (code == 0) code = readText(st, 3, &r->cor);
    if (code == 0) code = readShort(st, 4, &r->sndStatus);
    if (code == 0) code = readText(st, 5, &r->sndEff);
    if (code == 0) code = readText(st, 6, &r->sndEnd);
    if (code == 0) code = readShort(st, 7, &r->rcvStatus);
    if (code == 0) code = readText(st, 8, &r->rcvEff);
    if (code == 0) code = readText(st, 9, &r->rcvEnd);
    return code;
}

void putSlotRow(const SlotRow& r, bk_dat_s* out) {
    out->pair = r.pair;
    setField(out->own_dest, 8, r.own);
    setField(out->cor_dest, 8, r.cor);
    out->snd_status = r.sndStatus;
    setField(out->snd_eff_date, 10, r.sndEff);
    setField(out->snd_end_date, 10, r.sndEnd);
    out->rcv_status = r.rcvStatus;
    setField(out->rcv_eff_date, 10, r.rcvEff);
    setField(out->rcv_end_date, 10, r.rcvEnd);
}

Cursor<SlotRow, bk_dat_s> slotCursor(
    "SELECT BK_PAIR, BK_USER_SPEC_USR, BK_USER_SPEC_COR, BK_STATUS_SND, BK_EFF_DATE_SND, BK_END_DATE_SND, "
    "BK_STATUS_RCV, BK_EFF_DATE_RCV, BK_END_DATE_RCV FROM BK_DATA "
    "WHERE BK_PAIR = ? AND BK_STATUS_SND = ? AND (? = '' OR BK_END_DATE_SND >= ?) "
    "AND (? = '' OR BK_END_DATE_SND <= ?) ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR",
    readSlotRow, putSlotRow);

// --- Pairs with one date ---

struct PairDate {
    std::string own, cor, date;
};

int32_t readPairDate(const rdx::Statement& st, PairDate* r) {
    int32_t code = readText(st, 1, &r->own);
    if (code == 0) code = readText(st, 2, &r->cor);
    if (code == 0) code = readText(st, 3, &r->date);
    return code;
}

void putPairDate(const PairDate& r, bk_dat_s* out) {
    setField(out->own_dest, 8, r.own);
    setField(out->cor_dest, 8, r.cor);
    setField(out->snd_eff_date, 10, r.date);
}

Cursor<PairDate, bk_dat_s> pairDateCursor(
    "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR, MIN(BK_END_DATE_SND) FROM BK_DATA "
    "WHERE BK_END_DATE_SND <> '' AND BK_END_DATE_SND >= ? AND BK_END_DATE_SND <= ? "
    "GROUP BY BK_USER_SPEC_USR, BK_USER_SPEC_COR ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR",
    readPairDate, putPairDate);

// --- Key record overview ---

struct Pair {
    std::string own, cor;
};

int32_t readPair(const rdx::Statement& st, Pair* r) {
    int32_t code = readText(st, 1, &r->own);
    if (code == 0) code = readText(st, 2, &r->cor);
    return code;
}

void putPair(const Pair& r, bk_autx_s* out) {
    setField(out->own_dest, 8, r.own);
    setField(out->cor_dest, 8, r.cor);
}

// YYMMDD time stamps compare in their century (20 below "8", else 19).
#define CENTURY(column) "(CASE WHEN " column " < '8' THEN '20' ELSE '19' END || " column ")"

Cursor<Pair, bk_autx_s> overviewCursor(
    "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR FROM QRXXAUTK WHERE "
    "(CURR_DATE_INIT <> ? AND ? <> '' AND " CENTURY("CURR_DATE_INIT") " < ?) OR "
    "(CURR_DATE_RESP <> ? AND ? <> '' AND " CENTURY("CURR_DATE_RESP") " < ?) OR "
    "(DISC_CURR_DATE <> ? AND ? <> '' AND " CENTURY("DISC_CURR_DATE") " < ?) "
    "ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR",
    readPair, putPair);

Cursor<Pair, bk_autx_s> expiredCursor(
    "SELECT BK_USER_SPEC_USR, BK_USER_SPEC_COR FROM QRXXAUTK "
    "WHERE END_DATE_VAL IS NOT NULL AND END_DATE_VAL <> '' AND END_DATE_VAL < ? "
    "ORDER BY BK_USER_SPEC_USR, BK_USER_SPEC_COR",
    readPair, putPair);

std::string withCentury(const std::string& yymmdd) {
    if (yymmdd.empty()) return yymmdd;
    return (yymmdd[0] < '8' ? "20" : "19") + yymmdd;
}

}  // namespace

long get_bk(bk_dat_s* record) {
    std::string eff = dateArgument(record->snd_eff_date, 10), end = dateArgument(record->snd_end_date, 10);
    slotCursor.query().bindInt16(1, record->pair).bindInt16(2, record->snd_status);
    slotCursor.query().bindVarchar(3, eff).bindVarchar(4, eff).bindVarchar(5, end).bindVarchar(6, end);
    int32_t code = slotCursor.open();
    return code != RDX_SQL_OK ? code : slotCursor.fetch(record);
}
long getnext_bk(bk_dat_s* record) { return slotCursor.fetch(record); }
long term_bk(void) { return slotCursor.close(); }

long get_bk2(bk_dat_s* record) {
    pairDateCursor.query()
        .bindVarchar(1, dateArgument(record->snd_eff_date, 10))
        .bindVarchar(2, dateArgument(record->snd_end_date, 10));
    int32_t code = pairDateCursor.open();
    return code != RDX_SQL_OK ? code : pairDateCursor.fetch(record);
}
long getnext_bk2(bk_dat_s* record) { return pairDateCursor.fetch(record); }
long term_bk2(void) { return pairDateCursor.close(); }

long get_autx(bk_autx_s* record) {
    const char* dates[3] = {record->date1, record->date2, record->date3};
    for (int i = 0; i < 3; ++i) {
        std::string date = dateArgument(dates[i], 6);
        overviewCursor.query()
            .bindVarchar(3 * i + 1, "")
            .bindVarchar(3 * i + 2, date)
            .bindVarchar(3 * i + 3, withCentury(date));
    }
    int32_t code = overviewCursor.open();
    return code != RDX_SQL_OK ? code : overviewCursor.fetch(record);
}
long getnext_autx(bk_autx_s* record) { return overviewCursor.fetch(record); }
long term_autx(void) {
    overviewCursor.close();
    return 0;
}

long get_autx2(bk_autx_s* record, const char* key) {
    expiredCursor.query().bindVarchar(1, fieldText(key, 8));
    int32_t code = expiredCursor.open();
    return code != RDX_SQL_OK ? code : expiredCursor.fetch(record);
}
long getnext_autx2(bk_autx_s* record) { return expiredCursor.fetch(record); }
long term_autx2(void) {
    expiredCursor.close();
    return 0;
}
