// The LT access rights of a USER card (user event 4715 of the card list and
// dialog 109 "ICC Cards - Set LT Access Rights"): under the USOF key of the
// card's set the rights are read from the card and replace the card's LT
// access rows; rights moved forward in the dialog are sent to the card and
// stored. The key is erased on every way out of the dialog.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cardsteps.h"
#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"

namespace {
// Sizes the entries array once, before the card is read. FnGetLTAccess stops at this count, so an
// index into entries stays below it.
constexpr int kMaxEntries = 99;
}

// Carries one LT operation from FnGetLTAccess through the dialog to FnSetLTAccess. It owns reply,
// row and entries, which freeParts releases; list is borrowed from the caller. The array has count
// filled entries. keyLoaded becomes true when FnGetLTAccess succeeds, and from then on the dialog
// has to get the key erased.
struct LtContext {
    GkWin list;
    resp11_s* reply;
    READCARDRECORD* row;
    short count;
    LTACCESSRECORD* entries;
    char destination[9];
    bool keyLoaded;
};

namespace {

const char kSource[] = "tpzcaicc";
// The two groups are given by their first button alone: Denied, Authorized and Revoked must have
// consecutive ids, so GPA uses 16 to 18 and FIN 20 to 22.
enum : int {
    kNumber = 5, kType = 7, kUser1 = 10, kUser2Label = 11, kUser2 = 12, kCodes = 14, kGpaDenied = 16,
    kFinDenied = 20
};


// The stored word of a right character of the card ('0', '1', '2'), or null.
const char* wordOf(char right) {
    // The character is not an index into kIccLtWords: '0' takes word 1 and '1' takes word 0, the
    // same exchange cardRightChosen makes for its Denied and Authorized buttons.
    switch (right) {
        case '0': return kIccLtWords[1];
        case '1': return kIccLtWords[0];
        case '2': return kIccLtWords[2];
        default: return nullptr;
    }
}

// The logical terminal name: destination (8) and LT code.
std::string ltName(const char* destination, const char* code) {
    // Eight characters, the code and the terminator fill the ten bytes. A shorter destination is
    // padded with blanks, so the code stays in ninth place: "BANK" and "A" give "BANK", four
    // blanks and "A".
    char name[10];
    std::snprintf(name, sizeof name, "%-8.8s%.1s", destination, code);
    return name;
}

// The LT code of the selected line of list 14 (its 10th character), or 0.

// The three buttons of a group (Denied, Authorized, Revoked) by the right as
// read, and the one of the right to store checked.
void showGroup(GkWin dlg, int first, const char* asRead, const char* toStore) {
    GkWin b[3] = {gk_win_get_ctl(dlg, first), gk_win_get_ctl(dlg, first + 1), gk_win_get_ctl(dlg, first + 2)};
    bool on[3];
    bool known = true;
    // The right as read decides which buttons can be pressed, and a right moves one step forward
    // at most: DENIED allows Denied and Authorized, AUTHORIZED allows Authorized and Revoked,
    // REVOKED allows itself alone. The mark function of FnSetLTAccess relies on this. Comparing
    // prefixes lets trailing blanks in a stored word pass.
    if (std::strncmp(asRead, "DENIED", 6) == 0) {
        on[0] = true, on[1] = true, on[2] = false;
    } else if (std::strncmp(asRead, "AUTHORIZED", 10) == 0) {
        on[0] = false, on[1] = true, on[2] = true;
    } else if (std::strncmp(asRead, "REVOKED", 7) == 0) {
        on[0] = false, on[1] = false, on[2] = true;
    } else {
        // With an unrecognised word the buttons keep the enabled state they had before.
        known = false;
    }
    if (known)
        for (int i = 0; i < 3; ++i) gk_vobj_set_enabled(b[i], on[i]);
    // Stays -1 for an empty or unknown word, which clears all three buttons below.
    int check = -1;
    if (std::strncmp(toStore, "DENIED", 6) == 0) check = 0;
    else if (std::strncmp(toStore, "AUTHORIZED", 10) == 0) check = 1;
    else if (std::strncmp(toStore, "REVOKED", 7) == 0) check = 2;
    for (int i = 0; i < 3; ++i) gk_ctl_set_checked(b[i], i == check);
}

// Enabling follows the right as read and checking follows the right to store. A choice can
// therefore be taken back before OK: a right read as DENIED and set to AUTHORIZED still offers
// Denied.
void showRights(GkWin dlg, const LTACCESSRECORD& e) {
    showGroup(dlg, kGpaDenied, e.right1_read, e.right1);
    showGroup(dlg, kFinDenied, e.right2_read, e.right2);
}

// Releases what the context owns but not the context. The pointers are set to null and the count
// to zero, so cardFreeLtContext can follow a failed FnGetLTAccess without freeing anything twice.
void freeParts(LtContext* c) {
    if (c->reply != nullptr) gk_mem_free(c->reply);
    if (c->row != nullptr) gk_mem_free(c->row);
    if (c->entries != nullptr) gk_mem_free(c->entries);
    c->reply = nullptr;
    c->row = nullptr;
    c->entries = nullptr;
    c->count = 0;
}

// Fails the operation with the key erased on the open reader and the reader closed.
short failOpen(LtContext* c, short rc) {
    // FnEraseUsofKey would open the reader itself, so the key is erased here over the connection
    // the caller already holds, before it is closed.
    cardEraseKeyOpen();
    iccCloseReader();
    freeParts(c);
    return rc;
}

// The counterpart of failOpen for a closed reader. Any error of the erasing goes to its own
// buffer, so the caller's errorText still tells why the operation failed.
short failErased(LtContext* c, short rc) {
    char ignored[CR_ERROR_TEXT_SIZE];
    FnEraseUsofKey(ignored);
    freeParts(c);
    return rc;
}

}  // namespace

// The zeroed memory matters: null pointers tell freeParts that there is nothing to release, and
// the count starts at 0. The result can be null and must be checked before it goes to
// FnGetLTAccess.
LtContext* cardNewLtContext() { return static_cast<LtContext*>(gk_mem_zalloc(sizeof(LtContext))); }

void cardFreeLtContext(LtContext* context) {
    if (context == nullptr) return;
    freeParts(context);
    gk_mem_free(context);
}

// Needs a fresh context, since its pointers are overwritten without being freed. On 0 the entries
// are filled, the card's rows are replaced and the key is still loaded for the dialog. On any
// other result the parts are freed and the key is not left for the caller to erase.
short FnGetLTAccess(GkWin win, LtContext* c, char* errorText) {
    QRXFuncTrace ft("", "FnGetLTAccess", kSource, __LINE__);
    errorText[0] = '\0';
    gk_set_busy();
    c->reply = static_cast<resp11_s*>(gk_mem_zalloc(sizeof(resp11_s)));
    if (c->reply == nullptr) return cardFail(errorText, kCardNoMemory);
    const IccCardEntry* e = nullptr;
    // No erasing is needed here: cardPrepareUsof has either not loaded the key or erased it before
    // failing. Every failure after this point goes through failErased or failOpen.
    if (const short rc = cardPrepareUsof(win, c->reply, &e, errorText); rc != 0) {
        freeParts(c);
        return rc;
    }
    c->row = static_cast<READCARDRECORD*>(gk_mem_zalloc(sizeof(READCARDRECORD)));
    if (c->row == nullptr) return failErased(c, cardFail(errorText, kCardNoMemory));
    std::snprintf(c->row->card_number, sizeof c->row->card_number, "%s", e->number);
    if (const long sql = read_card(c->row); sql != 0) {
        cardTraceSql("FnGetLTAccess", sql, "read_card");
        cardFail(errorText, kCardDatabaseError);
        return failErased(c, static_cast<short>(sql));
    }
    READSETRECORD set{};
    std::snprintf(set.set_id, sizeof set.set_id, "%s", e->setId);
    std::snprintf(set.destination, sizeof set.destination, "%s", e->destination);
    if (const long sql = read_set(&set); sql != 0) {
        cardTraceSql("FnGetLTAccess", sql, "read_set");
        cardFail(errorText, kCardDatabaseError);
        return failErased(c, static_cast<short>(sql));
    }
    // The set's number is brought to the card's two-digit form, so 7 is compared as "07". The test
    // on codes[2] catches longer numbers: 123 begins with "12" and would otherwise match a card
    // reporting 12. A difference is only noted, and reading goes on.
    char codes[8];
    std::snprintf(codes, sizeof codes, "%02d", set.order_number);
    if (std::strncmp(c->reply->lt_count, codes, sizeof c->reply->lt_count) != 0 || codes[2] != '\0') {
        FnPostCatMsg(CAT_MSG_NOTE, 3386, nullptr);
        gk_set_busy();
    }
    c->entries = static_cast<LTACCESSRECORD*>(gk_mem_zalloc(sizeof(LTACCESSRECORD) * kMaxEntries));
    if (c->entries == nullptr) return failErased(c, cardFail(errorText, kCardNoMemory));

    if (const short rc = iccOpenReader(errorText); rc != 0) return failErased(c, rc);
    // The array holds 99 entries: a card that reports more is read up to them.
    bool full = false;
    // The block number is sent as a character counted from '0'. Two results are checked per block:
    // that of the call itself, then the status inside the reply, where 4 is accepted as well as 0.
    for (int b = 0; b < kMaxEntries && !full; ++b) {
        resp12_s block{};
        short rc = retrieve_lt(static_cast<char>('0' + b), &block, static_cast<uint16_t>(iccChosenReader.com_port), 0,
                               errorText);
        if (rc != 0) return failOpen(c, rc);
        // A warning says that another block follows, done that this one is the last.
        rc = get_error(reinterpret_cast<const resp00_s*>(&block), 0, errorText);
        if (rc != 0 && rc != 4) return failOpen(c, rc);
        // A block has nine slots of 8 bytes from offset 40, thus at 40, 48 and so on up to 104.
        // The LT code is a slot's first character, and a blank or zero there ends the block. As
        // the block is zeroed before each request, unfilled slots read as zero.
        for (int i = 0; i < 9; ++i) {
            const char* entry = cardReplyAt(&block, 40 + 8 * i);
            if (*entry == ' ' || *entry == '\0') break;
            // Tested when a further entry turns up, not when the array fills: a card with exactly
            // 99 entries gives no note, one with 100 does.
            if (c->count == kMaxEntries) {
                full = true;
                break;
            }
            LTACCESSRECORD& r = c->entries[c->count++];
            std::snprintf(r.set_id, sizeof r.set_id, "%s", e->setId);
            std::snprintf(r.destination, sizeof r.destination, "%s", e->destination);
            std::snprintf(r.old_card_number, sizeof r.old_card_number, "%s", e->number);
            std::snprintf(r.card_number, sizeof r.card_number, "%s", e->number);
            r.lt_letter[0] = *entry;
        }
        if (rc == 0) break;
    }
    iccCloseReader();
    if (full) {
        FnPostCatMsg(CAT_MSG_NOTE, 3387, nullptr);
        gk_set_busy();
    }

    // The reader was closed while the note could be on display, so it is opened again for the
    // second pass, which asks for the rights of each code collected in the first.
    if (const short rc = iccOpenReader(errorText); rc != 0) return failErased(c, rc);
    for (short i = 0; i < c->count; ++i) {
        LTACCESSRECORD& r = c->entries[i];
        const std::string name = ltName(e->destination, r.lt_letter);
        resp13_s white{};
        const short rc = iccRequestOpen(
            [&name, &white](uint16_t port, char* t) { return retrieve_white(name.c_str(), &white, port, 0, t); },
            &white, errorText);
        if (rc != 0) return failOpen(c, rc);
        // Offset 34 holds the GPA right and 35 the FIN right. The word is stored twice, as read
        // and as to be stored, so the right starts out unchanged. For an unknown character both
        // texts stay empty, which also counts as unchanged until a button is chosen.
        if (const char* gpa = wordOf(*cardReplyAt(&white, 34))) {
            std::snprintf(r.right1, sizeof r.right1, "%s", gpa);
            std::snprintf(r.right1_read, sizeof r.right1_read, "%s", gpa);
        }
        if (const char* fin = wordOf(*cardReplyAt(&white, 35))) {
            std::snprintf(r.right2, sizeof r.right2, "%s", fin);
            std::snprintf(r.right2_read, sizeof r.right2_read, "%s", fin);
        }
    }
    iccCloseReader();

    // The rows become the card's view whole, or stay as they were. The table
    // keeps one row per LT code: the entries of a code the card reports
    // twice carry the same rights, and the dialog changes them together.
    std::vector<LTACCESSRECORD> rows;
    // The first entry of a code wins: A, B, A gives the rows A and B. The context keeps all three
    // entries, so the dialog lists what the card reported.
    for (short i = 0; i < c->count; ++i) {
        bool seen = false;
        for (const LTACCESSRECORD& r : rows) seen = seen || r.lt_letter[0] == c->entries[i].lt_letter[0];
        if (!seen) rows.push_back(c->entries[i]);
    }
    if (const long sql = replace_lt_access(c->row->card_number, rows.data(), static_cast<short>(rows.size()));
        sql != 0) {
        cardTraceSql("FnGetLTAccess", sql, "replace_lt_access");
        cardFail(errorText, kCardDatabaseError);
        return failErased(c, static_cast<short>(sql));
    }
    // The list entry is not kept beyond this function, so FnSetLTAccess builds its terminal names
    // from this copy.
    std::snprintf(c->destination, sizeof c->destination, "%s", e->destination);
    // Set last, because every earlier failure has already dealt with the key.
    c->keyLoaded = true;
    return 0;
}

// Sends the changed rights entry by entry. On a failure the key stays loaded and the dialog is
// enabled again, so that OK can be repeated; on success the key is erased, even if nothing had
// changed and nothing was sent.
short FnSetLTAccess(GkWin dlg, LtContext* c, char* errorText) {
    QRXFuncTrace ft("", "FnSetLTAccess", kSource, __LINE__);
    errorText[0] = '\0';
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    // '?' leaves a right as it is, '1' authorizes and '2' stands for the rest. For a right read as
    // a known word the rest is REVOKED, because Denied can be chosen only where DENIED was read,
    // and that compares equal.
    const auto mark = [](const char* toStore, const char* asRead) {
        if (std::strcmp(toStore, asRead) == 0) return '?';
        return std::strncmp(toStore, "AUTHORIZED", 10) == 0 ? '1' : '2';
    };
    for (short i = 0; i < c->count; ++i) {
        LTACCESSRECORD& r = c->entries[i];
        char rights[7] = {mark(r.right1, r.right1_read), mark(r.right2, r.right2_read), '?', '?', '?', '?', '\0'};
        if (rights[0] == '?' && rights[1] == '?') continue;
        const std::string name = ltName(c->destination, r.lt_letter);
        resp32_s reply{};
        const short rc = iccReaderRequest(
            [&name, &rights, &reply](uint16_t port, char* t) {
                return def_lt_rights(&reply, name.c_str(), rights, port, 0, t);
            },
            &reply, errorText);
        if (rc != 0) {
            gk_vobj_set_enabled(dlg, true);
            return rc;
        }
        // The row follows the card: it is stored only once the card has accepted the rights. If
        // storing fails, the as-read texts keep their old words, and another OK sends this entry
        // again.
        if (const long sql = update_lt_access(&r); sql != 0) {
            cardTraceSql("FnSetLTAccess", sql, "update_lt_access");
            cardFail(errorText, kCardDatabaseError);
            gk_vobj_set_enabled(dlg, true);
            return static_cast<short>(sql);
        }
        // Sent and stored: another OK after a later failure does not send it again.
        std::memcpy(r.right1_read, r.right1, sizeof r.right1_read);
        std::memcpy(r.right2_read, r.right2, sizeof r.right2_read);
    }
    char ignored[CR_ERROR_TEXT_SIZE];
    FnEraseUsofKey(ignored);
    c->keyLoaded = false;
    gk_vobj_set_enabled(dlg, true);
    return 0;
}

long FnLTAccessDlg(GkWin dlg, GkEvent* ev) {
    auto* c = reinterpret_cast<LtContext*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 17070, true);
            cardSetText(dlg, kUser1, c->row->holder_name);
            cardSetText(dlg, kUser2, c->row->holder_text2);
            cardSetText(dlg, kNumber, c->row->card_number);
            cardSetText(dlg, kType, "USER");
            // A pin_control of '1' means a single bearer card, which has no second user, so the
            // label is greyed for it.
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, kUser2Label), c->reply->pin_control != '1');
            GkWin list = gk_win_get_ctl(dlg, kCodes);
            for (short i = 0; i < c->count; ++i) {
                char line[16];
                // The layout is tied to cardSelectedLtCode, which takes the character at index 9:
                // eight for the destination, one blank, then the code.
                std::snprintf(line, sizeof line, "%-8.8s %.1s", c->entries[i].destination, c->entries[i].lt_letter);
                xvt_list_add(list, -1, line);
            }
            if (c->count > 0) {
                gk_list_set_sel(list, 0, true);
                showRights(dlg, c->entries[0]);
            }
            break;
        }
        case GK_E_CONTROL: {
            const int id = ev->ctlId;
            if (id == kCodes && ev->action == GK_CA_SELECT) {
                const char code = cardSelectedLtCode(dlg, kCodes);
                for (short i = 0; i < c->count; ++i)
                    if (c->entries[i].lt_letter[0] == code) showRights(dlg, c->entries[i]);
                break;
            }
            if (ev->action != GK_CA_CLICK) break;
            // Changes the entries in memory alone; the card and the table wait for OK.
            if ((id >= kGpaDenied && id < kGpaDenied + 3) || (id >= kFinDenied && id < kFinDenied + 3)) {
                cardRightChosen(dlg, ev->ctl, id, kGpaDenied, kFinDenied, kCodes, c->entries,
                                static_cast<size_t>(c->count));
            } else if (id == 1) {
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnSetLTAccess(dlg, c, errorText) != 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 3366, errorText);
                    break;
                }
                FnPostCatMsg(CAT_MSG_NOTE, 3365, nullptr);
                // The rights are already on the card and stored, so a failed refill is reported
                // but does not keep the dialog open.
                if (const int filled = FnFillLB(c->list); filled != 0)
                    FnPostCatMsg(CAT_MSG_ERROR, filled == 4 ? 4003 : filled == 8 ? 4002 : 4000, nullptr);
                gk_vobj_destroy(dlg);
            } else if (id == 2) {
                char ignored[CR_ERROR_TEXT_SIZE];
                FnEraseUsofKey(ignored);
                // Clearing the flag keeps the destroy event from erasing the key a second time.
                c->keyLoaded = false;
                gk_vobj_destroy(dlg);
            } else if (id == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        }
        // The key is not handled here: destroying the dialog leads to the destroy event, which
        // erases it.
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // No way out leaves the security officer's key in the reader.
            if (c->keyLoaded) {
                char ignored[CR_ERROR_TEXT_SIZE];
                FnEraseUsofKey(ignored);
                c->keyLoaded = false;
            }
            break;
        default: break;
    }
    return 0;
}

// Takes over the context and frees it at the end, so the caller must not touch it afterwards.
// Freeing it here relies on the modal call returning after the dialog has gone.
void cardOpenLtDialog(GkWin win, LtContext* context) {
    context->list = win;
    if (gk_dlg_create_res(GK_MODAL, 109, FnLTAccessDlg, reinterpret_cast<long>(context)) == 0) {
        gk_dm_error("Can't open dialog");
        char ignored[CR_ERROR_TEXT_SIZE];
        // A dialog that was never created gets no destroy event, so the key loaded by
        // FnGetLTAccess is erased here.
        FnEraseUsofKey(ignored);
    }
    cardFreeLtContext(context);
}
