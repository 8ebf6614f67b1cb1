// Dialog 107 "ICC Sets - Personalization": the USOF key of the set is loaded
// into the card reader, then each card of the set is put in, unblocked and
// given its PIN parameters (dialog 113) and, for a USER card, its LT access
// rights (dialog 114); OK makes the set "AVAILABLE" with its USOF card.
#include "setpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "icccommon/iccreader.h"
#include "icccommon/iccwords.h"
#include "icctabls/icctabls.h"
#include "rdx/sqlcode.h"
#include "setdlgs.h"

namespace {

const char kSource[] = "tpzceset";
enum : int { kCardList = 7, kPersonalize = 8 };
// Loading the key and personalizing a card run as user events that the dialog sends to itself
// through dispatch.
constexpr long kLoadKeyEvent = 4712, kPersonalizeEvent = 4714;

const char kNotOfSet[] = "The card in the card reader does not belong to the selected set";
const char kNotOfSameSet[] = "The card in the card reader does not belong to the same\nset as the selected card";
const char kNotSelected[] = "The card in the card reader is not the selected card.";
const char kUnblockFailed[] = "An error occured while unblocking the inserted card";
const char kDatabase[] = "Database access error";
const char kMemory[] = "Memory allocation error";

}  // namespace

// Returns the code it is given, so that a caller can set the text and leave in one statement.
// errorText must hold CR_ERROR_TEXT_SIZE bytes, which the pointer does not show.
short setFail(char* errorText, const char* text, short code) {
    std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "%s", text);
    return code;
}

// out needs 20 bytes: 19 characters of card number and the terminator.
void setReplyCard(const resp11_s* r, char* out) {
    std::snprintf(out, 20, "%s", reader_card_number(r->number).c_str());
}

// True for "Yes", the first button, which the question box reports as 0. The finished text goes
// through "%s", so a percent sign in it is not read as a format.
bool setAsk(int number, char* insert) {
    char text[352] = {};
    FnGetCatMsg(number, text, insert);
    return qrx_xvt_dm_post_ask("Yes", "No", nullptr, "%s", text) == 0;
}

// Disables the dialog for the lifetime of the object. The destructor enables it again on each way
// out of the function, so the many early returns need no code of their own.
SetBusy::SetBusy(GkWin d) : dlg(d) {
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
}
SetBusy::~SetBusy() { gk_vobj_set_enabled(dlg, true); }

// Like the two functions below, clears the reply so that nothing of an earlier answer survives a
// failed command, and leaves port and error text to iccReaderRequest. FnPersonalizeCard calls
// these before it opens the reader itself; within an open session onOpen is used instead.
short setReaderInfo(resp10_s* reply, char* errorText) {
    std::memset(reply, 0, sizeof *reply);
    return iccReaderRequest([reply](uint16_t port, char* t) { return req_rdr_inf(reply, port, 0, t); }, reply,
                            errorText);
}

short setReadCard(resp11_s* reply, char* errorText) {
    std::memset(reply, 0, sizeof *reply);
    return iccReaderRequest([reply](uint16_t port, char* t) { return req_icc_inf(reply, port, 0, t); }, reply,
                            errorText);
}

short setLoadKey(resp30_s* reply, char* errorText) {
    std::memset(reply, 0, sizeof *reply);
    return iccReaderRequest([reply](uint16_t port, char* t) { return load_usof_key(reply, port, 0, t); }, reply,
                            errorText);
}

namespace {

// Reads a reply by byte position. The offset is not checked, so it must lie within the reply type
// passed.
const char* at(const void* reply, int offset) { return static_cast<const char*>(reply) + offset; }

// A command on the open reader: its code, or get_error's on its reply.
template <class Reply, class Command>
short onOpen(Reply* reply, Command command, char* errorText) {
    return iccRequestOpen([&](uint16_t port, char* t) { return command(reply, port, t); }, reply, errorText);
}

// Needs the reader to be open already. Reply and error text are dropped, because the callers are
// leaving or report an earlier error.
void eraseKeyOpen() {
    resp31_s reply{};
    char ignored[CR_ERROR_TEXT_SIZE] = {};
    erase_usof_key(&reply, static_cast<uint16_t>(iccChosenReader.com_port), 0, ignored);
}

// The context takes over card and table when it is returned. On nullptr they still belong to the
// caller, who has to free them.
PersCardContext* newContext(READCARDRECORD* card, LTACCESSRECORD* table, short rows) {
    auto* c = static_cast<PersCardContext*>(gk_mem_zalloc(sizeof(PersCardContext)));
    if (c == nullptr) return nullptr;
    c->card = card;
    c->table = table;
    c->rows = rows;
    return c;
}

// Dialog 113 for the card of context, with reply as its card information.
void runPinDialog(PersCardContext* context, resp11_s* reply) {
    // The reply is borrowed: the caller frees it after this function returns. The dialog is modal,
    // so the context is no longer in use when it is freed below, which also happens if the dialog
    // could not be opened.
    context->reply = reply;
    if (gk_dlg_create_res(GK_MODAL, 113, FnPinParmDlg, reinterpret_cast<long>(context)) == 0)
        gk_dm_error("Can't open dialog");
    setFreeCardContext(context);
}

// The PIN dialog may have changed what the card table says, so the list is read again after it.
void refill(GkWin dlg, const PersDlgData* d) {
    if (FnFillCardLB(gk_win_get_ctl(dlg, kCardList), d->set) != 0) FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
}

// User event 4712: question 3402 until the key is loaded or the operator
// answers "No", which closes the dialog.
void loadSetKey(GkWin dlg, PersDlgData* d) {
    for (;;) {
        if (!setAsk(3402, nullptr)) {
            gk_set_busy();
            gk_vobj_destroy(dlg);
            return;
        }
        auto* reply = static_cast<resp11_s*>(gk_mem_zalloc(sizeof(resp11_s)));
        if (reply == nullptr) {
            FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
            gk_vobj_destroy(dlg);
            return;
        }
        PersCardContext* context = nullptr;
        char errorText[CR_ERROR_TEXT_SIZE] = {};
        // On failure no context has been created, so the reply is all there is to free before the
        // question comes again.
        if (FnLoadSetUSOFKey(dlg, d->set, reply, &context, errorText) != 0) {
            gk_mem_free(reply);
            FnPostCatMsg(CAT_MSG_ERROR, 3403, errorText);
            continue;
        }
        // Set before the PIN dialog runs, so that GK_E_DESTROY erases the key however the dialog
        // ends from here on.
        d->keyLoaded = true;
        runPinDialog(context, reply);
        refill(dlg, d);
        gk_mem_free(reply);
        gk_set_focus(gk_win_get_ctl(dlg, kCardList));
        return;
    }
}

// User event 4714: the card selected in the list.
void personalizeSelected(GkWin dlg, const PersDlgData* d) {
    auto* reply = static_cast<resp11_s*>(gk_mem_zalloc(sizeof(resp11_s)));
    if (reply == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        gk_vobj_destroy(dlg);
        return;
    }
    PersCardContext* context = nullptr;
    char errorText[CR_ERROR_TEXT_SIZE] = {};
    // A failure here leaves the dialog open, and the operator can try this or another card; just
    // the lack of memory above closes it.
    if (FnPersonalizeCard(dlg, d->set, reply, &context, errorText) != 0) {
        gk_mem_free(reply);
        setAsk(3404, errorText);  // the answer is not used
        return;
    }
    runPinDialog(context, reply);
    refill(dlg, d);
    gk_mem_free(reply);
}

// OK: the set becomes "AVAILABLE" with its USOF card number.
void finishSet(GkWin dlg, const PersDlgData* d) {
    // Looks for cards still "IN_STOCK" in the displayed lines, not in the database. One is enough
    // to ask question 3401, and "No" returns to the dialog with nothing changed.
    GkWin list = gk_win_get_ctl(dlg, kCardList);
    const int lines = gk_list_count(list);
    bool inStock = false;
    for (int i = 0; i < lines && !inStock; ++i) {
        char line[80] = {};
        // The state starts at column 56 of the line built by FnFillCardLB: 2 + 4 + 19 + 4 + 4 + 4
        // + 15 + 4. The length test keeps the comparison inside the text.
        if (gk_list_get_elt(list, i, line, 76) != nullptr && std::strlen(line) > 56)
            inStock = std::strncmp(line + 56, "IN_STOCK", 8) == 0;
    }
    if (inStock && !setAsk(3401, nullptr)) return;
    auto* record = static_cast<SETUPDATERECORD*>(std::calloc(1, sizeof(SETUPDATERECORD)));
    if (record == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4002, nullptr);
        return;
    }
    std::snprintf(record->set_id, sizeof record->set_id, "%s", d->set->setId);
    std::snprintf(record->destination, sizeof record->destination, "%s", d->set->destination);
    std::strcpy(record->status, "AVAILABLE");
    // FnLoadSetUSOFKey put this number into the set entry when the key was loaded, so the key has
    // to be loaded before OK can store it.
    std::snprintf(record->usof_card, sizeof record->usof_card, "%s", d->set->usofCard);
    if (const long sql = update_set_status(record); sql != 0) {
        setTraceSql("FnPersonalizeDlg", sql, "update_set_status");
        FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
        std::free(record);
        return;
    }
    // The key is erased after the status has been stored; if the update fails, it stays loaded and
    // OK can be tried again.
    FnEraseUSOFKey();
    std::free(record);
    gk_vobj_destroy(dlg);
}

void dispatch(GkWin dlg, long id) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(dlg, &ev);
}

}  // namespace

// Card and context come from gk_mem_zalloc and the table from calloc, hence the two ways of
// freeing. The reply is not freed, as it belongs to the caller of runPinDialog. Dialog 114 frees
// the table it is given, so a table passed on to it must be null here or it would be freed twice.
void setFreeCardContext(PersCardContext* context) {
    if (context == nullptr) return;
    gk_mem_free(context->card);
    std::free(context->table);
    gk_mem_free(context);
}

// Opens and closes the reader itself; code that already holds it open uses eraseKeyOpen. The
// result is 0 even when the reader cannot be opened, so closing the dialog is not held up by it.
short FnEraseUSOFKey() {
    char ignored[CR_ERROR_TEXT_SIZE] = {};
    if (iccOpenReader(ignored) != 0) return 0;
    eraseKeyOpen();
    iccCloseReader();
    return 0;
}

// Returns 0, or 8 for any failure. The list is cleared before the database is read, so after an
// error it is empty or holds just the cards fetched so far.
short FnFillCardLB(GkWin list, const IccSetEntry* set) {
    QRXFuncTrace ft("", "FnFillCardLB", kSource, __LINE__);
    // Taken before the list is cleared, which would lose the selection.
    const int remembered = gk_list_get_first_sel(list);
    xvt_list_clear(list);
    char setId[3] = {}, destination[9] = {};
    std::snprintf(setId, sizeof setId, "%s", set->setId);
    std::snprintf(destination, sizeof destination, "%s", set->destination);
    short cards = 0;
    if (get_icc_card_count(setId, destination, &cards) != 0) return 8;
    if (const long sql = open_icc_card_cursor(setId, destination); sql != 0) {
        char insert[80];
        std::snprintf(insert, sizeof insert, "%ld from function open_icc_card_cursor", sql);
        FnLogCatMsg(4000, 1, kSource, "FnFillCardLB", 12, static_cast<short>(sql), insert);
        return 8;
    }
    struct CardRow {
        char set[3], number[20], kind[5], holder[31], state[16], last[27];
    };
    // One buffer serves all fetches; xvt_list_add gets the formatted line, not this row.
    auto* row = static_cast<CardRow*>(std::calloc(1, sizeof(CardRow)));
    if (row == nullptr) {
        close_icc_card_cursor();
        return 8;
    }
    // The count bounds the walk, so a card added after it was taken appears at the next refill.
    for (short i = 0; i < cards; ++i) {
        const long sql = fetch_icc_card_record(row->set, row->number, row->kind, row->holder, row->state, row->last);
        // Cards removed since the count end the walk early.
        if (sql == RDX_SQL_NOT_FOUND) break;
        if (sql != 0) {
            char insert[80];
            std::snprintf(insert, sizeof insert, "%ld from function fetch_icc_card_record", sql);
            FnLogCatMsg(4000, 1, kSource, "FnFillCardLB", 12, static_cast<short>(sql), insert);
            // From the opening of the cursor on, each way out has to close it, and from the calloc
            // on also free the row.
            close_icc_card_cursor();
            std::free(row);
            return 8;
        }
        char line[96];
        // Other code reads this line by position: FnPersonalizeCard takes the card number from
        // column 6 and finishSet the state from column 56. A new width or gap must be carried over
        // to both.
        std::snprintf(line, sizeof line, "%2.2s    %19.19s    %4.4s    %-15.15s    %-15.15s", row->set, row->number,
                      row->kind, row->holder, row->state);
        xvt_list_add(list, -1, line);
    }
    std::free(row);
    const int lines = gk_list_count(list);
    // Keeps the selected position across a refill if it still exists. With position 3 remembered
    // and three lines left, 3 is out of range and the first line is selected.
    if (lines > 0) gk_list_set_sel(list, remembered >= 0 && remembered < lines ? remembered : 0, true);
    close_icc_card_cursor();
    return 0;
}

// Identifies the card in the reader and loads the USOF key from it once it proves to belong to the
// set. On 0 the caller owns *card; on any other result *card is null and nothing needs freeing.
short setLoadUsofKey(GkWin dlg, const IccSetEntry* set, resp11_s* reply, READCARDRECORD** card, resp30_s* key,
                     char* errorText) {
    SetBusy busy(dlg);
    if (GkWin top = gk_get_focus_top(); top != 0) gk_win_invalidate(top);
    errorText[0] = '\0';
    *card = nullptr;
    if (const short rc = setReadCard(reply, errorText); rc != 0) return rc;
    auto* row = static_cast<READCARDRECORD*>(gk_mem_zalloc(sizeof(READCARDRECORD)));
    if (row == nullptr) return setFail(errorText, kMemory, 12);
    setReplyCard(reply, row->card_number);
    if (const long sql = read_card(row); sql != 0) {
        gk_mem_free(row);
        // An unknown card is an operator's mistake and gets its own text and code 100; other
        // database codes are passed on.
        return sql == RDX_SQL_NOT_FOUND ? setFail(errorText, kNotOfSet, 100) : setFail(errorText, kDatabase, static_cast<short>(sql));
    }
    // Characters 13 and 14 of the card number, counted from 0, are the set id, so a card of set
    // "07" has "07" there. Set ids repeat between destinations, so the destination must match too.
    if (std::strncmp(row->card_number + 13, set->setId, 2) != 0 ||
        std::strncmp(row->destination, set->destination, 8) != 0) {
        gk_mem_free(row);
        return setFail(errorText, kNotOfSet, 12);
    }
    // Comes after the membership checks, so the key of a foreign set does not get loaded.
    if (const short rc = setLoadKey(key, errorText); rc != 0) {
        gk_mem_free(row);
        return rc;
    }
    *card = row;
    return 0;
}

short FnLoadSetUSOFKey(GkWin dlg, IccSetEntry* set, resp11_s* reply, PersCardContext** context, char* errorText) {
    QRXFuncTrace ft("", "FnLoadSetUSOFKey", kSource, __LINE__);
    READCARDRECORD* card = nullptr;
    resp30_s key{};
    if (const short rc = setLoadUsofKey(dlg, set, reply, &card, &key, errorText); rc != 0) return rc;
    // The number comes from the reply of the key command and is kept in the set entry, from where
    // finishSet writes it to the set's row.
    std::snprintf(set->usofCard, sizeof set->usofCard, "%s", reader_card_number(key.usof).c_str());
    *context = newContext(card, nullptr, 0);
    // newContext has not taken the card over, so it is freed here. The context gets no table and 0
    // rows, since no LT rights are read on this path.
    if (*context == nullptr) {
        gk_mem_free(card);
        return setFail(errorText, kMemory, 12);
    }
    return 0;
}

namespace {

// The LT access rows of the USER card in the reader (its USOF key loaded):
// the LT codes block by block, then the rights of each. rows gets the count.
short readLtRights(const IccSetEntry* set, const READCARDRECORD* card, LTACCESSRECORD* table, short* rows,
                   char* errorText) {
    *rows = 0;
    // The work takes two reader sessions: this one collects the LT codes, the second reads the
    // rights of each. The database is changed after both have succeeded, so a failing card leaves
    // the old rows in place.
    if (const short rc = iccOpenReader(errorText); rc != 0) return rc;
    bool full = false;
    for (int block = 0; block < kLtRows && !full; ++block) {
        resp12_s reply{};
        // Blocks are asked for by the characters '0', '1', '2' and so on.
        const char selector = static_cast<char>('0' + block);
        const short sent = retrieve_lt(selector, &reply, static_cast<uint16_t>(iccChosenReader.com_port), 0, errorText);
        // A warning says that another block follows; a failure of the command
        // itself is never taken for one.
        const short rc = sent != 0 ? sent : get_error(reinterpret_cast<const resp00_s*>(&reply), 0, errorText);
        // Code 4 is the warning that more follows. Anything else but 0 gives up, and the key is
        // erased while the reader is still open.
        if (sent != 0 || (rc != 0 && rc != 4)) {
            eraseKeyOpen();
            iccCloseReader();
            return rc;
        }
        // A block holds up to nine entries of eight bytes from offset 40, each beginning with its
        // LT code: entry 2 starts at 40 + 16 = 56. The first blank or '\0' code ends the block.
        for (int e = 0; e < 9 && !full; ++e) {
            const char code = *at(&reply, 40 + 8 * e);
            if (code == ' ' || code == '\0') break;
            // The table holds no more: what the card reports beyond it is not read.
            if (*rows == kLtRows) {
                full = true;
                break;
            }
            LTACCESSRECORD& r = table[*rows];
            std::snprintf(r.set_id, sizeof r.set_id, "%s", set->setId);
            std::snprintf(r.destination, sizeof r.destination, "%s", card->destination);
            // Copies 19 characters without a terminator; the caller supplies a zeroed table. Old
            // and current card number are the same at this point.
            std::memcpy(r.old_card_number, card->card_number, 19);
            std::memcpy(r.card_number, card->card_number, 19);
            r.lt_letter[0] = code;
            ++*rows;
        }
        if (rc == 0) break;
        // Reached when the card announces another block. If the table is already full, that block
        // could not be stored, so the operator is told; a card that fills the table exactly and
        // ends with code 0 gives no message.
        if (*rows == kLtRows) full = true;
    }
    iccCloseReader();
    // Posted with the reader closed, so it is not held open while the operator reads the note.
    if (full) {
        FnPostCatMsg(CAT_MSG_NOTE, 3447, nullptr);
        gk_set_busy();
    }
    if (const short rc = iccOpenReader(errorText); rc != 0) return rc;
    for (short i = 0; i < *rows; ++i) {
        LTACCESSRECORD& r = table[i];
        char name[10];
        std::snprintf(name, sizeof name, "%-8.8s%c", set->destination, r.lt_letter[0]);
        resp13_s reply{};
        if (const short rc = onOpen(&reply,
                                    [&name](resp13_s* p, uint16_t port, char* t) { return retrieve_white(name, p, port, 0, t); },
                                    errorText);
            rc != 0) {
            iccCloseReader();
            return rc;
        }
        // '0' is denied, '1' authorized and '2' revoked, while kIccLtWords has authorized first,
        // hence the crossed indexes. Any other character gives an empty word.
        const auto word = [](char c) {
            return c == '0' ? kIccLtWords[1] : c == '1' ? kIccLtWords[0] : c == '2' ? kIccLtWords[2] : "";
        };
        std::snprintf(r.right1, sizeof r.right1, "%s", word(*at(&reply, 34)));
        // The same word goes into both fields. Dialog 114 later changes the first, and the
        // difference between them is what gets written to the card.
        std::snprintf(r.right1_read, sizeof r.right1_read, "%s", r.right1);
        std::snprintf(r.right2, sizeof r.right2, "%s", word(*at(&reply, 35)));
        std::snprintf(r.right2_read, sizeof r.right2_read, "%s", r.right2);
    }
    iccCloseReader();
    char number[20] = {};
    std::memcpy(number, card->card_number, 19);
    // Removes the rows of an earlier personalization, so codes no longer on the card do not
    // linger. A card without rows gives RDX_SQL_NOT_FOUND, which is no error here.
    if (const long sql = delete_lt_access(number); sql != 0 && sql != RDX_SQL_NOT_FOUND) {
        setTraceSql("FnPersonalizeCard", sql, "delete_lt_access");
        return setFail(errorText, kDatabase, static_cast<short>(sql));
    }
    // The card table keeps one row per LT code of the card: rows of a code the
    // card reports twice carry the same rights, and the dialog changes them together.
    for (short i = 0; i < *rows; ++i) {
        bool seen = false;
        // For the codes A, B, A the third row finds the first and is not added again.
        for (short j = 0; j < i && !seen; ++j) seen = table[j].lt_letter[0] == table[i].lt_letter[0];
        if (seen) continue;
        if (const long sql = add_lt_access(&table[i]); sql != 0) {
            setTraceSql("FnPersonalizeCard", sql, "add_lt_access");
            return setFail(errorText, kDatabase, static_cast<short>(sql));
        }
    }
    return 0;
}

}  // namespace

// Makes sure the key is loaded, has the selected card put in, unblocks and reads it, and collects
// its LT rights if it is a USER card. On 0 the caller owns *context; otherwise *context is not
// usable, errorText holds the reason and what was allocated here has been freed.
short FnPersonalizeCard(GkWin dlg, IccSetEntry* set, resp11_s* reply, PersCardContext** context, char* errorText) {
    QRXFuncTrace ft("", "FnPersonalizeCard", kSource, __LINE__);
    SetBusy busy(dlg);
    errorText[0] = '\0';
    char selected[84] = {};
    GkWin list = gk_win_get_ctl(dlg, kCardList);
    const int sel = gk_list_get_first_sel(list);
    // The card number occupies columns 6 to 24, so a shorter line than 25 characters cannot
    // contain it.
    if (sel < 0 || gk_list_get_elt(list, sel, selected, 81) == nullptr || std::strlen(selected) < 25)
        return setFail(errorText, kNotSelected, 12);
    char number[20] = {};
    std::memcpy(number, selected + 6, 19);

    resp10_s info{};
    if (const short rc = setReaderInfo(&info, errorText); rc != 0) return rc;
    // A '0' at this position of the reader information means that the key must be loaded first.
    // The operator may use any suitable card of the same set for it, so that card is compared by
    // set and not by number.
    if (*at(&info, 22) == '0') {
        FnPostCatMsg(CAT_MSG_NOTE, 3419, nullptr);
        // A separate reply, because the caller's is meant for the card being personalized.
        resp11_s other{};
        if (const short rc = setReadCard(&other, errorText); rc != 0) return rc;
        if (!iccSameSet(other, number)) return setFail(errorText, kNotOfSameSet, 12);
        resp30_s key{};
        if (const short rc = setLoadKey(&key, errorText); rc != 0) return rc;
    }
    FnPostCatMsg(CAT_MSG_NOTE, 3443, number);
    gk_set_busy();

    // Unblocking and reading share one session. The reader is closed on each way out and before
    // the database is used.
    if (const short rc = iccOpenReader(errorText); rc != 0) return rc;
    resp35_s unblock{};
    const short sent = unblock_icc(&unblock, static_cast<uint16_t>(iccChosenReader.com_port), 0, errorText);
    const short judged = sent != 0 ? sent : get_error(reinterpret_cast<const resp00_s*>(&unblock), 0, errorText);
    if (judged == 0) {
        FnPostCatMsg(CAT_MSG_NOTE, 3421, nullptr);
    } else if (sent != 0 || unblock.head.status_class != '2' || unblock.head.status_detail != 'G') {
        // "2G": the card was not blocked, which is as good.
        iccCloseReader();
        return setFail(errorText, kUnblockFailed, judged);
    }
    // Judging the "2G" reply may have left a text behind, which must not pass for an error of the
    // following steps.
    errorText[0] = '\0';
    auto* card = static_cast<READCARDRECORD*>(gk_mem_zalloc(sizeof(READCARDRECORD)));
    if (card == nullptr) {
        iccCloseReader();
        return setFail(errorText, kMemory, 12);
    }
    std::memset(reply, 0, sizeof *reply);
    const short read =
        onOpen(reply, [](resp11_s* r, uint16_t port, char* t) { return req_icc_inf(r, port, 0, t); }, errorText);
    iccCloseReader();
    if (read != 0) {
        gk_mem_free(card);
        return read;
    }
    setReplyCard(reply, card->card_number);
    if (const long sql = read_card(card); sql != 0) {
        gk_mem_free(card);
        return sql == RDX_SQL_NOT_FOUND ? setFail(errorText, kNotSelected, 100) : setFail(errorText, kDatabase, static_cast<short>(sql));
    }
    // The operator may have put in a different card, so the number read from it must equal the one
    // in the list, all 19 characters.
    if (std::strncmp(card->card_number, number, 19) != 0) {
        gk_mem_free(card);
        return setFail(errorText, kNotSelected, 12);
    }
    LTACCESSRECORD* table = nullptr;
    short rows = 0;
    // Type '1' is a USER card. Other cards skip this part and go on with a null table and 0 rows.
    if (reply->card_type == '1') {
        READSETRECORD s{};
        std::snprintf(s.set_id, sizeof s.set_id, "%s", set->setId);
        std::snprintf(s.destination, sizeof s.destination, "%s", set->destination);
        if (const long sql = read_set(&s); sql != 0) {
            setTraceSql("FnPersonalizeCard", sql, "read_set");
            gk_mem_free(card);
            return setFail(errorText, kDatabase, static_cast<short>(sql));
        }
        // The count is passed with its length, as the field need not end with a terminator. atoi
        // then makes "03" equal to an order_number of 3.
        const std::string codes(reply->lt_count, sizeof reply->lt_count);
        if (std::atoi(codes.c_str()) != s.order_number) {
            // A different number of LTs is reported but does not stop the personalization.
            FnPostCatMsg(CAT_MSG_NOTE, 3422, nullptr);
            gk_set_busy();
        }
        // Zeroed memory is required: readLtRights copies card numbers without terminators. It
        // comes from calloc because dialog 114 and setFreeCardContext release it with std::free.
        table = static_cast<LTACCESSRECORD*>(std::calloc(kLtRows, sizeof(LTACCESSRECORD)));
        if (table == nullptr) {
            gk_mem_free(card);
            return setFail(errorText, kMemory, 12);
        }
        if (const short rc = readLtRights(set, card, table, &rows, errorText); rc != 0) {
            std::free(table);
            gk_mem_free(card);
            return rc;
        }
    }
    *context = newContext(card, table, rows);
    if (*context == nullptr) {
        // The table is null for other than USER cards, which std::free accepts.
        std::free(table);
        gk_mem_free(card);
        return setFail(errorText, kMemory, 12);
    }
    return 0;
}

long FnPersonalizeDlg(GkWin dlg, GkEvent* ev) {
    auto* d = reinterpret_cast<PersDlgData*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 18050, true);
            // Cleared before anything can fail, since the destroy event tests it and must not
            // erase a key that was not loaded.
            d->keyLoaded = false;
            // The entry is borrowed from the opener's list; this dialog writes the USOF card
            // number into it but does not free it.
            d->set = FnGetSetData(d->opener.list);
            if (d->set == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            if (FnFillCardLB(gk_win_get_ctl(dlg, kCardList), d->set) != 0) {
                FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            // Comes last, once the set is known and the list filled, because loadSetKey uses both.
            dispatch(dlg, kLoadKeyEvent);
            break;
        case GK_E_USER:
            if (ev->userId == kLoadKeyEvent) loadSetKey(dlg, d);
            else if (ev->userId == kPersonalizeEvent) personalizeSelected(dlg, d);
            break;
        case GK_E_CONTROL:
            // Selecting a line in the card list does nothing by itself; personalizeSelected reads
            // the selection when the button is clicked.
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == kPersonalize) dispatch(dlg, kPersonalizeEvent);
            else if (ev->ctlId == 1) finishSet(dlg, d);
            else if (ev->ctlId == 2) gk_vobj_destroy(dlg);
            else if (ev->ctlId == 3) qrx_KVFX_DisplayTopic(dlg, ev);
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        case GK_E_DESTROY:
            // After OK as after any other way out: the key leaves the reader.
            if (d->keyLoaded) FnEraseUSOFKey();
            // Reset so that the erased key is not taken for a loaded one if the same data is used
            // again.
            d->keyLoaded = false;
            d->set = nullptr;
            break;
        default: break;
    }
    return 0;
}
