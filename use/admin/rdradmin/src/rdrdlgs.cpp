// The dialogs of the card reader maintenance: 105 "Card Reader - Details"
// with 107 "Port Details" adds or changes a reader row; 102 "Interface Test"
// sends a test text to a reader and compares its echo; 106 "Blacklist Card
// Reader" marks a reader blacklisted and, when the operator agrees, requests
// its blacklisting from the network.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comports/comports.h"
#include "fnctrace/fnctrace.h"
#include "guicommon/catmsg.h"
#include "guicommon/readerlist.h"
#include "guicommon/zovframe.h"
#include "guihelpr/guihelpr.h"
#include "helpbind/helpbind.h"
#include "loglibry/loglibry.h"
#include "loglibry/zaru.h"
#include "rdradmin.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/netmsgs.h"
#include "usereqs/readercmds.h"
#include "usetabls/readers.h"

namespace {

const char kSource[] = "tpzcrcrh";

// The port of the reader in dialog 105; dialog 107 edits it.
struct RdrPort {
    GkWin parent;
    char host[256];
    uint16_t tcpPort;
    int32_t remote;
    int16_t speed;
    unsigned char dataBits, parity, stopBits;
    int16_t comPort;
    int32_t set;
};

std::string text(GkWin dlg, int ctl, int n) {
    std::string buf(static_cast<size_t>(n) + 2, '\0');
    gk_vobj_get_title(gk_win_get_ctl(dlg, ctl), buf.data(), n + 2);
    return buf.c_str();
}
void setText(GkWin dlg, int ctl, const std::string& t) { gk_vobj_set_title(gk_win_get_ctl(dlg, ctl), t.c_str()); }

void putField(char* field, size_t n, const std::string& value) {
    std::memset(field, ' ', n);
    std::memcpy(field, value.data(), std::min(n, value.size()));
}

// The row of a port record: what init_cr_row needs.
rdr_tab1_s rowOfPort(const RdrPort& p) {
    rdr_tab1_s row{};
    std::memcpy(row.rdr_host, p.host, strnlen(p.host, sizeof row.rdr_host));
    row.tcp_port = static_cast<int16_t>(p.tcpPort);
    row.com_port = p.comPort;
    row.line_speed = p.speed;
    row.line_params[0] = p.dataBits;
    row.line_params[1] = p.parity;
    row.line_params[2] = p.stopBits;
    return row;
}

void traceOpen(const char* function, short rc, const rdr_tab1_s& row, const char* errorText) {
    char t[CR_ERROR_TEXT_SIZE + 300];
    std::snprintf(t, sizeof t, "rc=%d from function init_com (port_dest:%.253s, tcp_port: %u)\n%s", rc, row.rdr_host,
                  static_cast<unsigned>(static_cast<uint16_t>(row.tcp_port)), errorText);
    QRXProgTrace("     ", 1, kSource, function, "init_cr", 12, rc, __FILE__, __LINE__, t);
}

void closeReader(const rdr_tab1_s& row) {
    char ignored[CR_ERROR_TEXT_SIZE];
    close_cr(static_cast<unsigned short>(row.tcp_port), static_cast<unsigned short>(row.com_port), ignored);
}

// --- Dialog 105 -------------------------------------------------------------

struct Details {
    RdrPort port;
    bool portConfirmed, infoRead;
    char stkMark[7], rsaMark[7];
    int choice;  // 1 local, 2 remote
    std::string last[5];
    std::vector<std::string> rows;
    size_t at;
    // A copy of the reader shown: a refresh of the list replaces the entries.
    RdrEntry shown;
    RdrEntry* entry;
};
Details details;
constexpr int kEdits[5] = {5, 7, 13, 15, 17};

void selectType(GkWin dlg, const char* type) {
    gk_list_set_sel_text(gk_win_get_ctl(dlg, 9), std::strcmp(type, "SCR") == 0 ? "SCR" : "BCR", 3);
}

void checkRadio(GkWin dlg, int on, std::initializer_list<int> group) {
    for (int id : group) gk_ctl_set_checked(gk_win_get_ctl(dlg, id), id == on);
}

void keepTexts(GkWin dlg) {
    for (int i = 0; i < 5; ++i) details.last[i] = text(dlg, kEdits[i], 40);
}

// FnRdrToDlg: the entry into the controls and the port record.
void FnRdrToDlg(GkWin dlg, RdrEntry* e, RdrPort* p) {
    details.shown = *e;
    details.entry = e = &details.shown;
    setText(dlg, 7, e->serial);
    setText(dlg, 5, e->name);
    setText(dlg, 13, e->location);
    setText(dlg, 15, e->swVersion);
    setText(dlg, 17, e->hwVersion);
    setText(dlg, 11, e->status);
    std::snprintf(p->host, sizeof p->host, "%s", e->host);
    p->tcpPort = e->tcpPort;
    p->comPort = e->comPort;
    p->speed = e->lineSpeed;
    p->dataBits = e->dataBits;
    p->parity = e->parity;
    p->stopBits = e->stopBits;
    checkRadio(dlg, e->tcpPort != 0 ? 20 : 19, {19, 20});
    selectType(dlg, e->type);
    details.portConfirmed = e->host[0] != '\0' || e->tcpPort == 0;
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 5), false);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 7), false);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 23), std::strcmp(e->status, "blacklisted") != 0 &&
                                                     std::strcmp(e->type, "BCR") != 0 && zov_right_held(902));
    details.choice = e->tcpPort != 0 ? 2 : 1;
    keepTexts(dlg);
}

// FnDlgToRdr: the edits and the type into the row.
void FnDlgToRdr(GkWin dlg, rdr_tab1_s* row) {
    char type[8] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, 9), type, sizeof type);
    putField(row->rdr_type, 3, type);
    putField(row->rdr_no, 6, text(dlg, 7, 6));
    row->rdr_var_8 = rdr_var8_s{};
    putField(row->rdr_name, 8, text(dlg, 5, 8));
    putField(row->rdr_descr, 40, text(dlg, 13, 40));
    putField(row->rdr_info_3, 3, text(dlg, 15, 3));
    putField(row->rdr_info_2, 2, text(dlg, 17, 2));
}

void portIntoRow(const RdrPort& p, rdr_tab1_s* row) {
    const rdr_tab1_s port = rowOfPort(p);
    std::memcpy(row->rdr_host, port.rdr_host, sizeof row->rdr_host);
    row->tcp_port = port.tcp_port;
    row->com_port = port.com_port;
    row->line_speed = port.line_speed;
    std::memcpy(row->line_params, port.line_params, 3);
}

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int FnCheckRdrName(const char* name) {
    const size_t n = std::strlen(name);
    if (n == 0 || n > 8) return 0;
    for (size_t i = 0; i < n; ++i) {
        const bool ok = i < 6 ? letter(name[i]) : std::isalnum(static_cast<unsigned char>(name[i])) != 0;
        if (!ok) return 0;
    }
    return 1;
}

short FnCheckCRID(const char* serial) {
    if (std::strcmp(serial, "999999") == 0) return 0;
    rdr_tab1_s row{};
    putField(row.rdr_no, 6, serial);
    const long sql = get_rdr_no_1(&row);
    term_rdr();
    if (sql == 0) return 1;
    if (sql == RDX_SQL_NOT_FOUND) return 0;
    rdrTraceSql("FnCheckCRID", sql, "get_rdr_no_1");
    return 2;
}

namespace {

// FnReadCRInfo: the reader's data into the edits; 0 or the failing code.
short FnReadCRInfo(GkWin dlg, char* errorText, int* status) {
    QRXFuncTrace ft("", "FnReadCRInfo", kSource, __LINE__);
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    const rdr_tab1_s row = rowOfPort(details.port);
    short rc = init_cr_row(row, errorText);
    if (rc != 0) {
        traceOpen("FnReadCRInfo", rc, row, errorText);
        closeReader(row);
        gk_vobj_set_enabled(dlg, true);
        return rc;
    }
    resp10_s info{};
    rc = req_rdr_inf(&info, static_cast<uint16_t>(row.com_port), 0, errorText);
    closeReader(row);
    if (rc == 0) rc = get_error(reinterpret_cast<const resp00_s*>(&info), 0, errorText);
    if (rc == 0) {
        const char* r = reinterpret_cast<const char*>(&info);
        setText(dlg, 15, std::string(r + 17, 3));
        setText(dlg, 17, std::string(r + 20, 2));
        setText(dlg, 7, std::string(info.head.ident, 6));
        selectType(dlg, r[16] == '1' ? "SCR" : "BCR");
        *status = (r[23] == '1' ? 2 : 0) + (r[24] == '1' ? 1 : 0);
        keepTexts(dlg);
    }
    gk_vobj_set_enabled(dlg, true);
    return rc;
}

void showNext(GkWin dlg) {
    ++details.at;
    if (details.at >= details.rows.size()) {
        gk_vobj_destroy(dlg);
        return;
    }
    RdrEntry* e = FnGetRDRPtr(details.rows[details.at].substr(0, 8).c_str());
    if (e == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        gk_vobj_destroy(dlg);
        return;
    }
    FnRdrToDlg(dlg, e, &details.port);
    details.portConfirmed = true;
}

bool ask(int number, const char* b1, const char* b2, void* insert = nullptr) {
    char t[352] = {};
    FnGetCatMsg(number, t, insert);
    return gk_dm_ask(b1, b2, nullptr, t) == (std::strcmp(b1, "Yes") == 0 ? 0 : 1);
}

void detailsOk(GkWin dlg, RdrRequest* request) {
    const std::string name = text(dlg, 5, 8);
    if (FnCheckRdrName(name.c_str()) == 0) {
        FnPostCatMsg(CAT_MSG_ERROR, 3063, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, 5));
        return;
    }
    if (!details.portConfirmed) {
        FnPostCatMsg(CAT_MSG_NOTE, 3064, nullptr);
        return;
    }
    const bool adding = request->mode == RDR_NEW;
    if (adding && !details.infoRead && !ask(3065, "Yes", "No")) return;
    char type[8] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, 9), type, sizeof type);
    std::string serial = text(dlg, 7, 6);
    if (adding || details.entry == nullptr || serial != details.entry->serial) {
        const short taken = serial.empty() ? 0 : FnCheckCRID(serial.c_str());
        if (taken == 1) {
            FnPostCatMsg(CAT_MSG_ERROR, 3066, nullptr);
            gk_set_focus(gk_win_get_ctl(dlg, 7));
            return;
        }
        if (taken == 2) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            return;
        }
    }
    if (serial.empty()) {
        const char* fill = std::strcmp(type, "SCR") == 0 ? "'000000'" : "'999999'";
        if (!ask(3067, "Yes", "No", const_cast<char*>(fill))) return;
        serial = std::string(fill + 1, 6);
        setText(dlg, 7, serial);
    }
    if (serial.size() != 6) {
        FnPostCatMsg(CAT_MSG_NOTE, 3068, nullptr);
        gk_set_focus(gk_win_get_ctl(dlg, 7));
        return;
    }
    if (adding) {
        rdr_tab1_s row{};
        FnDlgToRdr(dlg, &row);
        portIntoRow(details.port, &row);
        rdrToday(row.rdr_ref_1);
        std::memset(row.rdr_ref_2, ' ', 6);
        std::memset(row.rdr_ref_3, ' ', 6);
        putField(row.rdr_ref_4, 6, details.stkMark);
        putField(row.rdr_ref_5, 6, details.rsaMark);
        if (const long sql = insert_rdr(&row); sql != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, sql == RDX_SQL_DUPLICATE_KEY ? 3066 : 4003, nullptr);
            if (sql == RDX_SQL_DUPLICATE_KEY) gk_set_focus(gk_win_get_ctl(dlg, 5));
            char insert[64];
            std::snprintf(insert, sizeof insert, "%d, function insert_rdr", static_cast<int>(sql));
            FnLogCatMsg(3050, 1, "tpznr0dt", "DLG_DETAILS_RDR_eh", 12, static_cast<short>(sql), insert);
            return;
        }
        FnPostCatMsg(CAT_MSG_NOTE, 3070, nullptr);
    } else {
        // Read again just before the rewrite: the dates other programs set stay.
        term_upd_rdr();
        rdr_tab1_s row{};
        putField(row.rdr_name, 8, name);
        long sql = get_upd_rdr(&row);
        const char* call = "get_upd_rdr";
        if (sql == 0) {
            FnDlgToRdr(dlg, &row);
            portIntoRow(details.port, &row);
            call = "upd_rdr";
            sql = upd_rdr(&row);
        }
        term_upd_rdr();
        if (sql != 0) {
            FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            rdrTraceSql("DLG_DETAILS_RDR_eh", sql, call);
            return;
        }
    }
    rdrRefreshShown(rdrMain);
    userlog(adding ? 98 : 99, "RDRADMIN", adding ? "insert_rdr" : "upd_rdr", zov_user_id(),
            ((adding ? "Added card reader " : "Updated card reader details for ") + serial).c_str());
    if (request->mode == RDR_SELECTED) {
        // The entries were read anew.
        showNext(dlg);
    } else {
        gk_vobj_destroy(dlg);
    }
}

// The checks while typing into an edit of dialog 105: true when the text is valid.
bool validDetail(int ctl, std::string& t) {
    auto digits = [&t](size_t n) {
        if (t.size() > n) return false;
        for (char c : t)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        return true;
    };
    switch (ctl) {
        case 5:
            if (t.size() > 8) return false;
            for (char& c : t) {
                if (!std::isalnum(static_cast<unsigned char>(c))) return false;
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return true;
        case 7: return digits(6);
        case 13: return t.size() <= 40;
        case 15: return digits(3);
        case 17: return digits(2);
        default: return true;
    }
}

}  // namespace

long DLG_DETAILS_RDR_eh(GkWin dlg, GkEvent* ev) {
    auto* request = reinterpret_cast<RdrRequest*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 16030, true);
            details = Details{};
            details.port = RdrPort{dlg, {}, 0, 0, 9600, 8, 0, 0, 1, 1};
            GkWin type = gk_win_get_ctl(dlg, 9);
            xvt_list_add(type, -1, "SCR");
            xvt_list_add(type, -1, "BCR");
            setText(dlg, 11, "available");
            if (request->mode == RDR_NEW) {
                for (int id : kEdits) setText(dlg, id, "");
                gk_list_set_sel(type, 0, true);
                gk_vobj_set_enabled(gk_win_get_ctl(dlg, 23), false);
                checkRadio(dlg, 19, {19, 20});
                details.choice = 1;
                details.portConfirmed = true;
                keepTexts(dlg);
                gk_set_focus(gk_win_get_ctl(dlg, 5));
                break;
            }
            details.rows = rdrSelectedLines();
            if (request->mode == RDR_ONE && details.rows.size() > 1) details.rows.resize(1);
            RdrEntry* e = details.rows.empty() ? nullptr : FnGetRDRPtr(details.rows[0].substr(0, 8).c_str());
            if (e == nullptr) {
                FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            FnRdrToDlg(dlg, e, &details.port);
            break;
        }
        case GK_E_USER:
            if (ev->userId == 1) details.portConfirmed = true;
            break;
        case GK_E_CONTROL:
            for (int i = 0; i < 5; ++i)
                if (ev->ctlId == kEdits[i] && ev->action == GK_CA_CHANGE) {
                    std::string t = text(dlg, kEdits[i], 41);
                    if (validDetail(kEdits[i], t)) details.last[i] = t;
                    else gk_beep();
                    qrx_xvt_vobj_set_title(ev->ctl, details.last[i].data());
                    return 0;
                }
            if (ev->action != GK_CA_CLICK) break;
            switch (ev->ctlId) {
                case 19:
                case 20: {
                    checkRadio(dlg, ev->ctlId, {19, 20});
                    const int choice = ev->ctlId == 19 ? 1 : 2;
                    if (choice != details.choice) details.portConfirmed = false;
                    break;
                }
                case 21:
                    details.port.remote = gk_ctl_is_checked(gk_win_get_ctl(dlg, 19)) ? 0 : 1;
                    if (gk_dlg_create_res(GK_MODAL, 107, DLG_PORT_eh, reinterpret_cast<long>(&details.port)) == 0)
                        gk_dm_error("Can't open dialog");
                    if (details.portConfirmed) details.choice = details.port.remote != 0 ? 2 : 1;
                    gk_set_focus(dlg);
                    break;
                case 22: {
                    if (!details.portConfirmed) {
                        FnPostCatMsg(CAT_MSG_NOTE, 3064, nullptr);
                        break;
                    }
                    char errorText[CR_ERROR_TEXT_SIZE] = {};
                    int status = 0;
                    if (FnReadCRInfo(dlg, errorText, &status) != 0) {
                        FnPostCatMsg(CAT_MSG_ERROR, 3073, errorText);
                        break;
                    }
                    FnPostCatMsg(CAT_MSG_NOTE, 3072, nullptr);
                    details.infoRead = true;
                    if (status == 1 || status == 3) std::snprintf(details.rsaMark, sizeof details.rsaMark, "??????");
                    if (status == 2 || status == 3) std::snprintf(details.stkMark, sizeof details.stkMark, "??????");
                    break;
                }
                case 23: {
                    RdrRequest bl{request->parent, RDR_BL_DETAILS, dlg, details.entry};
                    if (gk_dlg_create_res(GK_MODAL, 106, DLG_BLACKLIST_eh, reinterpret_cast<long>(&bl)) == 0)
                        gk_dm_error("Can't open dialog");
                    break;
                }
                case 1: detailsOk(dlg, request); break;
                case 2:
                    if (request->mode == RDR_SELECTED) showNext(dlg);
                    else gk_vobj_destroy(dlg);
                    break;
                case 3: qrx_KVFX_DisplayTopic(dlg, ev); break;
                default: break;
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- Dialog 107 -------------------------------------------------------------

namespace {

struct PortState {
    std::string host, port;
};
PortState portState;

// A host name: at most 253 letters, digits, '-', '.' and '_' (no '/', which no
// host name holds).
bool validHost(const std::string& t) {
    if (t.size() > 253) return false;
    for (char c : t)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// A TCP port: at most 5 digits, 65535 at most.
bool validPort(const std::string& t) {
    if (t.size() > 5) return false;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return t.empty() || std::atol(t.c_str()) <= 65535;
}

void enableOk(GkWin dlg, const RdrPort* p) {
    const bool ok = p->remote == 0 || (!portState.host.empty() && std::atol(portState.port.c_str()) > 0);
    gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), ok);
}

}  // namespace

long DLG_PORT_eh(GkWin dlg, GkEvent* ev) {
    auto* p = reinterpret_cast<RdrPort*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 16050, true);
            gk_help_set_assoc(gk_win_get_ctl(dlg, 5), 4715, false);
            const int speed = p->speed == 1200 ? 10 : p->speed == 2400 ? 11 : p->speed == 4800 ? 12 : 13;
            checkRadio(dlg, p->set != 0 ? speed : 13, {10, 11, 12, 13});
            checkRadio(dlg, p->set != 0 ? 15 + (p->parity <= 2 ? p->parity : 0) : 15, {15, 16, 17});
            checkRadio(dlg, p->set != 0 && p->stopBits == 2 ? 20 : 19, {19, 20});
            if (p->remote != 0) {
                gk_vobj_set_visible(gk_win_get_ctl(dlg, 5), false);
                gk_vobj_set_visible(gk_win_get_ctl(dlg, 23), false);
                setText(dlg, 8, p->tcpPort != 0 ? std::to_string(p->tcpPort) : "");
                setText(dlg, 4, "Host name");
                setText(dlg, 6, p->host);
                gk_set_focus(gk_win_get_ctl(dlg, 6));
            } else {
                gk_vobj_set_visible(gk_win_get_ctl(dlg, 4), false);
                GkWin com = gk_win_get_ctl(dlg, 5);
                for (const char* c : {"COM1", "COM2", "COM3", "COM4"}) xvt_list_add(com, -1, c);
                gk_list_set_sel(com, p->comPort >= 1 && p->comPort <= 4 ? p->comPort - 1 : 0, true);
                gk_vobj_set_visible(gk_win_get_ctl(dlg, 6), false);
                setText(dlg, 8, "0");
                gk_vobj_set_visible(gk_win_get_ctl(dlg, 8), false);
                gk_vobj_set_visible(gk_win_get_ctl(dlg, 7), false);
                gk_set_focus(com);
            }
            portState = PortState{text(dlg, 6, 255), text(dlg, 8, 5)};
            enableOk(dlg, p);
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 5 && ev->action == GK_CA_SELECT) {
                char t[8] = {};
                gk_list_get_sel_text(ev->ctl, t, sizeof t);
                if (t[3] >= '1' && t[3] <= '4') p->comPort = static_cast<int16_t>(t[3] - '0');
            } else if ((ev->ctlId == 6 || ev->ctlId == 8) && ev->action == GK_CA_CHANGE) {
                std::string t = text(dlg, ev->ctlId, ev->ctlId == 6 ? 255 : 6);
                std::string& last = ev->ctlId == 6 ? portState.host : portState.port;
                if (ev->ctlId == 6 ? validHost(t) : validPort(t)) last = t;
                else gk_beep();
                qrx_xvt_vobj_set_title(ev->ctl, last.data());
                enableOk(dlg, p);
            } else if (ev->action == GK_CA_CLICK) {
                if (ev->ctlId >= 10 && ev->ctlId <= 13) checkRadio(dlg, ev->ctlId, {10, 11, 12, 13});
                else if (ev->ctlId >= 15 && ev->ctlId <= 17) checkRadio(dlg, ev->ctlId, {15, 16, 17});
                else if (ev->ctlId == 19 || ev->ctlId == 20) checkRadio(dlg, ev->ctlId, {19, 20});
                else if (ev->ctlId == 1) {
                    const int16_t speeds[4] = {1200, 2400, 4800, 9600};
                    for (int i = 0; i < 4; ++i)
                        if (gk_ctl_is_checked(gk_win_get_ctl(dlg, 10 + i))) p->speed = speeds[i];
                    for (int i = 0; i < 3; ++i)
                        if (gk_ctl_is_checked(gk_win_get_ctl(dlg, 15 + i))) p->parity = static_cast<unsigned char>(i);
                    p->stopBits = gk_ctl_is_checked(gk_win_get_ctl(dlg, 20)) ? 2 : 0;
                    p->dataBits = 8;
                    if (p->remote != 0) {
                        std::snprintf(p->host, sizeof p->host, "%s", portState.host.c_str());
                        p->tcpPort = static_cast<uint16_t>(std::atol(portState.port.c_str()));
                    } else {
                        p->host[0] = '\0';
                        p->tcpPort = 0;
                    }
                    p->set = 1;
                    GkEvent confirmed;
                    confirmed.type = GK_E_USER;
                    confirmed.userId = 1;
                    gk_dispatch_event(p->parent, &confirmed);
                    gk_vobj_destroy(dlg);
                } else if (ev->ctlId == 2) {
                    gk_vobj_destroy(dlg);
                } else if (ev->ctlId == 3) {
                    qrx_KVFX_DisplayTopic(dlg, ev);
                }
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- Dialog 102 -------------------------------------------------------------

namespace {

std::string testData;

// FnFillNickCB: every reader, the serial number of the last one read shown.
short fillReaders(GkWin dlg) {
    char serial[7] = {};
    const short rc = zov_fill_reader_names(gk_win_get_ctl(dlg, 8), false,
                                           [](const char* call, long code) { rdrTraceSql("FnFillNickCB", code, call); },
                                           serial);
    if (rc == 0) setText(dlg, 10, serial);
    return rc;
}

bool readChosen(GkWin dlg, rdr_tab1_s* row) {
    char name[16] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, 8), name, sizeof name);
    *row = rdr_tab1_s{};
    putField(row->rdr_name, 8, name);
    const long sql = get_rdr_1(row);
    term_rdr();
    if (sql != 0) rdrTraceSql("FnSelectSCR", sql, "get_rdr_1");
    return sql == 0;
}

short FnDoTest(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoTest", kSource, __LINE__);
    errorText[0] = '\0';
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    rdr_tab1_s row{};
    short result = 0;
    if (!readChosen(dlg, &row)) {
        std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
        result = 8;
    } else if (const short rc = init_cr_row(row, errorText); rc != 0) {
        traceOpen("FnDoTest", rc, row, errorText);
        closeReader(row);
        result = 4;
    } else {
        resp00_s reply{};
        result = gen_int_tst(testData.c_str(), &reply, static_cast<uint16_t>(row.com_port), 0, errorText);
        closeReader(row);
        if (result == 0) result = get_error(&reply, 0, errorText);
        if (result == 0 && std::memcmp(reinterpret_cast<const char*>(&reply) + 16, testData.data(), testData.size()) != 0) {
            std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Returned data is not identinal to the test data.");
            result = 1;
        }
        if (result != 0) FnLogCatMsg(3052, 1, kSource, "FnDoTest", 12, result, nullptr);
    }
    gk_vobj_set_enabled(dlg, true);
    return result;
}

}  // namespace

long DLG_TEST_eh(GkWin dlg, GkEvent* ev) {
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 16010, true);
            const short rc = fillReaders(dlg);
            if (rc != 0) {
                FnPostCatMsg(rc == 4 ? CAT_MSG_NOTE : CAT_MSG_ERROR, rc == 4 ? 3052 : 4003, nullptr);
                gk_vobj_destroy(dlg);
                break;
            }
            testData.clear();
            setText(dlg, 12, "");
            gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), false);
            gk_set_focus(gk_win_get_ctl(dlg, 12));
            break;
        }
        case GK_E_CONTROL:
            if (ev->ctlId == 8 && ev->action == GK_CA_SELECT) {
                rdr_tab1_s row{};
                if (readChosen(dlg, &row)) setText(dlg, 10, std::string(row.rdr_no, 6));
                else FnPostCatMsg(CAT_MSG_ERROR, 4003, nullptr);
            } else if (ev->ctlId == 10 && ev->action == GK_CA_FOCUS_IN) {
                gk_set_focus(gk_win_get_ctl(dlg, 8));
            } else if (ev->ctlId == 12 && ev->action == GK_CA_CHANGE) {
                std::string t = text(dlg, 12, 51);
                bool valid = t.size() < 51;
                for (char& c : t) {
                    valid = valid && std::isalnum(static_cast<unsigned char>(c)) != 0;
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                if (valid) testData = t;
                else gk_beep();
                qrx_xvt_vobj_set_title(ev->ctl, testData.data());
                gk_vobj_set_enabled(gk_win_get_ctl(dlg, 1), !testData.empty());
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 1) {
                char errorText[CR_ERROR_TEXT_SIZE] = {};
                if (FnDoTest(dlg, errorText) != 0) {
                    FnPostCatMsg(CAT_MSG_ERROR, 3053, errorText);
                } else {
                    gk_vobj_destroy(dlg);
                    FnPostCatMsg(CAT_MSG_NOTE, 3054, nullptr);
                }
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 2) {
                gk_vobj_destroy(dlg);
            } else if (ev->action == GK_CA_CLICK && ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}

// --- Dialog 106 -------------------------------------------------------------

namespace {

struct Blacklist {
    std::vector<std::string> rows;
    size_t at;
};
Blacklist blacklist;

bool showReader(GkWin dlg, const RdrEntry* e) {
    if (e == nullptr) {
        FnPostCatMsg(CAT_MSG_ERROR, 4000, nullptr);
        gk_vobj_destroy(dlg);
        return false;
    }
    setText(dlg, 7, e->name);
    setText(dlg, 8, e->serial);
    return true;
}

// The next selected reader (mode 4), or the end of the dialog.
void nextReader(GkWin dlg, const RdrRequest* request) {
    ++blacklist.at;
    if (request->mode != RDR_BL_SELECTED || blacklist.at >= blacklist.rows.size()) {
        gk_vobj_destroy(dlg);
        return;
    }
    showReader(dlg, FnGetRDRPtr(blacklist.rows[blacklist.at].substr(0, 8).c_str()));
}

short FnDoBlacklist(GkWin dlg, char* errorText) {
    QRXFuncTrace ft("", "FnDoBlacklist", kSource, __LINE__);
    errorText[0] = '\0';
    gk_vobj_set_enabled(dlg, false);
    gk_set_busy();
    char dest[16] = {};
    gk_list_get_sel_text(gk_win_get_ctl(dlg, 10), dest, sizeof dest);
    dest[8] = '\0';
    const std::string name = text(dlg, 7, 8), serial = text(dlg, 8, 6);
    short result = 0;
    if (ask(3074, "Yes", "No")) {
        result = msg_req_blacklist_rdr1(dest, serial.c_str(), 1, errorText);
        if (result != 0) FnLogCatMsg(3053, 1, kSource, "FnDoBlacklist", 12, result, nullptr);
    }
    if (result == 0) {
        rdr_tab1_s row{};
        putField(row.rdr_name, 8, name);
        long sql = get_upd_rdr(&row);
        const char* call = "get_rdr_1";
        if (sql == 0) {
            rdrToday(row.rdr_ref_3);
            call = "upd_rdr";
            sql = upd_rdr(&row);
        }
        term_upd_rdr();
        if (sql != 0) {
            std::snprintf(errorText, CR_ERROR_TEXT_SIZE, "Database access error");
            rdrTraceSql("FnDoBlacklist", sql, call);
            result = 8;
        }
    }
    gk_vobj_set_enabled(dlg, true);
    if (result != 0) return result;
    userlog(100, "RDRADMIN", "msg_req_blacklist_rdr", zov_user_id(), ("Blacklisted card reader " + serial).c_str());
    return 0;
}

}  // namespace

long DLG_BLACKLIST_eh(GkWin dlg, GkEvent* ev) {
    auto* request = reinterpret_cast<RdrRequest*>(gk_vobj_get_data(dlg));
    switch (ev->type) {
        case GK_E_CREATE: {
            gk_help_set_assoc(dlg, 16040, true);
            blacklist = Blacklist{};
            const RdrEntry* e = request->entry;
            if (request->mode == RDR_BL_SELECTED) {
                blacklist.rows = rdrSelectedLines();
                e = blacklist.rows.empty() ? nullptr : FnGetRDRPtr(blacklist.rows[0].substr(0, 8).c_str());
            }
            if (!showReader(dlg, e)) break;
            dest_tab1_s d{};
            d.dest[0] = '0';
            GkWin combo = gk_win_get_ctl(dlg, 10);
            long sql = get_dest_GT(&d);
            const long first = sql;
            for (; sql == 0; sql = getnext_dest_GT(&d)) xvt_list_add(combo, 0, std::string(d.dest, 8).c_str());
            term_dest_GT();
            if (first == RDX_SQL_NOT_FOUND || sql != RDX_SQL_NOT_FOUND) {
                gk_dm_error(first == RDX_SQL_NOT_FOUND ? "No destination found in the database" : "Database access error");
                gk_vobj_destroy(dlg);
                break;
            }
            gk_list_set_sel(combo, 0, true);
            break;
        }
        case GK_E_CONTROL:
            if (ev->action != GK_CA_CLICK) break;
            if (ev->ctlId == 1) {
                char t[352] = {};
                const std::string name = text(dlg, 7, 8);
                FnGetCatMsg(3056, t, const_cast<char*>(name.c_str()));
                const int answer = gk_dm_ask("No", "Yes", nullptr, t);
                if (answer == 1) {
                    char errorText[CR_ERROR_TEXT_SIZE] = {};
                    if (FnDoBlacklist(dlg, errorText) != 0) {
                        FnPostCatMsg(CAT_MSG_ERROR, 3058, errorText);
                        break;
                    }
                    FnPostCatMsg(CAT_MSG_NOTE, 3057, nullptr);
                    rdrRefreshShown(rdrMain);
                    if (request->mode == RDR_BL_DETAILS) {
                        setText(request->details, 11, "blacklisted");
                        gk_vobj_set_enabled(gk_win_get_ctl(request->details, 23), false);
                        gk_vobj_destroy(dlg);
                    } else {
                        nextReader(dlg, request);
                    }
                } else if (answer != 0) {
                    gk_dm_error("Invalid return from xvt_dm_post_ask");
                }
            } else if (ev->ctlId == 2) {
                nextReader(dlg, request);
            } else if (ev->ctlId == 3) {
                qrx_KVFX_DisplayTopic(dlg, ev);
            }
            break;
        case GK_E_CLOSE: gk_vobj_destroy(dlg); break;
        default: break;
    }
    return 0;
}
