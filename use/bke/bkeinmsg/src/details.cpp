// The details dialogs of bkeinmsg for an MT 960 (103) and an MT 966 (104).
#include "details.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovframe.h"
#include "helpbind/helpbind.h"
#include "inmsgtext.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "preagdlg/preagdlg.h"
#include "ufmclnt/ufmclnt.h"
#include "ufmclnt/ufmlog.h"

namespace {

const char kSource[] = "tpzci960";
// Tells the callers of fncHandlePreag to show nothing more: the operator cancelled, or the failure
// was already reported. Other nonzero results are message numbers that the caller shows.
constexpr int kCancelled = 1111;
constexpr int32_t kApproveRight = 1402;
constexpr int32_t kOwnChangeRight = 1404;

// Dialog 103.
enum : int {
    // fncHandlePreag reads the two names through kOriginator and kReceiver, so it can only serve
    // dialog 103; in dialog 104 the names have the numbers 6 and 7.
    kProcess = 1, kHiddenCancel = 2, kReject = 3, kCancel = 4, kHelp = 5, kPreagList = 6, kNewEdit = 7,
    kApprove = 8, kOriginator = 10, kReceiver = 12,
};
constexpr long kTopic960 = 11010;
// Dialog 104.
enum : int { k966Process = 1, k966Cancel = 2, k966Help = 3, k966Originator = 6, k966Receiver = 7, kKeyList = 8 };
constexpr long kTopic966Dialog = 605, kTopic966 = 11020;

// The pre-agreement blocks of a key record: the approved one and the new one
// have one layout and follow each other.
constexpr size_t kBlockSize = offsetof(auth_sxxx, new_pr) - offsetof(auth_sxxx, val_pr);
// approveRecord copies kBlockSize bytes from new_pr over val_pr, which moves the fields that
// follow each of the two as well. A field added to one block only would shift that copy, and this
// check stops the build when the lengths differ.
static_assert(offsetof(auth_sxxx, deleted) - offsetof(auth_sxxx, new_pr) == kBlockSize);
// Offsets inside val_pr and new_pr. The type character is at 0, a 16-bit renewal value at 1 and 2,
// six date characters at 3 to 8, four time characters at 10 to 13 and the 16-bit automatic flag at
// 15 and 16. Bytes 9 and 14 are not written by writeNewPreag and stay zero from its memset.
constexpr int kRenewal = 1, kDate = 3, kTime = 10, kAutomatic = 15;

// Gives null once detailsEnd has cleared the dialog's data.
DetailsRequest* request(GkWin dlg) { return reinterpret_cast<DetailsRequest*>(gk_vobj_get_data(dlg)); }

GkWin ctl(GkWin dlg, int id) { return gk_win_get_ctl(dlg, id); }

std::string text(GkWin dlg, int id) {
    char t[64] = {};
    gk_vobj_get_title(ctl(dlg, id), t, sizeof t);
    return t;
}

// Clears the whole field, then copies at most size - 1 bytes, so the result is terminated and
// carries no rest of an older value. With size 4, "abcdef" becomes "abc". The size must not be 0,
// since size - 1 would wrap to a huge number.
void copy(char* to, size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

// Yields exactly 8 characters, the width in which readRecord copies a destination into the key:
// "ABCD" becomes "ABCD****", and "ABCDEFGHXXX" is cut to "ABCDEFGH".
std::string padded(std::string destination) {
    if (destination.size() < 8) destination.append(8 - destination.size(), '*');
    return destination.substr(0, 8);
}

void showTopic(GkWin win, long topic) {
    GkEvent ev;
    ev.type = GK_E_HELP;
    ev.helpObj = win;
    ev.helpTopic = topic;
    qrx_KVFX_DisplayTopic(win, &ev);
}

void dispatch(GkWin win, long id) {
    // The window can be gone by the time an event is sent to it, for example the parent of a
    // dialog that closes while the program ends.
    if (win == 0 || !gk_vobj_exists(win)) return;
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = id;
    gk_dispatch_event(win, &ev);
}

void trace(int number, const char* function, long reason, const std::string& insert) {
    FnPLogMessage(number, 1, const_cast<char*>(kSource), const_cast<char*>(function), 12, static_cast<short>(reason),
                  const_cast<char*>(insert.c_str()));
}

// The key record of the pair: the dbm_read result.
int readRecord(const char* own, const char* cor, auth_sxxx* r) {
    // Clears the record first, so the search starts with nothing but the two destinations set. The
    // order matters: the own side is the receiver of the incoming message, the correspondent is
    // its originator.
    std::memset(r, 0, sizeof *r);
    std::memcpy(r->own_dest, padded(own).data(), 8);
    std::memcpy(r->cor_dest, padded(cor).data(), 8);
    return dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(r), 1, 1024);
}

void readFailed(int rc) {
    char insert[48];
    std::snprintf(insert, sizeof insert, "%d from function dbm_read", rc);
    trace(4005, "fncHandlePreag", rc, insert);
    std::snprintf(insert, sizeof insert, "%d ", rc);
    FnPopupMsg2(TPZ_MSG_ERROR, 4005, insert);
}

// --- The key record from the relationship dialog's values ---------------------

char typeCharacter(const RelationDlgData* d) {
    // The direction gives '0' or '2', and 1 is added unless the side named by kind has the
    // strictly lower KMA. With ownKma "AAAA", corKma "BBBB" and a unidirectional relationship,
    // PREAG_KIND_BY_OWN gives '2' and the other kind '3'. Equal KMAs give the odd character in
    // both cases.
    char type = d->direction == PREAG_DIR_UNI ? '2' : '0';
    const int order = std::strcmp(d->ownKma, d->corKma);
    if ((d->kind & PREAG_KIND_BY_OWN) ? order >= 0 : order <= 0) ++type;
    return type;
}

// The 16-bit values sit at odd offsets such as 1 and 15 of the block, so they are copied bytewise
// instead of through an int16_t pointer, which would need alignment.
void setInt16(unsigned char* at, int16_t v) { std::memcpy(at, &v, 2); }
void setInt16(char* at, int16_t v) { std::memcpy(at, &v, 2); }
int16_t int16At(const void* at) {
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

// The new pre-agreement block, the KMAs and the address text of the data.
void writeNewPreag(auth_sxxx* r, const RelationDlgData* d) {
    // Fills only the new side of the record and leaves val_pr alone, so an approved block survives
    // until approveRecord replaces it. The KMAs go into the plain and the _ext fields; the _ext
    // pair is what FnGetPreagData and approveRecord read.
    copy(r->kma_usr, sizeof r->kma_usr, d->ownKma);
    copy(r->kma_usr_ext, sizeof r->kma_usr_ext, d->ownKma);
    copy(r->kma_cor, sizeof r->kma_cor, d->corKma);
    copy(r->kma_cor_ext, sizeof r->kma_cor_ext, d->corKma);
    // Marks the change as waiting: approvable insists on this low bit, and approveRecord replaces
    // the state with 2, which clears it.
    r->preag_state = 1;
    std::memset(r->new_pr, 0, sizeof r->new_pr);
    r->new_pr[0] = static_cast<unsigned char>(typeCharacter(d));
    setInt16(r->new_pr + kRenewal, d->ownRenewal);
    // Date and time are stored without a terminator of their own; a shorter text leaves zero bytes
    // from the memset above.
    std::memcpy(r->new_pr + kDate, d->validDate, std::min<size_t>(std::strlen(d->validDate), 6));
    std::memcpy(r->new_pr + kTime, d->validTime, std::min<size_t>(std::strlen(d->validTime), 4));
    setInt16(r->new_pr + kAutomatic, static_cast<int16_t>(d->kind & PREAG_KIND_AUTO));
    r->keys_cor_valid_new = d->corRenewal;
    copy(r->start_date_new, sizeof r->start_date_new, d->startDate);
    copy(r->end_date_new, sizeof r->end_date_new, d->endDate);
    r->tech_new[0] = static_cast<char>('0' + (d->options & PREAG_OPT_BKE));
    r->tech_new[1] = '\0';
    setInt16(r->send_preag_new, (d->options & PREAG_OPT_MT960) ? 1 : 0);
    setInt16(r->distribute_new, (d->options & PREAG_OPT_DISTRIBUTE) ? 1 : 0);
    // An address that fills the field completely has no terminator, so readers must bound it by
    // the field size, as FnGetPreagData does with strnlen.
    std::memset(r->kma_addr_new, 0, sizeof r->kma_addr_new);
    if (d->kmaAddress != nullptr)
        std::memcpy(r->kma_addr_new, d->kmaAddress, std::min(std::strlen(d->kmaAddress), sizeof r->kma_addr_new));
    // Slot 0 names the user who made the change, slot 1 the one who approved it. approvable
    // compares slot 0 with the current user to recognise a user approving his own change.
    copy(r->user_ids[0], sizeof r->user_ids[0], zov_user_id());
}

// Starts from an all-zero record, so the approved block is empty and only the new one is filled.
// The copies of 2 bytes below bring the terminator along with the single character. Returns the
// dbm_add result unchanged for fncHandlePreag to report.
int FnAddKeyRecord(const RelationDlgData* d) {
    auth_sxxx r{};
    std::memcpy(r.own_dest, d->ownDest, 8);
    std::memcpy(r.cor_dest, d->corDest, 8);
    writeNewPreag(&r, d);
    r.own_counter = r.cor_counter = 1;
    std::memcpy(r.deleted, "N", 2);
    std::memcpy(r.del_approved, "N", 2);
    std::memcpy(r.susp_approved, "N", 2);
    std::memcpy(r.suspended, "0", 2);
    return dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3);
}

// Fills the dialog data from the waiting change and adds the approved block for comparison. It
// reads the _ext KMAs, which approveRecord empties, so it is meant for a record whose change is
// still open. The strnlen limits are needed because a full field may have no terminator. An
// addressSize of 0 leaves the address out.
void FnGetPreagData(const auth_sxxx* r, RelationDlgData* d, size_t addressSize) {
    copy(d->corKma, sizeof d->corKma, std::string(r->kma_cor_ext, strnlen(r->kma_cor_ext, 11)));
    copy(d->ownKma, sizeof d->ownKma, std::string(r->kma_usr_ext, strnlen(r->kma_usr_ext, 11)));
    d->apprCorKma[0] = d->apprOwnKma[0] = '\0';
    copy(d->validDate, sizeof d->validDate, std::string(reinterpret_cast<const char*>(r->new_pr + kDate), 6).c_str());
    copy(d->validTime, sizeof d->validTime, std::string(reinterpret_cast<const char*>(r->new_pr + kTime), 4).c_str());
    d->ownRenewal = int16At(r->new_pr + kRenewal);
    d->corRenewal = r->keys_cor_valid_new;
    copy(d->startDate, sizeof d->startDate, std::string(r->start_date_new, strnlen(r->start_date_new, 8)));
    copy(d->endDate, sizeof d->endDate, std::string(r->end_date_new, strnlen(r->end_date_new, 8)));
    d->options = static_cast<int16_t>((r->tech_new[0] == '1' ? PREAG_OPT_BKE : 0) |
                                      (int16At(r->send_preag_new) == 1 ? PREAG_OPT_MT960 : 0) |
                                      (int16At(r->distribute_new) == 1 ? PREAG_OPT_DISTRIBUTE : 0));
    const char type = static_cast<char>(r->new_pr[0]);
    const bool ownLower = std::strncmp(r->kma_usr_ext, r->kma_cor_ext, 11) < 0;
    d->kind = int16At(r->new_pr + kAutomatic) == 1 ? PREAG_KIND_AUTO : 0;
    if (type == '0')
        d->kind += ownLower ? PREAG_KIND_BY_OWN : PREAG_KIND_BY_CORR;
    else
        d->kind += ownLower ? PREAG_KIND_BY_CORR : PREAG_KIND_BY_OWN;
    // Types '2' and '3' are unidirectional, everything up to '1' is bidirectional, including the
    // zero byte of an empty block.
    d->direction = type > '1' ? PREAG_DIR_UNI : PREAG_DIR_BI;
    const size_t n = strnlen(reinterpret_cast<const char*>(r->kma_addr_new), sizeof r->kma_addr_new);
    if (n > 0 && addressSize > 0) {
        // At least addressSize bytes, and more when the stored text needs them: 50 characters with
        // addressSize 201 give 201 bytes, 300 characters would give 301. calloc's zero bytes
        // provide the terminator after the n copied ones.
        d->kmaAddress = static_cast<char*>(std::calloc(1, std::max(addressSize, n + 1)));
        if (d->kmaAddress != nullptr) std::memcpy(d->kmaAddress, r->kma_addr_new, n);
    }
    PreagBlock& p = d->approvedPreag;
    p.type = static_cast<char>(r->val_pr[0]);
    p.ownRenewal = int16At(r->val_pr + kRenewal);
    copy(p.date, sizeof p.date, std::string(reinterpret_cast<const char*>(r->val_pr + kDate), 6).c_str());
    copy(p.time, sizeof p.time, std::string(reinterpret_cast<const char*>(r->val_pr + kTime), 4).c_str());
    p.automatic = static_cast<char>(int16At(r->val_pr + kAutomatic));
    p.technique = r->tech_val[0];
    p.sendMt960 = static_cast<char>(int16At(r->send_preag_val));
    p.distribute = static_cast<char>(int16At(r->distribute_val));
    p.exclusion = r->exclusion_val[0];
    p.corRenewal = r->keys_cor_valid_val;
    copy(p.startDate, sizeof p.startDate, std::string(r->start_date_val, strnlen(r->start_date_val, 8)));
    copy(p.endDate, sizeof p.endDate, std::string(r->end_date_val, strnlen(r->end_date_val, 8)));
    d->approved = r->preag_state == 2;
}

// Changes the record in memory only; the caller must store it with dbm_put. Each new value is
// copied to its approved place before the source is cleared, so the order within each pair must
// stay. The KMAs and the address lie outside the copied block and are moved separately.
void approveRecord(auth_sxxx* r) {
    std::memcpy(r->val_pr, r->new_pr, kBlockSize);
    std::memset(r->new_pr, 0, kBlockSize);
    std::memcpy(r->kma_usr, r->kma_usr_ext, sizeof r->kma_usr);
    std::memcpy(r->kma_cor, r->kma_cor_ext, sizeof r->kma_cor);
    std::memset(r->kma_usr_ext, 0, sizeof r->kma_usr_ext);
    std::memset(r->kma_cor_ext, 0, sizeof r->kma_cor_ext);
    std::memcpy(r->kma_addr, r->kma_addr_new, sizeof r->kma_addr);
    std::memset(r->kma_addr_new, 0, sizeof r->kma_addr_new);
    r->preag_state = 2;
    copy(r->user_ids[1], sizeof r->user_ids[1], zov_user_id());
}

// The approval of the record as it stands now, read again just before it is
// written: 0 with r approved, 3015 when it was approved meanwhile, 3018 when
// the approver made the change himself without right 1404, 1111 when the read
// failed (reported).
int approvable(const RelationDlgData* d, auth_sxxx* r) {
    if (const int rc = readRecord(d->ownDest, d->corDest, r); rc != 0) {
        readFailed(rc);
        return kCancelled;
    }
    // State 1 goes on, state 2 has the low bit clear and gives 3015. This catches an approval by
    // someone else while the dialog was open.
    if ((r->preag_state & 1) == 0) return 3015;
    const bool ownChange = std::strncmp(r->user_ids[0], zov_user_id(), 8) == 0;
    // The right is asked for only when the user approves his own change; a nonzero answer counts
    // as not held. Approving another user's change needs no right 1404.
    if (ownChange && UFMCheckRight(kOwnChangeRight, zov_user()) != 0) return 3018;
    approveRecord(r);
    return 0;
}

// --- Dialog 103 --------------------------------------------------------------

void FnShowPreagText(GkWin list, const std::string& message) {
    xvt_list_clear(list);
    for (const std::string& row : in_msg_preag_rows(message.data(), message.size())) xvt_list_add(list, -1, row.c_str());
}

// The buttons after the pre-agreement state as it stands now: false when it
// cannot be read.
bool setButtons(GkWin dlg) {
    // The state is read into a scratch entry and only its two pre-agreement fields are taken over,
    // so a failed read leaves the dialog's entry as it was. FnReadPreAgFromDB gets the receiver
    // first, as the own side.
    InMsgEntry* entry = request(dlg)->entry;
    InMsgEntry scratch{};
    if (FnReadPreAgFromDB(&scratch, entry->receiver, entry->originator) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return false;
    }
    std::memcpy(entry->preagExists, scratch.preagExists, sizeof entry->preagExists);
    std::memcpy(entry->preagStatus, scratch.preagStatus, sizeof entry->preagStatus);
    // fncHandlePreag takes both names back from these controls, so they must be set before New,
    // Edit or Approve can be used.
    gk_vobj_set_title(ctl(dlg, kOriginator), entry->originator);
    gk_vobj_set_title(ctl(dlg, kReceiver), entry->receiver);
    // Starts from one full set of states and then narrows it. Without a pre-agreement, New and
    // Reject remain; with an unapproved one, Edit, Approve and Reject; with an approved one,
    // Process and Reject.
    gk_vobj_set_enabled(ctl(dlg, kNewEdit), true);
    gk_vobj_set_title(ctl(dlg, kNewEdit), "New");
    gk_vobj_set_enabled(ctl(dlg, kApprove), true);
    gk_vobj_set_enabled(ctl(dlg, kProcess), false);
    gk_vobj_set_enabled(ctl(dlg, kReject), true);
    if (std::strcmp(entry->preagExists, "yes") == 0) {
        gk_vobj_set_title(ctl(dlg, kNewEdit), "Edit");
        if (std::strcmp(entry->preagStatus, "approved") == 0) {
            gk_vobj_set_enabled(ctl(dlg, kNewEdit), false);
            gk_vobj_set_enabled(ctl(dlg, kApprove), false);
            gk_vobj_set_enabled(ctl(dlg, kProcess), true);
        }
    } else {
        gk_vobj_set_enabled(ctl(dlg, kApprove), false);
    }
    // Has to come last: it takes Approve away from a user without right 1402, whatever the state
    // above allowed.
    if (!zov_right_held(kApproveRight)) gk_vobj_set_enabled(ctl(dlg, kApprove), false);
    return true;
}

// The message routed on: kind 2 "OK", kind 1 "CANCEL". True when it left the queue.
bool routeMessage(GkWin dlg, int kind, int action, const char* type) {
    // Callers disable the dialog before the call, and both outcomes enable it again here. On
    // failure the dialog stays open for another try. After true the dialog has been destroyed, so
    // a caller must not touch it or its request any more.
    InMsgEntry* entry = request(dlg)->entry;
    gk_set_busy();
    if (route_q(entry->queue, kind, type) != 0) {
        gk_vobj_set_enabled(dlg, true);
        FnPopupMsg(TPZ_MSG_ERROR, 3008, entry->mrn);
        return false;
    }
    gk_vobj_set_enabled(dlg, true);
    gk_vobj_set_visible(dlg, false);
    // Put together before the dialog is destroyed, because detailsEnd then frees the request
    // through which the entry was found.
    const std::string log = std::string(entry->mrn) + entry->originator + "   " + type;
    userlog(action, "TPZIN960", "DLG_DETAILS_eh", zov_user_id(), log.c_str());
    FnPopupMsg(TPZ_MSG_NOTE, 3007, nullptr);
    gk_vobj_destroy(dlg);
    return true;
}

// Takes the entry's message: its text, or false after 3009 (the dialog then closes).
bool takeMessage(GkWin dlg, std::string* message) {
    InMsgEntry* entry = request(dlg)->entry;
    // The shared buffer gets the entry's mrn before get_q is called. It is cleared first so that a
    // shorter mrn keeps no characters of the previous one; strnlen keeps the copy inside the
    // field.
    std::memset(tpzQueueBuffer->mrn, 0, sizeof tpzQueueBuffer->mrn);
    std::memcpy(tpzQueueBuffer->mrn, entry->mrn, strnlen(entry->mrn, sizeof tpzQueueBuffer->mrn));
    if (get_q(entry->queue) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3009, entry->mrn);
        return false;
    }
    // The reported length is capped at QMGT_MAX_TEXT before the copy. The text goes into a string
    // of its own, so later use of the shared buffer does not change it.
    const size_t length = std::min<size_t>(tpzQueueBuffer->length, QMGT_MAX_TEXT);
    message->assign(tpzQueueBuffer->text, length);
    return true;
}

// Reads the state anew rather than using the one shown, since another user may have added or
// approved the pre-agreement meanwhile. The result picks the work: kind 2 edits an existing one,
// kind 1 adds a new one.
void newOrEdit(GkWin dlg) {
    InMsgEntry* entry = request(dlg)->entry;
    InMsgEntry scratch{};
    if (FnReadPreAgFromDB(&scratch, entry->receiver, entry->originator) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return;
    }
    const bool exists = std::strcmp(scratch.preagExists, "yes") == 0;
    if (exists && std::strcmp(scratch.preagStatus, "approved") == 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3015, nullptr);
        dispatch(dlg, kDetailsRefresh);
        return;
    }
    const int kind = exists ? 2 : 1;
    gk_vobj_set_enabled(dlg, false);
    const int rc = fncHandlePreag(dlg, kind);
    // fncHandlePreag may have ended the application and the dialog with it; nothing of the dialog
    // may be used then.
    if (!gk_vobj_exists(dlg)) return;
    gk_vobj_set_enabled(dlg, true);
    if (rc == 0) {
        copy(entry->preagExists, sizeof entry->preagExists, "yes");
        if (kind == 1) copy(entry->preagStatus, sizeof entry->preagStatus, "not approved");
    } else if (rc != kCancelled) {
        FnPopupMsg(TPZ_MSG_ERROR, rc, nullptr);
    }
    dispatch(dlg, kDetailsRefresh);
}

// Like newOrEdit, decides on a fresh read. A missing pre-agreement gives 3014 and one already
// approved 3015; both still refresh the buttons at the end, because what the dialog showed was out
// of date. Only a failed read leaves without that refresh.
void approve(GkWin dlg) {
    InMsgEntry* entry = request(dlg)->entry;
    InMsgEntry scratch{};
    if (FnReadPreAgFromDB(&scratch, entry->receiver, entry->originator) != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 4000, nullptr);
        return;
    }
    if (std::strcmp(scratch.preagExists, "yes") != 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3014, nullptr);
    } else if (std::strcmp(scratch.preagStatus, "approved") == 0) {
        FnPopupMsg(TPZ_MSG_ERROR, 3015, nullptr);
    } else {
        gk_vobj_set_enabled(dlg, false);
        const int rc = fncHandlePreag(dlg, 3);
        if (!gk_vobj_exists(dlg)) return;
        gk_vobj_set_enabled(dlg, true);
        if (rc == 0)
            copy(entry->preagStatus, sizeof entry->preagStatus, "approved");
        else if (rc != kCancelled)
            FnPopupMsg(TPZ_MSG_ERROR, rc, nullptr);
    }
    dispatch(dlg, kDetailsRefresh);
}

// The end of a details dialog: the message given back, the list read again.
void detailsEnd(GkWin dlg) {
    // Runs for each way a details dialog ends, since Cancel, close, a failed creation and a
    // finished routing all go through its destroy event. The parent is taken from the request
    // before the request is freed, and the dialog's data is cleared so that request() gives null
    // afterwards.
    DetailsRequest* r = request(dlg);
    free_q();
    if (r == nullptr) return;
    dispatch(r->parent, kDetailsRefresh);
    gk_vobj_set_data(dlg, 0);
    gk_mem_free(r);
}

}  // namespace

// Does the work of kind 1 (new), 2 (edit) and 3 (approve): fills the dialog data, runs the
// relationship dialog, stores the record and writes the user log. Returns 0 when stored and
// logged, kCancelled when the caller has nothing to show, otherwise a message number for the
// caller's error box. Each way out after the allocation has to release data.
int fncHandlePreag(GkWin dlg, int kind) {
    QRXFuncTrace ft("", "fncHandlePreag", kSource, __LINE__);
    auto* data = static_cast<RelationDlgData*>(std::calloc(1, sizeof(RelationDlgData)));
    if (data == nullptr) {
        trace(4002, "fncHandlePreag", 8, "relationship data");
        return 4002;
    }
    data->parent = dlg;
    const std::string originator = text(dlg, kOriginator), receiver = text(dlg, kReceiver);
    // The destinations are padded to 8 characters, the KMAs keep the name as shown: "ABCD" gives
    // corDest "ABCD****" and corKma "ABCD". For edit and approve, FnGetPreagData replaces these
    // KMAs with the stored ones.
    copy(data->corDest, sizeof data->corDest, padded(originator));
    copy(data->ownDest, sizeof data->ownDest, padded(receiver));
    copy(data->corKma, sizeof data->corKma, originator);
    copy(data->ownKma, sizeof data->ownKma, receiver);
    auth_sxxx record{};
    if (kind == 1) {
        data->mode = PREAG_MODE_NEW;
        copy(data->title, sizeof data->title, "New Relationship");
    } else {
        data->mode = kind == 2 ? PREAG_MODE_CHANGE : PREAG_MODE_APPROVE;
        copy(data->title, sizeof data->title, kind == 2 ? "Edit Pre-Agreement" : "Approve Pre-Agreement");
        if (const int rc = readRecord(data->ownDest, data->corDest, &record); rc != 0) {
            FnFreeRelationDlgData(data);
            readFailed(rc);
            return kCancelled;
        }
        FnGetPreagData(&record, data, 201);
    }
    data->dlgFlags = PREAG_FLAG_DESTS;
    if (!FnOpenPreagDlg(data) || data->cancelled) {
        FnFreeRelationDlgData(data);
        return kCancelled;
    }
    gk_set_busy();
    int rc = 0, action = 0;
    const char* word = "updated";
    const char* call = "dbm_put";
    if (kind == 1) {
        rc = FnAddKeyRecord(data);
        action = 134;
        word = "added";
        call = "dbm_add";
    } else if (kind == 2) {
        // The record as it stands now takes the change.
        if ((rc = readRecord(data->ownDest, data->corDest, &record)) == 0) {
            // Works on the record just read, not on the one from before the dialog, so counters,
            // flags and the approved block keep their current values and only the new
            // pre-agreement is replaced.
            writeNewPreag(&record, data);
            rc = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 3, 1);
        } else {
            call = "dbm_read";
        }
        action = 137;
    } else {
        // Approves the stored change, not the values in the dialog: data only supplies the two
        // destinations. A refusal of 3015 or 3018 is shown by approve(), while kCancelled was
        // already reported.
        if (const int refused = approvable(data, &record); refused != 0) {
            FnFreeRelationDlgData(data);
            return refused;
        }
        rc = dbm_put(DBM_SEL_AUTK, reinterpret_cast<char*>(&record), 3, 1);
        action = 135;
    }
    if (rc != 0) {
        char insert[48];
        std::snprintf(insert, sizeof insert, "%d from function %s", rc, call);
        // call names the function that failed, so an edit whose second read went wrong is traced
        // as dbm_read and not as dbm_put.
        trace(4005, "fncHandlePreag", rc, insert);
        FnFreeRelationDlgData(data);
        FnPopupMsg(TPZ_MSG_ERROR, 3016, nullptr);
        return kCancelled;
    }
    FnPopupMsg(TPZ_MSG_NOTE, 3011, const_cast<char*>(word));
    // Built before data is released, correspondent first, for example "ABCD****,EFGH****".
    const std::string pair = std::string(data->corDest) + "," + data->ownDest;
    FnFreeRelationDlgData(data);
    if (userlog(action, "TPZIN960", "FnRouteMessages", zov_user_id(), pair.c_str()) != 0) {
        // The change is stored; the diagnosis log keeps which one lacks its user log record.
        char lost[TPZ_MSG_TEXT_SIZE];
        FnGetMessage(3019, lost, const_cast<char*>(pair.c_str()));
        QRXDiagLog(kSource, "fncHandlePreag", lost, "     ", '.', '.');
        FnPopupMsg(TPZ_MSG_ERROR, 4308, pLoggingBuf);
        // A change without its user log record ends the program. The callers get kCancelled
        // although the record is stored, and they check that the dialog still exists before using
        // it.
        gk_app_destroy();
        return kCancelled;
    }
    return 0;
}

long DLG_DETAILS_eh(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, kTopic960);
            for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14}) gk_help_set_assoc(ctl(dlg, id), kTopic960);
            gk_vobj_set_enabled(dlg, false);
            gk_set_busy();
            std::string message;
            // On failure the handler returns at once after the destroy, since detailsEnd has then
            // released the request.
            if (!takeMessage(dlg, &message)) {
                gk_vobj_destroy(dlg);
                return 0;
            }
            FnShowPreagText(ctl(dlg, kPreagList), message);
            // The buttons are set once the dialog is enabled again: a control
            // disabled inside a disabled dialog would come back enabled with it.
            gk_vobj_set_enabled(dlg, true);
            if (!setButtons(dlg)) gk_vobj_set_enabled(dlg, false);
            return 0;
        }
        case GK_E_USER:
            // Sent by newOrEdit, approve and a refused Process, so the buttons follow the stored
            // state after each of them.
            if (ev->userId == kDetailsRefresh) setButtons(dlg);
            return 0;
        case GK_E_CONTROL: {
            InMsgEntry* entry = request(dlg)->entry;
            switch (ev->ctlId) {
                case kProcess:
                    // Checks the state that setButtons last put into the entry, so Process does
                    // not depend on the button's enabled state alone. A refusal also refreshes the
                    // buttons.
                    if (std::strcmp(entry->preagExists, "yes") != 0 || std::strcmp(entry->preagStatus, "approved") != 0) {
                        FnPopupMsg(TPZ_MSG_ERROR, 3006, nullptr);
                        dispatch(dlg, kDetailsRefresh);
                        break;
                    }
                    gk_vobj_set_enabled(dlg, false);
                    routeMessage(dlg, 2, 48, "960");
                    break;
                case kReject:
                    // Rejecting needs no pre-agreement. It routes with kind 1 and logs action 47,
                    // where Process uses kind 2 and action 48.
                    gk_vobj_set_enabled(dlg, false);
                    routeMessage(dlg, 1, 47, "960");
                    break;
                case kNewEdit: newOrEdit(dlg); break;
                case kApprove: approve(dlg); break;
                case kHelp: showTopic(dlg, kTopic960); break;
                case kCancel:
                case kHiddenCancel: gk_vobj_destroy(dlg); break;
                default: break;
            }
            return 0;
        }
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY: detailsEnd(dlg); return 0;
        default: return 0;
    }
}

// Simpler than the MT 960 handler: there is no pre-agreement to read or approve and no Reject, so
// Process is open as soon as the keys are listed.
long DLG_DETAILS966_eh(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, kTopic966Dialog);
            for (int id = 1; id <= 9; ++id) gk_help_set_assoc(ctl(dlg, id), kTopic966);
            InMsgEntry* entry = request(dlg)->entry;
            std::string message;
            if (!takeMessage(dlg, &message)) {
                gk_vobj_destroy(dlg);
                return 0;
            }
            gk_vobj_set_title(ctl(dlg, k966Originator), entry->originator);
            gk_vobj_set_title(ctl(dlg, k966Receiver), entry->receiver);
            GkWin list = ctl(dlg, kKeyList);
            xvt_list_clear(list);
            const InMsgKeys keys = in_msg_disc_keys(message.data(), message.size());
            // A reason means that the keys could not be listed from the message. It goes to the
            // log, the operator sees 3080 with the mrn, and the dialog closes without routing;
            // detailsEnd gives the message back.
            if (!keys.reason.empty()) {
                FnPLogMessage(3060, 1, const_cast<char*>(kSource), const_cast<char*>("fncScsnMT966"), 12, 8,
                              const_cast<char*>(keys.reason.c_str()));
                FnPopupMsg(TPZ_MSG_ERROR, 3080, entry->mrn);
                gk_vobj_destroy(dlg);
                return 0;
            }
            for (const std::string& row : keys.rows) xvt_list_add(list, -1, row.c_str());
            return 0;
        }
        case GK_E_CONTROL:
            switch (ev->ctlId) {
                case k966Process:
                    gk_vobj_set_enabled(dlg, false);
                    routeMessage(dlg, 2, 48, "966");
                    break;
                case k966Help: showTopic(dlg, kTopic966); break;
                case k966Cancel: gk_vobj_destroy(dlg); break;
                default: break;
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY: detailsEnd(dlg); return 0;
        default: return 0;
    }
}
