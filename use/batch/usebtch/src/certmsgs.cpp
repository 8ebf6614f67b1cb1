// The network's certificate messages in the message queue: the certificate
// response MT 087, the error MT 076 for a certificate request, the blacklist
// MT 092 and the revocation list MT 094. Each updates the certificate and
// card reader tables and is routed on (batch.h).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "certlists.h"
#include "loglibry/zaru.h"
#include "qmanager/qmgtbuf.h"
#include "rdx/sqlcode.h"
#include "readrapi/readrapi.h"
#include "usereqs/dates.h"
#include "usereqs/readercmds.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"

namespace usebtch {

namespace {

constexpr int kScanFrom = 47;

std::string text(const char* field, size_t n) { return std::string(field, strnlen(field, n)); }

// The position of tag in the message text at or after from, or -1.
int find(const char* tag, int from = kScanFrom) {
    const Batch& b = batch();
    const int n = static_cast<int>(std::strlen(tag));
    for (int at = from; at >= 0 && at + n <= b.msg.length; ++at)
        if (std::memcmp(b.msg.text + at, tag, static_cast<size_t>(n)) == 0) return at;
    return -1;
}

// Up to max characters of the value at from, up to a blank, CR, LF, ")" or
// the end of the text.
std::string value(int from, int max) {
    const Batch& b = batch();
    std::string v;
    for (int at = from; at < b.msg.length && static_cast<int>(v.size()) < max; ++at) {
        const char c = b.msg.text[at];
        if (c == ' ' || c == '\r' || c == '\n' || c == ')' || c == '\0') break;
        v += c;
    }
    return v;
}

std::string tagValue(const char* tag, int max) {
    const int at = find(tag);
    return at < 0 ? std::string() : value(at + static_cast<int>(std::strlen(tag)), max);
}

void setStatusText(cv_tab2_s& row, const std::string& status) {
    std::memset(row.cv_status_text, 0, sizeof row.cv_status_text);
    std::memcpy(row.cv_status_text, status.data(), std::min<size_t>(status.size(), 48));
}

void today6(char* out) { get_gm_date13(out); }

// The pending row of a certificate request of owner: "???1", or "???2" when
// "???1" is missing or already failed (status 4). 0 with the row, else 100 or
// the SQL code.
long pendingRow(const std::string& owner, cv_tab2_s* found) {
    for (const char* pending : {"???1", "???2"}) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, owner.data(), std::min<size_t>(owner.size(), 8));
        long rc = get_cv(&row);
        while (rc == 0 && std::memcmp(row.cv_id_2, pending, 4) != 0) rc = getnext_cv(&row);
        term_cv();
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) return rc;
        if (rc == 0 && (row.cv_status != 4 || pending[3] == '2')) {
            *found = row;
            return 0;
        }
    }
    return 100;
}

void deletePending(const std::string& owner) {
    for (const char* pending : {"???2", "???1"}) {
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, owner.data(), std::min<size_t>(owner.size(), 8));
        long rc = get_cv(&row);
        while (rc == 0 && std::memcmp(row.cv_id_2, pending, 4) != 0) rc = getnext_cv(&row);
        term_cv();
        if (rc == 0) rc = delete_cv(&row);
        if (rc != 0 && rc != RDX_SQL_NOT_FOUND) diagnose("mt087", 9103, std::to_string(rc).c_str());
    }
}

// The certificate identifications that the reader returned for version into
// list (320 characters): 0, else above 4.
int readIdentifications(const char* version, uint16_t port, char* list, char* message) {
    if (std::memcmp(version, "000", 3) == 0) {
        static resp56_s reply;
        std::memset(&reply, 0, sizeof reply);
        const int16_t rc = retrieve_cv_id(&reply, port, 0, message);
        if (rc != 0) return rc > 4 ? rc : 8;
        if (get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) > 4) return 8;
        std::memcpy(list, reinterpret_cast<const char*>(&reply) + 12, CV_LIST);
    } else {
        static resp72_s reply;
        std::memset(&reply, 0, sizeof reply);
        char v[4] = {version[0], version[1], version[2], '\0'};
        const int16_t rc = retrieve_cv_id2(&reply, v, port, 0, message);
        if (rc == 0 && reply.head.status_class == '3' && reply.head.status_detail == 'J') {
            std::memset(list, ' ', CV_LIST);
            return 0;
        }
        if (rc != 0) return rc > 4 ? rc : 8;
        if (get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message) > 4) return 8;
        std::memcpy(list, reinterpret_cast<const char*>(&reply) + 12, CV_LIST);
    }
    for (int i = 0; i < CV_LIST; ++i)
        if (list[i] == '\0') list[i] = ' ';
    return 0;
}

}  // namespace

// MT 087: the network's answer to a certificate request, which the reader of
// the request verifies and installs.
void handleMt087() {
    Batch& b = batch();
    const std::string owner = tagValue("RCV/", 8), version = tagValue("VER/", 3), reader = tagValue("SCR/", 6);
    const bool longForm = find("VER/") >= 0;
    // The response: from "602:" up to "MAC/", blank-padded to 664 characters.
    static char response[665];
    std::memset(response, ' ', 664);
    response[664] = '\0';
    if (const int at = find("602:"); at >= 0) {
        const int start = at + 4;
        const int mac = find("MAC/", start);
        const int end = mac >= 0 ? mac : b.msg.length;
        std::memcpy(response, b.msg.text + start, static_cast<size_t>(std::min(end - start, 664)));
    }
    // The message text that travels in ack: the one of the failure found.
    auto routeWith = [&](const char* ackText) {
        std::memcpy(b.lastText, ackText, std::strlen(ackText) + 1);
        routeOn();
    };

    static rdr_tab1_s row;
    std::memset(&row, 0, sizeof row);
    std::memcpy(row.rdr_no, reader.data(), std::min<size_t>(reader.size(), 6));
    const long found = reader.empty() ? 100 : get_rdr_no_1(&row);
    if (found != 0) {
        char code[24];
        std::snprintf(code, sizeof code, "%4.4ld", found < 0 ? -found : found);
        diagnose("mt087", 9104, code);
        diagnose("mt087", 9106, {reader.c_str(), owner.c_str()});
        const std::string ack = b.lastText;
        deletePending(owner);
        routeWith(ack.c_str());
        return;
    }
    char message[CR_ERROR_TEXT_SIZE] = {};
    const auto port = static_cast<uint16_t>(row.com_port);
    unsigned char line[4] = {row.line_params[0], row.line_params[1], row.line_params[2], 0};
    int verified = init_cr(row.rdr_host, static_cast<unsigned short>(row.tcp_port), port,
                           static_cast<unsigned short>(row.line_speed), line, message);
    // The identification that the reader returns with a verified response:
    // owner (8) and the two parts of the identification (4 each).
    char returned[17] = {};
    if (verified == 0) {
        static resp71_s reply;
        std::memset(&reply, 0, sizeof reply);
        const int16_t rc = longForm ? ver_rtc_resp_long(&reply, response, port, 0, message)
                                    : ver_rtc_resp(reinterpret_cast<resp51_s*>(&reply), response, port, 0, message);
        verified = rc != 0 ? rc : get_error(reinterpret_cast<const resp00_s*>(&reply), 0, message);
        std::memcpy(returned, reply.data, 16);
    }
    if (verified >= 5 || verified < 0) {
        close_cr(0, port, message);
        diagnose("mt087", 9066, std::to_string(verified).c_str());
        diagnose("mt087", 9065, {text(row.rdr_name, 8).c_str(), reader.c_str()});
        const std::string ack = b.lastText;
        deletePending(owner);
        routeWith(ack.c_str());
        return;
    }
    diagnose("mt087", 9107, {owner.c_str(), reader.c_str()});
    const std::string ack = b.lastText;
    const std::string listVersion = version.size() == 3 ? version : "000";
    if (get_upd_rdr(&row) != 0) {
        term_upd_rdr();
        close_cr(0, port, message);
        diagnose("mt087", 9104, text(row.rdr_name, 8).c_str());
        diagnose("mt087", 9108, text(row.rdr_name, 8).c_str());
    } else {
        static char list[CV_LIST];
        const int r = readIdentifications(listVersion.c_str(), port, list, message);
        close_cr(0, port, message);
        if (r > 4) {
            term_upd_rdr();
            diagnose("mt087", 9066, std::to_string(r).c_str());
            diagnose("mt087", 9065, {text(row.rdr_name, 8).c_str(), reader.c_str()});
            routeWith(ack.c_str());
            return;
        }
        storeReaderList(row, listVersion.c_str(), list);
        const long u = upd_rdr(&row);
        term_upd_rdr();
        if (u != 0) diagnose("mt087", 9108, text(row.rdr_name, 8).c_str());
        readerProcessing();
    }

    // The pending row (or, without one, the row of the identification the
    // reader returned) becomes the certificate the reader returned: valid,
    // local, of the message's version, changed today. A new row is in place
    // before the pending one goes.
    auto complete = [&](cv_tab2_s& row) {
        row.cv_status = 3;
        setStatusText(row, "valid");
        today6(row.cv_date);
        std::memset(row.cv_req_ref, ' ', sizeof row.cv_req_ref);
        row.cv_req_ref[0] = 'l';
        std::memcpy(row.cv_req_ref + 1, listVersion.data(), 3);
    };
    cv_tab2_s pending{};
    long rc = pendingRow(owner, &pending);
    cv_tab2_s done = pending;
    if (rc == 0) {
        std::memcpy(done.cv_id_1, returned + 8, 4);
        std::memcpy(done.cv_id_2, returned + 12, 4);
        complete(done);
        rc = insert_cv(&done);
        if (rc == 0) rc = delete_cv(&pending);
    } else if (rc == RDX_SQL_NOT_FOUND) {
        diagnose("mt087", 9149, owner.c_str());
        std::memset(&done, 0, sizeof done);
        std::memcpy(done.cv_dest, returned, 8);
        std::memcpy(done.cv_id_1, returned + 8, 4);
        std::memcpy(done.cv_id_2, returned + 12, 4);
        rc = get_upd_cv(&done);
        term_upd_cv();
        if (rc == 0) {
            // A rewrite keeps the row's class and version: the row is
            // replaced, and put back when its successor cannot go in.
            cv_tab2_s before = done;
            complete(done);
            rc = delete_cv(&before);
            if (rc == 0 && (rc = insert_cv(&done)) != 0) insert_cv(&before);
        }
    }
    if (rc == RDX_SQL_DUPLICATE_KEY) {
        deletePending(owner);
    } else if (rc != 0) {
        diagnose("mt087", 9103, std::to_string(rc).c_str());
        diagnose("mt087", 9109, owner.c_str());
    }
    routeWith(ack.c_str());
}

// MT 076: the network refused a certificate request.
void handleMt076() {
    Batch& b = batch();
    const std::string owner = tagValue("RCV/", 8), erf = tagValue("ERF/", 16);
    const std::string code = erf.substr(0, 1);
    diagnose("mt076", 9111, {owner.c_str(), code.c_str()});
    const std::string ack = b.lastText;
    cv_tab2_s row{};
    long rc = pendingRow(owner, &row);
    if (rc == 0) rc = get_upd_cv(&row);
    if (rc == 0) {
        row.cv_status = 4;
        setStatusText(row, "ERROR CODE FROM SWIFT: ERF/" + code + " see TPZ9111E ");
        today6(row.cv_date);
        rc = upd_cv(&row);
    }
    term_upd_cv();
    if (rc != 0) diagnose("mt076", 9103, std::to_string(rc).c_str());
    std::memcpy(b.lastText, ack.c_str(), ack.size() + 1);
    routeOn();
}

namespace {

// The first 8 characters of up to 100 destinations of the ZOV destination
// table: false when the table cannot be read (9117).
bool ownDestinations(std::vector<std::string>* out) {
    static dest_tab1_s row;
    std::memset(&row, 0, sizeof row);
    long rc = get_dest_GT(&row);
    while (rc == 0 && out->size() < 100) {
        out->emplace_back(row.dest, strnlen(row.dest, 8));
        rc = getnext_dest_GT(&row);
    }
    term_dest_GT();
    if (rc != 0 && rc != RDX_SQL_NOT_FOUND) {
        diagnose("blacklist", 9117, std::to_string(rc).c_str());
        return false;
    }
    return true;
}

// Marks the own certificates that the entry names: those of the bank (4),
// bank and country (6) or address (8) whose identification, in its first four
// characters, is not above the entry's; rows of status 9 stay.
void blacklistOwn(const char* entry) {
    const size_t prefix = entry[4] == '?' ? 4 : entry[6] == '?' ? 6 : 8;
    std::vector<cv_tab2_s> marked;
    static cv_tab2_s row;
    std::memset(&row, 0, sizeof row);
    long rc = get_cv_ALL(&row);
    while (rc == 0) {
        if (std::memcmp(row.cv_dest, entry, prefix) == 0 && std::memcmp(row.cv_id_1, entry + 8, 4) <= 0 &&
            row.cv_status != 9)
            marked.push_back(row);
        rc = getnext_cv_ALL(&row);
    }
    term_cv();
    if (rc != RDX_SQL_NOT_FOUND) diagnose("blacklist", 9103, std::to_string(rc).c_str());
    for (cv_tab2_s& m : marked) {
        long u = get_upd_cv(&m);
        if (u == 0) {
            m.cv_status = 9;
            setStatusText(m, "blacklisted");
            today6(m.cv_date);
            u = upd_cv(&m);
        }
        term_upd_cv();
        if (u != 0) diagnose("blacklist", 9103, std::to_string(u).c_str());
    }
}

// The entries of a certificate list from position at: 0 at its end, 8 for
// an entry without its blank (the list stops there), 16 an SQL error.
int processList(int at, const std::vector<std::string>& own) {
    const Batch& b = batch();
    std::vector<std::string> entries;
    const int parsed = useb_cv_entries(b.msg.text, b.msg.length, at, &entries);
    for (const std::string& e : entries) {
        const char* entry = e.data();
        bool ours = false;
        for (const std::string& d : own)
            if (d.size() >= 4 && std::memcmp(d.data(), entry, 4) == 0) ours = true;
        if (ours) {
            blacklistOwn(entry);
            continue;
        }
        cv_tab2_s row{};
        std::memcpy(row.cv_dest, entry, 8);
        std::memcpy(row.cv_id_1, entry + 8, 4);
        std::memcpy(row.cv_id_2, entry + 12, 4);
        std::memcpy(row.cv_data_8, entry + 8, 8);
        std::memcpy(row.cv_req_ref, "remote", 6);
        row.cv_status = 9;
        setStatusText(row, "blacklisted");
        today6(row.cv_date);
        const long rc = insert_cv(&row);
        const std::string address(entry, 8), data(entry + 8, 8);
        if (rc == 0) {
            diagnose("blacklist", 9174, {address.c_str(), data.c_str()});
        } else if (rc == RDX_SQL_DUPLICATE_KEY) {
            diagnose("blacklist", 9175, {address.c_str(), data.c_str()});
        } else {
            diagnose("blacklist", 9103, std::to_string(rc).c_str());
            return 16;
        }
    }
    return parsed;
}

void listProcessed(int result) {
    if (result == 8) progTrace("USEBTCH certificate list stops at an entry without its blank", 8);
    userlog(131, "USEBTCH", "BLACKLIST", "batch", "CV blacklist processed (MT 092)");
}

// Behind the tag at, the next line.
int nextLine(int at) {
    const Batch& b = batch();
    while (at < b.msg.length && b.msg.text[at] != '\n') ++at;
    return at < b.msg.length ? at + 1 : at;
}

}  // namespace

// MT 092: the network's certificate blacklist.
void handleMt092() {
    const std::string v202 = tagValue("202:", 4), v203 = tagValue("203:", 4);
    const int start = find("311:/CERTIFICATE BLACKLIST DISTRIBUTION/");
    std::vector<std::string> own;
    if (!ownDestinations(&own)) {
        routeOn();
        return;
    }
    use_tab1_s tab1{};
    long rc = get_upd_tab1(&tab1);
    if (rc == 0) {
        if (v203.size() == 4) std::memcpy(tab1.blacklist_val_1, v203.data(), 4);
        if (v202.size() == 4) std::memcpy(tab1.blacklist_val_2, v202.data(), 4);
        char date[7];
        get_gm_date13(date);
        std::memcpy(tab1.blacklist_date, date[0] > '6' ? "19" : "20", 2);
        std::memcpy(tab1.blacklist_date + 2, date, 6);
        rc = upd_tab1(&tab1);
    }
    term_upd_tab1();
    if (rc != 0) diagnose("blacklist", 9116, std::to_string(rc).c_str());
    if (start >= 0) {
        int at = nextLine(start);
        for (const char* skipped : {"/TOTAL CV-IDS/", "/NR CV-IDS/"}) {
            const int tag = find(skipped, at);
            if (tag >= 0 && tag - at < 8) at = nextLine(tag);
        }
        listProcessed(processList(at, own));
    }
    routeOn();
}

// MT 094: the network's list of revoked certificates.
void handleMt094() {
    Batch& b = batch();
    const bool revoked = find("130:/20/REVOKED CERTIFICATES") >= 0 || find("130:/40/REVOKED CERTIFICATES") >= 0;
    const int list = find("312:THE FOLLOWING CERTIFICATES");
    if (revoked && list >= 0) {
        const int at = useb_mt094_list(b.msg.text, b.msg.length, list);
        std::vector<std::string> own;
        if (at >= 0 && ownDestinations(&own)) listProcessed(processList(at, own));
    }
    routeOn();
}

}  // namespace usebtch
