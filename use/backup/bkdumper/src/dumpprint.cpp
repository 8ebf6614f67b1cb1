// The printed form of a key record: the destinations and KMAs, the time
// stamps, dates, flags and user ids, the two pre-agreements side by side, the
// references and counters, and the six keys with their check values. The
// ciphered keys are printed only when asked for.
#include <cstring>
#include <string>

#include "bkutilty/bkrecord.h"
#include "dumpargs.h"
#include "usetabls/hexconv.h"

namespace {

// The fields have a fixed width and may be full without a closing zero, so strnlen stops at n at
// the latest. A check value of 8 characters with no zero behind it comes out whole, a shorter one
// ends at its zero.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// The first byte alone decides whether the stamp is set. The text in end follows the line in both
// cases; a "\n" there adds the blank line that closes a group.
void stamp(FILE* out, const char* label, const char* value, size_t n, const char* end) {
    if (value[0] == '\0') std::fprintf(out, "%s: not set\n%s", label, end);
    else std::fprintf(out, "%s: %s \n%s", label, field(value, n).c_str(), end);
}

void keyLine(FILE* out, const char* kind, int n, const auth_key_slot& k, bool keys) {
    std::string hex;
    // Without the switch, or for a slot of size 0, hex stays empty; the line is still printed,
    // with its last column blank.
    if (keys && k.key_size > 0) {
        char text[33] = {};
        short written = 0;
        // key_size counts hex digits, two to a byte: 32 gives 16 bytes, 16 gives 8. The cap of 16
        // bytes keeps the 32 digits within text, whose last byte stays zero and ends the string.
        const short bytes = static_cast<short>(k.key_size / 2 > 16 ? 16 : k.key_size / 2);
        trans_to_rdr(k.key, bytes, text, &written);
        hex = text;
    }
    // The widths must agree with the heading that printRecord writes above these lines.
    std::fprintf(out, "%d.%s %6s   %6s  %-2d %8s %2s %d   %.32s\n", n, kind, field(k.eff_date, 6).c_str(),
                 field(k.end_date, 6).c_str(), k.status, field(k.kcv, 8).c_str(), field(k.key_id, 2).c_str(),
                 k.key_size, hex.c_str());
}

}  // namespace

void printRecord(FILE* out, const auth_sxxx& r, const char* printed, bool keys) {
    // Both are views into r, not copies: a is the approved pre-agreement, printed on the left, and
    // u the one lying in new_pr, printed on the right.
    const bkrec::Preag& a = *bkrec::approved(r);
    const bkrec::Preag& u = *reinterpret_cast<const bkrec::Preag*>(r.new_pr);
    std::fprintf(out, "\nOwn destination..........: %s   KMA: %s           Printed: %s\n", field(r.own_dest, 9).c_str(),
                 field(r.kma_usr, 12).c_str(), printed);
    std::fprintf(out, "Correspondent destination: %s   KMA: %s\n", field(r.cor_dest, 9).c_str(),
                 field(r.kma_cor, 12).c_str());
    std::fputs("\n", out);
    stamp(out, "curr_date_init (timestamp initiator)......", r.curr_date_init, 7, "");
    stamp(out, "curr_date_resp (timestamp responder)......", r.curr_date_resp, 7, "");
    stamp(out, "disc_curr_date (timestamp discontinuation)", r.disc_curr_date, 7, "");
    stamp(out, "disc_curr_date_resp (stamp disc respond)  ", r.disc_curr_date_resp, 9, "\n");
    stamp(out, "Record start date (unappr)", u.start, 9, "");
    stamp(out, "Record start date (appr) .", a.start, 9, "");
    stamp(out, "Record end date (unappr)..", u.end, 9, "");
    stamp(out, "Record end date (appr) ...", a.end, 9, "\n");
    // The cast keeps the flag to two digits; a signed char of -128 would otherwise be widened and
    // come out as ffffff80.
    std::fprintf(out, "Version Flag in the record : %02x \n\n", static_cast<unsigned char>(r.version_flag));
    if (r.upd_user[0] != '\0')
        std::fprintf(out, "Last update: %s, %s %s\n", field(r.upd_user, 9).c_str(), field(r.upd_date, 7).c_str(),
                     field(r.upd_time, 5).c_str());
    std::fprintf(out, "Record Suspended: %c\n", r.suspended[0]);
    std::fprintf(out, "Record Approve Suspend: %c\n", r.susp_approved[0]);
    std::fprintf(out, "Record Deleted: %c\n", r.deleted[0]);
    std::fprintf(out, "Record Approved Delete: %c\n", r.del_approved[0]);
    // The position in this table is the index into user_ids, so the two orders must agree. Each
    // entry is itself the format given to fprintf and must hold exactly one %s.
    const char* users[] = {"UserID Updated          [ BKE-96 ]: -%s-\n", "UserID Approved         [ BKE-96 ]: -%s-\n",
                           "UserID Deleted          [ BKE-96 ]: -%s- \n", "UserID Approved-Delete  [ BKE-96 ]: -%s-\n",
                           "UserID Suspended        [ BKE-96 ]: -%s-\n", "UserID Approved-Suspend [ BKE-96 ]: -%s-\n"};
    for (int i = 0; i < 6; ++i) std::fprintf(out, users[i], field(r.user_ids[i], 9).c_str());
    // The bound follows the declared size of the array, so the text may fill it without a closing
    // zero.
    std::fprintf(out, "Error info              [ BKE-96 ]: -%s-\n",
                 field(reinterpret_cast<const char*>(r.error_info), sizeof r.error_info).c_str());
    std::fprintf(out, "preag state                       : %d  \n", r.preag_state);
    std::fputs("\nApproved Pre-agreement        Not approved Pre-agreement\n", out);
    std::fprintf(out, "  Date/Time..: %6s %4s      Date/Time..: %6s %4s\n", field(a.date, 7).c_str(), field(a.time, 5).c_str(),
                 field(u.date, 7).c_str(), field(u.time, 5).c_str());
    std::fprintf(out, "  Techno flag: %c                Techno flag: %c\n", static_cast<char>(a.techno),
                 static_cast<char>(u.techno));
    std::fprintf(out, "  Type.......: %c                Type.......: %c\n", a.type, u.type);
    std::fprintf(out, "  Distribute.: %d                Distribute.: %d\n", a.distribute, u.distribute);
    std::fprintf(out, "  Auto BKE...: %d                Auto BKE...: %d\n", a.autoStart, u.autoStart);
    std::fprintf(out, "  Send Preag.: %d                Send Preag.: %d\n", a.mt960, u.mt960);
    std::fprintf(out, "  Exclusion .: %d                Exclusion .: %d\n", a.exclusion, u.exclusion);
    // The period is padded on the right, so a period of 6 takes as much room as one of 12 and the
    // right-hand column stays in line.
    std::fprintf(out, "  Keys valid.: %-2d               Keys valid.: %-2d\n", a.ownPeriod, u.ownPeriod);
    std::fprintf(out, "  Keys Corr valid.: %-2d          Keys Corr valid.: %-2d\n\n", a.corPeriod, u.corPeriod);
    std::fprintf(out, "  trn init send   : %16s\n", field(r.trn_init_snd, 17).c_str());
    std::fprintf(out, "  trn init receive: %16s\n", field(r.trn_init_rcv, 17).c_str());
    std::fprintf(out, "  trn resp send   : %16s\n", field(r.trn_resp_snd, 17).c_str());
    std::fprintf(out, "  trn resp receive: %16s\n\n", field(r.trn_resp_rcv, 17).c_str());
    std::fprintf(out, "   own           counter: %d\n", r.own_counter);
    std::fprintf(out, "   correspondent counter: %d\n\n", r.cor_counter);
    std::fputs("     Eff-Date End-Date St   KCV    ID Size Ciphered key\n", out);
    // All three slots of a direction are printed, empty ones too, and the number shown is the
    // index plus one: snd_keys[0] is "1.snd".
    for (int i = 0; i < 3; ++i) keyLine(out, "snd", i + 1, r.snd_keys[i], keys);
    for (int i = 0; i < 3; ++i) keyLine(out, "rcv", i + 1, r.rcv_keys[i], keys);
    std::fprintf(out, "\n     New KMA Address  \n%s\n",
                 field(reinterpret_cast<const char*>(r.kma_addr_new), sizeof r.kma_addr_new).c_str());
    std::fprintf(out, "     KMA Address      \n%s\n",
                 field(reinterpret_cast<const char*>(r.kma_addr), sizeof r.kma_addr).c_str());
}
