// The print of relationships in dialog 102: each relationship of the list is
// read again, formatted (the destinations and KMAs, the correspondents' names
// and addresses, the approved and the not approved pre-agreement side by side,
// the record state and the key lines, or one line of the relation list) and
// written to the print file as it stands. Printer output goes through a work
// file that is handed to the printer only when every relationship reached it,
// and that is removed whatever the outcome.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "bkekeys.h"
#include "bkemain.h"
#include "bkeprint.h"
#include "bkutilty/bkrecord.h"
#include "corrlkup/corrlkup.h"
#include "guicommon/tpzcbgui.h"
#include "guicommon/zovprint.h"
#include "keylines.h"
#include "loglibry/loglibry.h"
#include "prtlibry/prtlibry.h"
#include "usereqs/dates.h"

// Set by the button of dialog 102 and tested before each relationship, so the one in progress is
// still finished. FnPrintBKs clears it at the start of a run.
bool BkePrintStopRequested = false;

namespace {

enum : int { kButton = 1, kHidden = 2, kTitle = 3, kGroup = 4, kInfo2 = 9 };

const char kSource[] = "bkeprint";
const std::string kIndent(17, ' ');
const std::string kBlank30(30, ' ');
const std::string kBlank19(19, ' ');

// At most eight characters, set by FnSetPrintLt. Empty means that FnPrintRecord applies no filter.
std::string printLt;

// The print dialog's counts (one print runs at a time).
int32_t printed = 0;
// Counted from the list before the run starts. Only printed equal to total counts as a complete
// run in printEnd.
int32_t total = 0;

char* label(const char* text) { return const_cast<char*>(text); }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Results beyond 511 characters are cut, so this is for single lines; longer texts are built by
// appending.
std::string format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// Pads but never cuts, so a longer text pushes the next column to the right.
std::string pad30(std::string text) {
    if (text.size() < 30) text.append(30 - text.size(), ' ');
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The one channel from the print loop to the dialog: a non-empty text counts one printed
// relationship, an empty one ends the run. The text stays the caller's, and the handler looks only
// at its first character.
void report(GkWin dlg, const char* text) {
    GkEvent ev;
    ev.type = GK_E_USER;
    ev.userId = BKE_EV_RESULT;
    ev.userData = const_cast<char*>(text);
    gk_dispatch_event(dlg, &ev);
}

// A heap copy of a field without its trailing blanks; null when nothing is left.
char* copyField(const char* field, int32_t* rc) {
    const std::string text = trimmed(field);
    if (text.empty()) return nullptr;
    char* copy = strdup(text.c_str());
    if (copy == nullptr) *rc = 8;
    return copy;
}

// One pre-agreement column of the print.
struct Column {
    bool present = false;
    bool uni = false;        // uni-directional
    bool byOwn = false;      // bi-directional, started by the own bank
    bool byCorr = false;     // bi-directional, started by the correspondent
    const bkrec::Preag* p = nullptr;
};

// Interprets one pre-agreement block; p points into the caller's record, which must outlive the
// column. An own period of 0 means there is no agreement.
Column column(const unsigned char* block, const char* ownKma, const char* corKma) {
    Column c;
    c.p = reinterpret_cast<const bkrec::Preag*>(block);
    c.present = c.p->ownPeriod != 0;
    const int cmp = std::strcmp(ownKma, corKma);
    const char type = c.p->type;
    c.uni = type == '2' || type == '3';
    // In the bi-directional types the byte order of the two KMAs decides who starts: type '0' the
    // lower, type '1' the higher. With own AAAABB22 and correspondent CCCCDD33, type '0' is
    // started by the own bank and type '1' by the correspondent.
    c.byOwn = (type == '0' && cmp < 0) || (type == '1' && cmp >= 0);
    c.byCorr = (type == '0' && cmp > 0) || (type == '1' && cmp < 0);
    return c;
}

// The approved column is 30 characters wide, the not approved one unpadded.
void both(std::string& out, const Column& a, const std::string& aText, const Column& n, const std::string& nText) {
    if (a.present) out += pad30(aText);
    if (n.present) out += nText;
}

std::string months(int16_t period) { return format("%2d months", period); }

// The approved column is judged with the stored KMAs, the not approved one with the _ext KMAs, so
// the two can name different starters. Every later line tests present for each column, which keeps
// absent agreements out of the print.
void preagSection(std::string& out, const auth_sxxx& r) {
    const Column a = column(r.val_pr, r.kma_usr, r.kma_cor);
    const Column n = column(r.new_pr, r.kma_usr_ext, r.kma_cor_ext);
    out += kBlank19;
    if (a.present) out += "Approved Pre-agreement        ";
    if (n.present) out += "Not approved Pre-agreement";

    auto dateLine = [&](const char* labelText, const char* aDate, const char* nDate) {
        out += labelText;
        // An eight-character date and 22 blanks fill the 30 characters of the approved column; an
        // empty date needs all 30 as blanks.
        if (a.present) out += aDate[0] != '\0' ? std::string(aDate) + std::string(22, ' ') : kBlank30;
        if (n.present && nDate[0] != '\0') out += std::string(nDate) + std::string(22, ' ');
    };
    dateLine("\r\n\r\nRecord start date: ", a.p->start, n.p->start);
    dateLine("\r\nRecord end date .: ", a.p->end, n.p->end);
    out += "\r\n\r\nKey valid from ..: ";
    if (a.present) out += format("%6s                        ", a.p->date);
    if (n.present) out += format("%6s              ", n.p->date);

    // A column that does not qualify for a period line keeps its place blank.
    auto period = [](bool qualifies, int16_t value) { return qualifies ? months(value) : kBlank30; };
    // The line is left out when neither agreement has an own period to show. If just one has, the
    // other column is blanked.
    const bool ownLine = (a.present && (a.uni || a.byOwn)) || (n.present && (n.uni || n.byOwn));
    if (ownLine) {
        out += "\r\nOwn Period ......: ";
        both(out, a, period(a.uni || a.byOwn, a.p->ownPeriod), n, period(n.uni || n.byOwn, n.p->ownPeriod));
    }
    const bool corLine = (a.present && (a.uni || a.byCorr)) || (n.present && (n.uni || n.byCorr));
    if (corLine) {
        auto corValue = [&](const Column& c) {
            if (c.uni) return months(c.p->corPeriod);
            // In a bi-directional agreement started by the correspondent, the only period is held
            // in ownPeriod, yet it is printed as the correspondent's. With type '1', a lower own
            // KMA and ownPeriod 12, no own line appears and the correspondent line reads "12
            // months".
            if (c.byCorr) return months(c.p->ownPeriod);
            return kBlank30;
        };
        out += "\r\nCorresp. Period .: ";
        both(out, a, corValue(a), n, corValue(n));
    }

    auto kind = [](const Column& c) { return c.uni ? "UNI-DIRECTIONAL" : "BI-DIRECTIONAL,"; };
    auto starter = [](const Column& c) { return c.byOwn ? "started by own bank" : "started by correspondent"; };
    out += "\r\nType ............: ";
    both(out, a, kind(a), n, kind(n));
    out += "\r\n" + kBlank19;
    // A uni-directional agreement has no starter, but the approved column must still take its 30
    // characters if the second one is to line up.
    if (a.present) out += a.uni ? kBlank30 : pad30(starter(a));
    if (n.present && !n.uni) out += starter(n);

    auto yesNo = [](int16_t flag) { return flag == 1 ? "YES" : "NO"; };
    out += "\r\nExchange ........: ";
    both(out, a, a.p->autoStart == 1 ? "automatically" : "manually", n, n.p->autoStart == 1 ? "automatically" : "manually");
    out += "\r\n\r\nKey generation ..: ";
    both(out, a, a.p->techno == '1' ? "BKE protocol" : "Manual", n, n.p->techno == '1' ? "BKE protocol" : "Manual");
    out += "\r\nDistribution ....: ";
    both(out, a, yesNo(a.p->distribute), n, yesNo(n.p->distribute));
    out += "\r\nExclusion .......: ";
    both(out, a, yesNo(a.p->exclusion), n, yesNo(n.p->exclusion));
    out += "\r\nPre-agreement ...: ";
    both(out, a, yesNo(a.p->mt960), n, yesNo(n.p->mt960));
    out += "\r\nincluded in MT960\r\n";
    out += "\r\n\r\n";
}

// The approved state comes from susp_approved, the pending changes from suspended and deleted.
void stateSection(std::string& out, const auth_sxxx& r) {
    out += "                 Approved     Unapproved";
    out += "\n\rRecord State:    ";
    if (r.susp_approved[0] == 'N') out += "Activated";
    else if (r.susp_approved[0] == 'S') out += "Suspended";
    out += "    ";
    if (r.suspended[0] == 'N') out += "Re-Activate pending";
    else if (r.suspended[0] == 'S') out += "Suspend pending";
    // A pending suspension and a pending deletion can stand together: 'S' and 'D' give "Suspend
    // pending, Delete pending". With '0' and 'N' nothing is pending and a dash is printed.
    if ((r.suspended[0] == 'N' || r.suspended[0] == 'S') && r.deleted[0] != 'N') out += ", ";
    if (r.suspended[0] == '0' && r.deleted[0] == 'N') out += "-";
    if (r.deleted[0] == 'D') out += "Delete pending";
    out += "\r\nSuspend Date:    ";
    // Eight blanks replace a missing approved date, so that the unapproved date stays under its
    // heading at offset 30.
    out += r.susp_date_2[0] != '\0' ? std::string(r.susp_date_2) : std::string(8, ' ');
    out += "     ";
    out += r.susp_date_1;
}

// Builds the same key lines as a work area of the key list helpers, on the heap, and prints up to
// six of them.
void keySection(std::string& out, const auth_sxxx& r) {
    out += "\r\n\r\n";
    auto* work = static_cast<bk_work_s*>(std::calloc(1, sizeof(bk_work_s)));
    if (work == nullptr) {
        out += "No key information available\r\n";
        return;
    }
    // The size and the record have to be in place before initKeyData derives the lines from them.
    work->size = sizeof(bk_work_s);
    work->record = r;
    char today[16] = {};
    get_gm_date13(today);
    bk_keysum_s sum{};
    // A result of 0 or less prints the same sentence as a failed allocation; the work area is
    // still released below.
    if (initKeyData(work, &sum, today, 0) <= 0) {
        out += "No key information available\r\n";
    } else {
        out += "            valid from     to       Status                           KCV\r\n";
        for (int position = 0; position < 6; ++position) {
            const bk_line_s* line = work->lines[position];
            if (line == nullptr) continue;
            // A joined line stands for a send key and a receive key at once. Positions 0 to 2
            // print it as "Snd/Rcv keys", and its counterpart in 3 to 5 is skipped.
            const bool joined = std::strcmp(line->direction, "Snd/Rcv") == 0 && line->pair >= 0;
            if (joined && position >= 3) continue;  // printed with its send twin
            const std::string name = joined ? "Snd/Rcv keys" : std::string(line->direction) + " key";
            // Both groups of three are numbered from 1, so position 1 and position 4 are each
            // printed as 2.
            const int number = position % 3 + 1;
            // The KCV column shows bk_id from its tenth character on. The length is tested first,
            // because a shorter text has nothing at that offset.
            if (std::strlen(line->bk_id) >= 9)
                out += format("%d. %-12s  %6s  %6s  %-33s  %8s\r\n", number, name.c_str(), line->valid_from,
                              line->valid_to, line->status, line->bk_id + 9);
            else
                out += format("%d. %-12s  %6s  %6s  %-33s\r\n", number, name.c_str(), line->valid_from, line->valid_to,
                              line->status);
        }
    }
    // The lines hang on the work area and have to be released before it.
    FnFreeWorkLines(work);
    std::free(work);
}

const corr_info_s* info(const bke_rel_s* node) { return static_cast<const corr_info_s*>(node->cor_data); }

// Nodes without data first, then missing texts, then the texts bytewise.
int compareBy(const bke_rel_s* a, const bke_rel_s* b, char* corr_info_s::*field) {
    const corr_info_s* x = info(a);
    const corr_info_s* y = info(b);
    if (x == nullptr || y == nullptr) return (x != nullptr) - (y != nullptr);
    const char* s = x->*field;
    const char* t = y->*field;
    if (s == nullptr || t == nullptr) return (s != nullptr) - (t != nullptr);
    const int c = std::strcmp(s, t);
    // Reduced to -1, 0 or 1, so that the descending comparisons can simply negate the result.
    return (c > 0) - (c < 0);
}

}  // namespace

// A null argument clears the filter of an earlier run.
void FnSetPrintLt(const char* lt) { printLt = lt != nullptr ? std::string(lt).substr(0, 8) : ""; }

// Cuts by count, not at word ends: 80 characters at width 35 give lines of 35, 35 and 10. A null
// or empty text adds nothing, and the width test prevents an endless loop at 0.
void FnAppendWrapped(const char* text, std::string& out, const char* indent, size_t width) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    for (size_t at = 0; at < length && width > 0; at += width) {
        out += indent;
        out.append(text + at, std::min(width, length - at));
        out += "\r\n";
    }
}

// Builds the whole text in memory before anything is written. The order of the sections is the
// order on paper; preag and bk_details switch two of them, while the state is part of every full
// record.
std::string FnFormatPrintRecord(const auth_sxxx& r, const print_opts_s& o, const corr_info_s* c) {
    // The columns start at offsets 0, 13 and 28, matching the heading that FnPrintBKs writes once
    // before the first line.
    if (o.rel_list_only) return format("%8s     %8s       %s\n", r.own_dest, r.cor_dest, r.kma_cor);
    std::string out = format("Correspondent  : %8s       Correspondent KMA: %s\r\n", r.cor_dest, r.kma_cor);
    // Without data for this relationship the address block is left out, even if addresses were
    // asked for.
    if (o.with_address && c != nullptr) {
        FnAppendWrapped(c->fin_inst, out, kIndent.c_str(), 35);
        FnAppendWrapped(c->address, out, kIndent.c_str(), 35);
        out += kIndent + (c->city != nullptr ? c->city : "") + "\r\n";
        out += "Correspondent KMA Address:\r\n";
        FnAppendWrapped(c->kma_fin_inst, out, kIndent.c_str(), 35);
        FnAppendWrapped(c->kma_address, out, kIndent.c_str(), 35);
        out += kIndent + (c->kma_city != nullptr ? c->kma_city : "") + "\r\n";
    }
    out += format("Own destination: %8s       Own KMA:           %s\r\n", r.own_dest, r.kma_usr);
    out += "\r\n";
    if (o.preag) preagSection(out, r);
    stateSection(out, r);
    if (o.bk_details) keySection(out, r);
    out += std::string(80, '-') + "\r\n";
    return out;
}

// Attaches names and addresses to each node: once for the correspondent, once for its KMA.
// Existing cor_data is overwritten without being freed, so a list is filled once and then released
// by FnFreeCorrInfo.
int32_t FnGetCorrInfo(bke_rel_s* list) {
    int32_t rc = 0;
    for (bke_rel_s* n = list; n != nullptr; n = n->next) {
        auto* data = static_cast<corr_info_s*>(std::calloc(1, sizeof(corr_info_s)));
        if (data == nullptr) {
            rc = 8;
            // The remaining nodes are still handled; the 8 is kept and makes FnPrintBKs end the
            // run.
            continue;
        }
        bool found = false;
        corr_record_s bic{};
        // The destination is cut to eight characters and completed with XXX, so AAAABB22 is looked
        // up as AAAABB22XXX.
        std::snprintf(bic.sadd, sizeof bic.sadd, "%.8sXXX", n->cor_dest);
        if (SqlReadBIC(&bic) == 0) {
            found = true;
            data->fin_inst = copyField(bic.fin_inst, &rc);
            data->address = copyField(bic.address, &rc);
            data->city = copyField(bic.city, &rc);
        }
        const std::string kma = trimmed(n->cor_kma);
        corr_search_s search{};
        // The KMA is split by position into 4, 2, 2 and up to 3 characters. CCCCDD33 gives CCCC,
        // DD, 33 and, having no ninth character, the branch XXX. Short KMAs leave the later parts
        // empty.
        std::snprintf(search.bank_code, sizeof search.bank_code, "%.4s", kma.c_str());
        if (kma.size() > 4) std::snprintf(search.country_code, sizeof search.country_code, "%.2s", kma.c_str() + 4);
        if (kma.size() > 6) std::snprintf(search.location_code, sizeof search.location_code, "%.2s", kma.c_str() + 6);
        std::snprintf(search.branch_code, sizeof search.branch_code, "%.3s", kma.size() > 8 ? kma.c_str() + 8 : "XXX");
        char* bics = nullptr;
        int32_t matching = 0, returned = 0;
        // An empty KMA is not searched at all: bics stays null and the following test fails.
        const int16_t find = kma.empty() ? 100 : QRXFindFirstBIC(&search, &bics, &matching, &returned, 1);
        // One hit is enough, so the answer that more exist is as good as a plain success.
        if ((find == 0 || find == CORR_RC_NO_MORE) && bics != nullptr && returned > 0) {
            corr_record_s kmaBic{};
            std::snprintf(kmaBic.sadd, sizeof kmaBic.sadd, "%s", bics);
            if (SqlReadBIC(&kmaBic) == 0) {
                found = true;
                data->kma_fin_inst = copyField(kmaBic.fin_inst, &rc);
                data->kma_address = copyField(kmaBic.address, &rc);
                data->kma_city = copyField(kmaBic.city, &rc);
            }
        }
        std::free(bics);
        // The data is dropped only if both lookups failed. With one of them successful, the other
        // side's texts stay null and the print has to cope with that.
        if (!found) {
            std::free(data);
            data = nullptr;
        }
        n->cor_data = data;
    }
    return rc;
}

// Setting cor_data to null makes a second call harmless. The nodes themselves belong to the list
// and are not freed here.
void FnFreeCorrInfo(bke_rel_s* list) {
    for (bke_rel_s* n = list; n != nullptr; n = n->next) {
        auto* data = static_cast<corr_info_s*>(n->cor_data);
        if (data == nullptr) continue;
        for (char* text : {data->fin_inst, data->address, data->city, data->kma_fin_inst, data->kma_address,
                           data->kma_city})
            std::free(text);
        std::free(data);
        n->cor_data = nullptr;
    }
}

int FnCmpCity(const bke_rel_s* a, const bke_rel_s* b) { return compareBy(a, b, &corr_info_s::city); }
int FnCmpAddress(const bke_rel_s* a, const bke_rel_s* b) { return compareBy(a, b, &corr_info_s::address); }
int FnCmpName(const bke_rel_s* a, const bke_rel_s* b) { return compareBy(a, b, &corr_info_s::fin_inst); }
// Negation reverses the whole order, so nodes without data, first when ascending, come last here.
int FnCmpCityDesc(const bke_rel_s* a, const bke_rel_s* b) { return -FnCmpCity(a, b); }
int FnCmpAddressDesc(const bke_rel_s* a, const bke_rel_s* b) { return -FnCmpAddress(a, b); }
int FnCmpNameDesc(const bke_rel_s* a, const bke_rel_s* b) { return -FnCmpName(a, b); }

// Reorders by relinking the existing nodes; nothing is copied or freed. An unknown sort key leaves
// the list as it is.
void FnSortPrintList(print_opts_s* o) {
    int (*compare)(const bke_rel_s*, const bke_rel_s*) = nullptr;
    const bool down = o->order == 2;
    switch (o->sort_key) {
        case 3: compare = down ? FnCmpCityDesc : FnCmpCity; break;
        case 4: compare = down ? FnCmpAddressDesc : FnCmpAddress; break;
        case 5: compare = down ? FnCmpNameDesc : FnCmpName; break;
        default: return;
    }
    std::vector<bke_rel_s*> nodes;
    for (auto* n = static_cast<bke_rel_s*>(o->relationships); n != nullptr; n = n->next) nodes.push_back(n);
    if (nodes.empty()) return;
    // A stable sort keeps relationships with the same text in the order they had in the list.
    std::stable_sort(nodes.begin(), nodes.end(), [&](const bke_rel_s* x, const bke_rel_s* y) { return compare(x, y) < 0; });
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Every prev and next is written anew, including the nulls at both ends, because the old
        // links still describe the former order.
        nodes[i]->prev = i > 0 ? nodes[i - 1] : nullptr;
        nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
    }
    // The old first node may now stand in the middle. Printing or freeing from it would miss the
    // nodes before it, so everyone must start from this pointer.
    o->relationships = nodes.front();
}

// Prints one node and returns done, skipped or failed. Of the node, only the two destinations and
// the attached address data are used; all else comes from the record just read.
int32_t FnPrintRecord(bke_rel_s* node, print_opts_s* o) {
    auth_sxxx r;
    // Cleared first, so that apart from the two key fields nothing undefined reaches the read.
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.own_dest, sizeof r.own_dest, "%s", node->own_dest);
    std::snprintf(r.cor_dest, sizeof r.cor_dest, "%s", node->cor_dest);
    const int32_t rc = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL);
    if (rc != 0) {
        char text[64], insert[16];
        std::snprintf(text, sizeof text, "%d from function FnPrintRecord", rc);
        FnPLogMessage(4005, 1, label(kSource), label("FnPrintRecord"), static_cast<short>(rc),
                      static_cast<short>(vsqlerr), text);
        std::snprintf(insert, sizeof insert, "%d ", rc);
        FnPopupMsg2(TPZ_MSG_ERROR, 4005, insert);
        return BKE_PRINT_FAILED;
    }
    // The own KMA is known only after the read, so the filter cannot be applied earlier.
    if (!printLt.empty() && std::strncmp(printLt.c_str(), r.kma_usr, 8) != 0) return BKE_PRINT_SKIPPED;
    const std::string text = FnFormatPrintRecord(r, *o, info(node));
    auto* file = static_cast<std::FILE*>(o->file);
    // A missing file counts as failed, just like a write error.
    return file != nullptr && zov_print_text(file, text.c_str()) ? BKE_PRINT_DONE : BKE_PRINT_FAILED;
}

// Runs the complete print and reports to the dialog as it goes. Address data has to come first,
// because the sort compares it, and the loop then follows the sorted list.
void FnPrintBKs(print_opts_s* o, GkWin dlg) {
    BkePrintStopRequested = false;
    gk_set_busy();
    auto* list = static_cast<bke_rel_s*>(o->relationships);
    if (o->with_address) {
        if (FnGetCorrInfo(list) == 8) {
            // Out of memory: the run ends here, shown as failed.
            report(dlg, "");
            return;
        }
        if (o->sort) FnSortPrintList(o);
        // The head is fetched again, since the sort may have put another node first.
        list = static_cast<bke_rel_s*>(o->relationships);
    }
    if (o->rel_list_only) {
        auto* file = static_cast<std::FILE*>(o->file);
        if (file == nullptr ||
            !zov_print_text(file, "Own          Correspondent  Correspondent\nDestination  Destination    KMA          \n")) {
            QRXProgTrace("     ", 1, kSource, "FnPrintBKs", "fwrite", 0, 0, __FILE__, __LINE__,
                         "Print error: print of relation list failed");
            report(dlg, "");
            return;
        }
    }
    for (bke_rel_s* n = list; n != nullptr && !BkePrintStopRequested; n = n->next) {
        const int32_t rc = FnPrintRecord(n, o);
        // A failure ends the loop at once. The count then stays below the total, which printEnd
        // shows as an error.
        if (rc == BKE_PRINT_FAILED || gk_app_ending()) break;
        if (rc == BKE_PRINT_SKIPPED) continue;
        char done[24];
        std::snprintf(done, sizeof done, "%8.8s/%8.8s", n->own_dest, n->cor_dest);
        report(dlg, done);
        // Handles waiting events between two relationships; without it a click on the button could
        // not set the stop flag before the loop was over.
        gk_app_process_pending_events();
    }
    // When the application is ending, the dialog gets no end report. printEnd does not run then,
    // and the code that opened the file closes it.
    if (gk_app_ending()) return;
    report(dlg, "");
    gk_app_process_pending_events();
}

namespace {

// The end of a run: printer output is printed only when every relationship
// reached the work file, and the work file never stays behind.
void printEnd(GkWin dlg, print_opts_s* o) {
    // The caption is more than text: FnPrintDlg reads it to decide whether a click closes the
    // dialog or stops the run.
    gk_vobj_set_title(gk_win_get_ctl(dlg, kButton), "Cancel");
    gk_vobj_set_visible(gk_win_get_ctl(dlg, kButton), true);
    gk_vobj_set_visible(gk_win_get_ctl(dlg, kInfo2), true);
    gk_vobj_set_visible(gk_win_get_ctl(dlg, kGroup), false);
    gk_vobj_set_visible(gk_win_get_ctl(dlg, kTitle), false);
    std::string text = format("%d record(s) printed", printed);
    // A stopped or failed run falls short here. With 5 relationships and 3 printed the text reads
    // "3 record(s) printed, errors occured", and nothing goes to the printer.
    bool ok = printed == total;
    if (o->destination == 0) {
        // Closing comes before printing, so that buffered data is in the file and a failed last
        // write is noticed. fclose stands first in the condition because it has to run even when
        // ok is already false.
        if (auto* file = static_cast<std::FILE*>(o->file)) ok = std::fclose(file) == 0 && ok;
        o->file = nullptr;
        if (ok && p_file_to_printer(o->file_name, nullptr, "r") != 0) ok = false;
        std::remove(o->file_name);  // gone after a good print already; else its data must not stay
    }
    if (!ok) text += ", errors occured";
    FnSetProgressText(dlg, BKE_PROGRESS_PRINT_END, text.c_str());
}

}  // namespace

// The print runs inside the create event, and its reports come back to this same handler as user
// events.
long FnPrintDlg(GkWin dlg, GkEvent* ev) {
    auto* o = reinterpret_cast<print_opts_s*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE:
            gk_help_set_assoc(dlg, 19510, false);
            // The counters are shared by all runs, so they have to be reset before FnPrintBKs
            // sends its first report.
            printed = 0;
            total = 0;
            for (auto* n = static_cast<bke_rel_s*>(o->relationships); n != nullptr; n = n->next) ++total;
            FnSetProgressText(dlg, BKE_PROGRESS_PRINT, "Printing, please wait...");
            gk_set_busy();
            FnPrintBKs(o, dlg);
            return 0;
        case GK_E_USER:
            if (ev->userId != BKE_EV_RESULT) return 0;
            if (ev->userData != nullptr && static_cast<const char*>(ev->userData)[0] != '\0') {
                ++printed;
                gk_set_busy();
            } else {
                printEnd(dlg, o);
            }
            return 0;
        case GK_E_CONTROL:
            if (ev->ctlId == kButton) {
                char title[16] = {};
                gk_vobj_get_title(gk_win_get_ctl(dlg, kButton), title, sizeof title);
                // "Cancel" is the caption printEnd sets once the run is over, so the click closes
                // the dialog. Under any other caption it only asks the loop to stop, and the
                // dialog stays for the result.
                if (std::strcmp(title, "Cancel") == 0) gk_vobj_destroy(dlg);
                else BkePrintStopRequested = true;
            } else if (ev->ctlId == kHidden) {
                gk_vobj_destroy(dlg);
            }
            return 0;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); return 0;
        case GK_E_DESTROY: {
            auto* list = static_cast<bke_rel_s*>(o->relationships);
            // The address data is reached through the nodes, so it goes first. The null pointer
            // then tells the options dialog, which also frees the list, that nothing is left.
            FnFreeCorrInfo(list);
            BKEFreeRelList(list);
            o->relationships = nullptr;
            return 0;
        }
        default: return 0;
    }
}
