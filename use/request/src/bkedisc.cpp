// The MT 966 of a discontinuation (bkedisc.h): flags the keys, stores the
// record and routes the message. No trace entry carries key material.
#include <cstdio>
#include <cstring>
#include <string>

#include "basetool/wipe.h"
#include "keyrec/auth_sxxx.h"
#include "loglibry/loglibry.h"
#include "osfacet/msgcat.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkedisc.h"
#include "usereqs/bkequeue.h"
#include "usereqs/bkestart.h"
#include "usereqs/catalog.h"
#include "usereqs/codepage.h"
#include "usereqs/dates.h"
#include "usereqs/fjkmac.h"
#include "usereqs/mt999key.h"
#include "usereqs/pathname.h"
#include "usereqs/trace.h"
#include "usetabls/bkeys.h"
#include "usetabls/readers.h"

namespace {

// Set by the first openTrace of the process; later calls then leave the trace settings alone.
bool traceOpened = false;

// Sent when the caller lists no keys. In this and the following texts each line ends in CRLF and
// none is longer than 50 characters, the line width of field 79. narratives joins the texts
// without a separator, so a text must keep its final CRLF.
const char kAllKeys[] =
    "ATTENTION:DISCONTINUATION OF ACTIVE KEY.\r\n"
    "PLEASE BE INFORMED THAT BECAUSE OF A SUSPECTED\r\n"
    "SECURITY BREACH ON MY SIDE,ANY FURTHER USAGE OF\r\n"
    "OUR AUTHENTICATION KEYS IS STOPPED. THIS MEANS\r\n"
    "THAT I STOP SENDING AUTHENTICATION TRAFFIC AND I\r\n"
    "WILL TREAT EVERY INCOMING MESSAGE, AUTHENTICATED\r\n"
    "WITH ANY OF OUR EXCHANGED KEYS AS AN\r\n"
    "AUTHENTICATION FAILURE.THIS APPLIES TO ALL\r\n"
    "DESTINATIONS MAKING USAGE OF THESE KEYS.\r\n"
    "PLEASE ACKNOWLEDGE VIA MT 967.\r\n";
const char kBiSend[] =
    "ATTENTION:DISCONTINUATION OF ACTIVE KEY.\r\n"
    "PLEASE BE INFORMED THAT BECAUSE OF A SUSPECTED\r\n"
    "SECURITY BREACH ON MY SIDE, ANY FURTHER USAGE OF\r\n"
    "OUR ACTIVE AUTHENTICATION KEY IS STOPPED. THIS\r\n"
    "MEANS THAT I STOP SENDING AUTHENTICATION TRAFFIC\r\n"
    "AND I WILL TREAT EVERY INCOMING MESSAGE,\r\n"
    "AUTHENTICATED WITH THIS KEY,AS AN AUTHENTICATION\r\n"
    "FAILURE. THIS APPLIES TO ALL DESTINATIONS MAKING\r\n"
    "USAGE OF THIS KEY.-PLEASE ACKNOWLEDGE VIA MT 967.\r\n";
const char kUniSend[] =
    "ATTENTION:DISCONTINUATION OF ACTIVE KEY.\r\n"
    "PLEASE BE INFORMED THAT BECAUSE OF A SUSPECTED\r\n"
    "SECURITY BREACH ON MY SIDE,ANY FURTHER USAGE OF MY\r\n"
    "ACTIVE UNI-DIRECTIONAL SEND KEY IS STOPPED. THIS\r\n"
    "MEANS THAT I STOP SENDING AUTHENTICATION TRAFFIC,\r\n"
    "BUT I CAN STILL TREAT AND PROCESS INCOMING\r\n"
    "MESSAGES FROM YOU.THIS APPLIES TO ALL DESTINATIONS\r\n"
    "MAKING USAGE OF THIS KEY.\r\n"
    "PLEASE ACKNOWLEDGE VIA MT 967.\r\n";
const char kUniReceive[] =
    "ATTENTION:DISCONTINUATION OF ACTIVE KEY.\r\n"
    "PLEASE BE INFORMED THAT BECAUSE OF A SUSPECTED\r\n"
    "SECURITY BREACH ON MY SIDE, ANY FURTHER USAGE OF\r\n"
    "YOUR ACTIVE UNI-DIRECTIONAL SEND KEY IS STOPPED.\r\n"
    "THIS MEANS THAT I CAN CONTINUE TO SEND YOU\r\n"
    "AUTHENTICATED TRAFFIC, BUT I AM UNABLE TO PROCESS\r\n"
    "MESSAGES FROM YOU, WHICH I WILL TREAT AS FAILING\r\n"
    "AUTHENTICATION.-PLEASE ACKNOWLEDGE VIA MT 967.\r\n";
const char kFuture[] =
    "PLEASE BE INFORMED BY THIS MESSAGE THAT I WILL\r\n"
    "NOT BE IN A POSITION TO ZOV OUR EXCHANGED FUTURE\r\n"
    "KEY. THIS APPLIES TO ALL DESTINATIONS PER\r\n"
    "AGREEMENT TERMS WHICH WERE INTENDED TO MAKE USAGE\r\n"
    "OF THIS KEY.AS A CONSEQUENCE, OUR ACTIVE KEY\r\n"
    "REMAINS VALID UNTIL A NEW FUTURE KEY IS EXCHANGED\r\n"
    "AND BECOMES ACTIVE.PLEASE ACKNOWLEDGE VIA MT 967.\r\n";
const char kPrevious[] =
    "PLEASE BE INFORMED THAT BECAUSE OF A SUSPECTED\r\n"
    "SECURITY BREACH ON MY SIDE,ANY FURTHER USAGE OF\r\n"
    "OUR PREVIOUS AUTHENTICATION KEY IS DISCONTINUED.\r\n"
    "PLEASE ACKNOWLEDGE VIA MT 967.\r\n";

// The inserts count up to the last one given, so b must be set when c is. The text goes to the
// diagnostic log and is also kept for tpz_noted_message.
void diag(int number, const char* a, const char* b = nullptr, const char* c = nullptr) {
    const char* inserts[3] = {a, b, c};
    const int count = c ? 3 : (b ? 2 : 1);
    char text[QRX_MSG_BUFFER_SIZE];
    get_msg9(number, inserts, count, text);
    QRXDiagLog("TPZCBKE", "", text, "     ", 46, 46);
    tpz_note_message(text);
}

std::string num(const char* format, long v) {
    char t[24];
    std::snprintf(t, sizeof t, format, v);
    return t;
}

// field needs 9 bytes. Trailing blanks are dropped and the rest is filled with NULs, so "ABCD    "
// becomes "ABCD" and five NULs, which can be read as a C string.
void setKey(char* field, const char* destination) {
    size_t n = strnlen(destination, 8);
    while (n > 0 && destination[n - 1] == ' ') --n;
    std::memset(field, 0, 9);
    std::memcpy(field, destination, n);
}

enum class Kind { Future, CurrentSend, CurrentReceive, Previous };

// A slot with key size 0 is empty and never counts as effective, whatever its date field holds.
bool effectiveBy(const auth_key_slot& s, const char* today) {
    return s.key_size != 0 && chk_date6(s.eff_date, today) <= 0;
}

// Where a key stands on this side, today being the local date.
Kind classify(const auth_sxxx& r, const bk_id_s& id, const char* today) {
    // The date in the caller's key id decides this case alone; the slots of the record are not
    // searched.
    if (chk_date6(id.eff_date, today) > 0) return Kind::Future;
    // The send side comes first, so a key that is current in both directions is reported as
    // CurrentSend.
    const auth_key_slot* sides[2] = {r.snd_keys, r.rcv_keys};
    for (int side = 0; side < 2; ++side) {
        bool current = true;
        // Runs from the highest slot down: the first effective slot is the current key of that
        // side, and effective slots below it are previous ones. With slot 2 empty and slots 1 and
        // 0 effective, a match in slot 1 is current and a match in slot 0 is previous.
        for (int i = 2; i >= 0; --i) {
            const auth_key_slot& s = sides[side][i];
            if (!effectiveBy(s, today)) continue;
            // The 16 bytes run on past the key id proper: 2 characters of id, 6 of effective date
            // and 8 of check value, so all three must agree.
            if (std::memcmp(s.key_id, id.key_id, 16) == 0)
                return current ? (side == 0 ? Kind::CurrentSend : Kind::CurrentReceive) : Kind::Previous;
            current = false;
        }
    }
    // A key that is in no effective slot is also described as a previous one.
    return Kind::Previous;
}

// Builds the text after ":79:", one paragraph per listed key in list order and for four keys at
// most. The future and previous paragraphs appear once, however many keys they cover; those for
// current keys are added for each such key.
std::string narratives(const auth_sxxx& r, const bk_id_s* ids, int16_t count) {
    if (count <= 0) return kAllKeys;
    date_s_s d;
    get_cur_date(&d);
    char today[7] = {};
    std::memcpy(today, &d, 6);
    std::string t;
    bool futureSaid = false, previousSaid = false;
    for (int i = 0; i < count && i < 4; ++i) {
        // The second character of the key id is the key type; '0' and '1' are treated as keys used
        // in both directions, other types as uni-directional.
        const char type = ids[i].key_id[1];
        const bool bi = type == '0' || type == '1';
        Kind kind = classify(r, ids[i], today);
        // classify looks at the send side first, so a two-way key found current on the receive
        // side only is not the current send key. The uni-directional receive text would not fit
        // it, and it is described as previous.
        if (bi && kind == Kind::CurrentReceive) kind = Kind::Previous;
        switch (kind) {
            case Kind::CurrentSend: t += bi ? kBiSend : kUniSend; break;
            case Kind::CurrentReceive: t += kUniReceive; break;
            case Kind::Future:
                if (!futureSaid) t += kFuture;
                futureSaid = true;
                break;
            case Kind::Previous:
                if (!previousSaid) t += kPrevious;
                previousSaid = true;
                break;
        }
    }
    return t;
}

void openTrace() {
    if (traceOpened) return;
    traceOpened = true;
    char path[300] = {};
    get_path_name(path);
    std::snprintf(gpTRA->path, sizeof gpTRA->path, "%sTPZCBKE.DAT", path);
    gpTRA->max_size = 204800;
    fjkxopen();
    log_level = 4;
}

// Appends text to the message area within its room.
void append(apdu01tx_s* a, const std::string& text) {
    // length counts 4 bytes more than the text: a length of 104 means 100 characters are in use
    // and the next one goes to text[100]. Text that does not fit is cut off without an error.
    const int used = a->length - 4;
    const size_t room = static_cast<size_t>(APDU_TEXT_SIZE - used);
    const size_t n = text.size() < room ? text.size() : room;
    std::memcpy(a->text + used, text.data(), n);
    a->length = static_cast<int16_t>(a->length + static_cast<int>(n));
}

// Gives a 12-character address: the first 8 characters with NULs turned into X, an X in position
// 9, and the branch. "ABCDEF" with two NULs and no branch gives "ABCDEFXXXXXX". If one of the
// three branch characters is set, all three are copied as they stand.
std::string receiver(const auth_sxxx& r) {
    std::string s(r.kma_cor, 8);
    for (char& c : s)
        if (c == '\0') c = 'X';
    bool branch = false;
    for (int i = 8; i < 11; ++i)
        if (r.kma_cor[i] != '\0' && r.kma_cor[i] != ' ') branch = true;
    return s + "X" + (branch ? std::string(r.kma_cor + 8, 3) : std::string("XXX"));
}

// host: the keys a command of the host lists, the messages put through the
// lent buffer (no trace file, the UTC date, the destination row of the own
// destination before that of the own KMA, no narrative).
int16_t discontinue(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count, bool host) {
    if (!host) {
        openTrace();
        tpz_first_store_read();
    }
    auth_sxxx r{};
    setKey(r.own_dest, own);
    setKey(r.cor_dest, correspondent);
    const std::string ownText(r.own_dest), corText(r.cor_dest);
    fjkntrac("USEB", "INF", '1', 1, 0, "discon st0", &count, sizeof count);
    // The record is read for update. The early exits between here and upd_autk call term_autk
    // first, and a new exit in that stretch has to do the same.
    const long read = get_upd_autk(&r);
    if (read == RDX_SQL_NOT_FOUND) {
        diag(9114, ownText.c_str(), corText.c_str());
        term_autk();
        return 12;
    }
    if (read != 0) {
        diag(9120, ownText.c_str(), corText.c_str(), num("%d", read).c_str());
        term_autk();
        return 16;
    }
    unsigned char working[16] = {};
    char kcv[8];
    const long wk = tpz_working_key(working, kcv);
    // Code 4 reports that no usable stored key was found and does not stop the command here; other
    // nonzero codes do.
    if (wk != 0 && wk != 4) {
        diag(9116, num("%3.3d", wk).c_str());
        term_autk();
        return 16;
    }

    // The last key flagged supplies both the identification given to build_dsm and the key
    // material from which the MAC key is made.
    bk_id_s last{};
    unsigned char lastKey[16] = {};
    if (count == 0)
        tpz_set_all_disc(&r, &last, lastKey);
    else
        tpz_set_disc(&r, keyIds, count, &last, lastKey);
    fjkntrac("USEB", "INF", '1', 1, 0, "discon key1", last.key_id, 2);
    unsigned char kcvEbcdic[8];
    // The derivation takes the check value in EBCDIC; the ASCII bytes would produce a different
    // MAC key.
    mematoe(kcvEbcdic, last.kcv, 8);
    unsigned char macKey[16];
    fjkst1(working, kcvEbcdic, lastKey, macKey);
    wipeSecret(working, sizeof working);
    wipeSecret(lastKey, sizeof lastKey);
    fjkntrac("USEB", "INF", '1', 1, 0, "discon kcv", last.kcv, 8);

    // The queue is attached and the MRN drawn before the update because the MRN is stored in the
    // record. A failure in either step leaves the flags in the local copy r only.
    if (tpz_attach_q() != 0) {
        term_autk();
        wipeSecret(macKey, sizeof macKey);
        return 32;
    }
    char mrn[17] = {};
    if (tpz_get_mrn(mrn) != 0) {
        term_autk();
        wipeSecret(macKey, sizeof macKey);
        return 16;
    }
    std::memset(r.trn_init_snd, 0, sizeof r.trn_init_snd);
    std::memcpy(r.trn_init_snd, mrn, 16);
    date_s_s today;
    if (host)
        get_gm_date(&today);
    else
        get_cur_date(&today);
    std::memset(r.disc_curr_date, 0, sizeof r.disc_curr_date);
    std::memcpy(r.disc_curr_date, &today, 6);

    // The flagged record is written before the message is built, so no MT 966 is routed when the
    // update fails.
    const long written = upd_autk(&r);
    if (written != 0) {
        diag(9115, num("%d", written).c_str());
        wipeSecret(macKey, sizeof macKey);
        return 12;
    }

    dest_tab1_s dest{};
    // 100 is the SQL code for "not found". Without host the first lookup is skipped, and this
    // start value leads straight to the lookup by the KMA below.
    long d = 100;
    if (host) {
        std::memcpy(dest.dest, r.own_dest, 8);
        d = get_dest_1(&dest);
    }
    if (d == RDX_SQL_NOT_FOUND) {
        // The failed lookup used this row as its key and output, so it is cleared before the
        // second try.
        dest = dest_tab1_s{};
        std::memcpy(dest.dest, r.kma_usr, 8);
        d = get_dest_1(&dest);
    }
    const std::string kma(r.kma_usr, strnlen(r.kma_usr, 8));
    if (d != 0) {
        if (d == RDX_SQL_NOT_FOUND)
            diag(9151, kma.c_str());
        else
            diag(9100, num("%3.3d", d).c_str(), kma.c_str());
        wipeSecret(macKey, sizeof macKey);
        return d == RDX_SQL_NOT_FOUND ? 16 : 12;
    }
    apdu01tx_s* a = tpz_msg_area();
    // This is the library's shared message area; clearing it removes the text and length of the
    // message before.
    std::memset(a, 0, sizeof *a);
    build_hdr(&dest, receiver(r).c_str(), "966", mrn, "", a);
    if (!host) append(a, ":79:" + narratives(r, keyIds, count));
    fjkntrac("USEB", "INF", '1', 1, 0, "discon key2", last.key_id, 16);
    const int used = a->length - 4;
    // build_dsm writes directly into the area behind the header and narrative, so it is called
    // only with at least CSM_ROOM_LONG bytes free.
    if (APDU_TEXT_SIZE - used >= CSM_ROOM_LONG) {
        char* end = build_dsm(r.own_dest, r.cor_dest, keyIds, count, last, macKey, a->text + used);
        // end points behind the last character written; the 4 restores the offset that length
        // carries. An end at text + 500 gives 504.
        a->length = static_cast<int16_t>(end - a->text + 4);
    }
    wipeSecret(macKey, sizeof macKey);
    // tpz_route_msg copies this area into the request together with the message, so information
    // from an earlier one must not remain.
    std::memset(tpz_msg_info(), 0, 128);
    return tpz_route_msg(queue_snd_m);
}

}  // namespace

int16_t tpz_discontinue_key(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count) {
    return discontinue(own, correspondent, keyIds, count, false);
}

int16_t tpz_discontinue_key_host(const char* own, const char* correspondent, const bk_id_s* keyIds,
                                 int16_t count) {
    return discontinue(own, correspondent, keyIds, count, true);
}
