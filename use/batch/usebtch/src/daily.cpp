// The daily work of the ZOV batch process: the certificate check, the
// time-outs of key exchanges, the automatic exchange start and the purge of
// deleted key records, once per local day and at most once per day across
// restarts (batch.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "basetool/fixedtext.h"
#include "basetool/settingms.h"
#include "batch.h"
#include "loglibry/zaru.h"
#include "options.h"
#include "rdx/sqlcode.h"
#include "usereqs/bkestart.h"
#include "usereqs/dates.h"
#include "usereqs/defrows.h"
#include "usereqs/bkequeue.h"
#include "usereqs/keys.h"
#include "usereqs/keyslots.h"
#include "usereqs/mt999key.h"
#include "usereqs/netmsgs.h"
#include "usetabls/bkeys.h"
#include "usetabls/certs.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"

// The clock of the request library (its timers header clashes with the
// date header's records).
void fjkSetClock(time_t (*now)());

namespace usebtch {

namespace {

// The administration area of ZOV table 1: the run dates (YYYYMMDD) and
// times (HHMMSS) of the certificate check and of the key work.
enum : int { RUN_CERTS = 0, RUN_KEYS = 14, RUN_AREA = 28 };

int32_t lastDay = 0;

// Test instances move the clock: QRX_USEBTCH_CLOCK names a file that holds
// the seconds added to the time of day.
const char* clockFile() {
    static const char* file = std::getenv("QRX_USEBTCH_CLOCK");
    return file;
}

// Whether the clock counts the process's shortened seconds (QRX_USEBTCH_PACED_CLOCK=1):
// a test that measures a pause in the stamps of the trace then takes a tenth
// of the time. The time of day then runs ahead of the machine's.
bool pacedClock() {
    static const bool paced = [] {
        const char* text = std::getenv("QRX_USEBTCH_PACED_CLOCK");
        return text != nullptr && std::strcmp(text, "1") == 0 && secondMs() != 1000;
    }();
    return paced;
}

// The time of day, with a paced clock its seconds at the process's pace since
// its start, moved on by the number in the clock file.
time_t batchClock() {
    static const time_t startTime = std::time(nullptr);
    static const auto startTick = std::chrono::steady_clock::now();
    time_t t = std::time(nullptr);
    if (pacedClock()) {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTick).count();
        t = startTime + static_cast<time_t>(ms / secondMs());
    }
    if (clockFile() != nullptr && clockFile()[0] != '\0') {
        long offset = 0;
        std::ifstream in(clockFile());
        in >> offset;
        t += offset;
    }
    return t;
}

std::string num(long v) { return std::to_string(v); }

date_t_s fromYymmdd(const char* d) {
    auto two = [&](int i) { return (d[i] - '0') * 10 + (d[i + 1] - '0'); };
    const int yy = two(0);
    return date_t_s{static_cast<int16_t>(yy > 69 ? 1900 + yy : 2000 + yy), static_cast<int16_t>(two(2)),
                    static_cast<int16_t>(two(4))};
}

void yymmdd(const date_t_s& d, char out[7]) {
    char text[40];  // room for any value; the field keeps its first six characters
    std::snprintf(text, sizeof text, "%02d%02d%02d", d.year % 100, d.month, d.day);
    CopyFixedText(out, 7, text);
}

// Today (UTC) moved by days, as YYMMDD.
void shifted(const char* today, int days, char out[7]) {
    const date_t_s t = fromYymmdd(today);
    date_t_s d{};
    nailuj(julian(&t) + days, &d);
    yymmdd(d, out);
}

std::string century(const char* yymmdd6) { return std::string(yymmdd6[0] > '6' ? "19" : "20") + std::string(yymmdd6, 6); }

bool isDigits(const char* text, int n) {
    for (int i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

struct Today {
    char utc[7];        // YYMMDD
    std::string utc8;   // YYYYMMDD
    char time[7];       // HHMMSS
};

// Reads ZOV table 1 for update (an empty row is made when there is none) and
// stores today as the run date at offset when the half has not run today:
// 0 run it, 4 done today already, 16 table error (9116).
int claimRun(int offset, const Today& t) {
    use_tab1_s row{};
    long rc = get_upd_tab1(&row);
    if (rc == RDX_SQL_NOT_FOUND) {
        term_upd_tab1();
        std::memset(&row, 0, sizeof row);
        std::memset(row.stk_kcv, ' ', sizeof row.stk_kcv);
        rc = insert_tab1(&row);
        if (rc == 0) rc = get_upd_tab1(&row);
    }
    if (rc != 0) {
        term_upd_tab1();
        diagnose("daily", 9116, num(rc).c_str());
        return 16;
    }
    use_var256_s& area = row.autostart_state;
    const bool known = area.length >= RUN_AREA && isDigits(area.data + offset, 8);
    if (known && std::memcmp(area.data + offset, t.utc8.data(), 8) >= 0) {
        term_upd_tab1();
        return 4;
    }
    if (area.length < RUN_AREA) {
        std::memset(area.data + area.length, ' ', static_cast<size_t>(RUN_AREA - area.length));
        area.length = RUN_AREA;
    }
    std::memcpy(area.data + offset, t.utc8.data(), 8);
    std::memcpy(area.data + offset + 8, t.time, 6);
    rc = upd_tab1(&row);
    term_upd_tab1();
    if (rc != 0) {
        diagnose("daily", 9116, num(rc).c_str());
        return 16;
    }
    return 0;
}

// The expiry month of a certificate row: its first identification part,
// YYMM; none when it is no date.
bool expired(const cv_tab2_s& row, const char* month) {
    return isDigits(row.cv_id_1, 4) && chk_date4(row.cv_id_1, month) < 0;
}

// Two-digit years "00" to "70" count as 20xx.
std::string expirySortKey(const cv_tab2_s& row) {
    const std::string e(row.cv_id_1, 4);
    return (e <= "7012" ? "20" : "19") + e;
}

// The certificate check: 0, 8 an SQL failure (the rows re-evaluated stay as
// they were), 16 table error.
int certificateCheck(const Today& t) {
    if (const int claim = claimRun(RUN_CERTS, t); claim != 0) return claim == 4 ? 0 : claim;
    // The working key is derived again from the secure transmission key;
    // the handlers compare the readers' replies with its check value.
    unsigned char key[16];
    if (tpz_working_key(key, batch().stkKcv) == 0) batch().keyReady = true;
    std::memset(key, 0, sizeof key);

    // The rows first: the walk stays out of the changes below.
    std::vector<cv_tab2_s> rows;
    static cv_tab2_s row;
    std::memset(&row, 0, sizeof row);
    long rc = get_cv_ALL(&row);
    while (rc == 0) {
        rows.push_back(row);
        rc = getnext_cv_ALL(&row);
    }
    term_cv();
    if (rc != RDX_SQL_NOT_FOUND) {
        diagnose("daily", 9103, num(rc).c_str());
        return 8;
    }
    const char* month = t.utc;
    std::vector<cv_tab2_s> work;
    for (cv_tab2_s& r : rows) {
        const std::string address(r.cv_dest, strnlen(r.cv_dest, 8)), expiry(r.cv_id_1, strnlen(r.cv_id_1, 4));
        if (expired(r, month)) {
            if (const long d = delete_cv(&r); d != 0) {
                diagnose("daily", 9103, num(d).c_str());
                continue;
            }
            diagnose("daily", 9113, {address.c_str(), expiry.c_str()});
            userlog(131, "USEBTCH", "DELETE CV", "batch", (address + "/ " + expiry).c_str());
        } else if (r.cv_status == 3 || r.cv_status == 5) {
            work.push_back(r);
        } else if (r.cv_status == 7 && isDigits(r.cv_date, 6) &&
                   tpz_get_day(t.utc) - tpz_get_day(r.cv_date) >= cv_time_out) {
            long u = get_upd_cv(&r);
            if (u == 0) {
                r.cv_status = 10;
                std::memset(r.cv_status_text, 0, sizeof r.cv_status_text);
                std::strcpy(r.cv_status_text, "time_out");
                std::memcpy(r.cv_date, t.utc, 6);
                u = upd_cv(&r);
            }
            term_upd_cv();
            if (u != 0) {
                diagnose("daily", 9103, num(u).c_str());
                return 8;
            }
            diagnose("daily", 9180, {address.c_str(), expiry.c_str()});
        }
    }
    // The re-evaluation rewrites its rows in one unit of work: a failure
    // leaves them all as they were.
    std::stable_sort(work.begin(), work.end(), [](const cv_tab2_s& a, const cv_tab2_s& b) {
        if (int c = std::memcmp(a.cv_dest, b.cv_dest, 8); c != 0) return c < 0;
        if (int c = std::memcmp(a.cv_req_ref + 1, b.cv_req_ref + 1, 3); c != 0) return c < 0;
        if (int c = std::memcmp(a.cv_rdr_no, b.cv_rdr_no, 6); c != 0) return c < 0;
        return expirySortKey(a) < expirySortKey(b);
    });
    std::vector<std::pair<std::string, std::string>> archived;  // were valid before
    begin_cv_unit();
    long failed = 0;
    for (const cv_tab2_s& w : work)
        if ((failed = delete_cv(const_cast<cv_tab2_s*>(&w))) != 0) break;
    const cv_tab2_s* previous = nullptr;
    for (size_t i = 0; failed == 0 && i < work.size(); ++i) {
        cv_tab2_s r = work[i];
        const bool sameAsPrevious = previous != nullptr && std::memcmp(previous->cv_dest, r.cv_dest, 8) == 0 &&
                                    std::memcmp(previous->cv_req_ref + 1, r.cv_req_ref + 1, 3) == 0 &&
                                    std::memcmp(previous->cv_rdr_no, r.cv_rdr_no, 6) == 0;
        const int16_t before = r.cv_status;
        std::memset(r.cv_status_text, 0, sizeof r.cv_status_text);
        if (expired(r, month)) {
            r.cv_status = 6;
            std::strcpy(r.cv_status_text, "expired");
        } else if (!sameAsPrevious) {
            r.cv_status = 3;
            std::strcpy(r.cv_status_text, "valid");
            previous = &work[i];
        } else {
            r.cv_status = 5;
            std::strcpy(r.cv_status_text, "archived");
            if (before == 3)
                archived.emplace_back(std::string(r.cv_dest, strnlen(r.cv_dest, 8)), std::string(r.cv_id_1, 4));
        }
        std::memcpy(r.cv_date, t.utc, 6);
        failed = insert_cv(&r);
    }
    if (failed != 0) {
        end_cv_unit(false);
        diagnose("daily", 9103, num(failed).c_str());
        return 8;
    }
    if (const long c = end_cv_unit(true); c != 0) {
        diagnose("daily", 9103, num(c).c_str());
        return 8;
    }
    for (const auto& [address, expiry] : archived) {
        diagnose("daily", 9181, {address.c_str(), expiry.c_str()});
        userlog(131, "USEBTCH", "Archive CV", "batch", (address + "/ " + expiry).c_str());
    }
    return 0;
}

int16_t int16At(const unsigned char* p) {
    int16_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The highest slot of the three in status, or -1.
int highest(const auth_key_slot* slots, int16_t status) {
    for (int i = 2; i >= 0; --i)
        if (slots[i].status == status) return i;
    return -1;
}

bool before(const char* stamp, const char* limit) { return stamp[0] != '\0' && chk_date6(stamp, limit) < 0; }

// The time-outs of the exchanges that waited too long: 0, 8 a key record
// that cannot be read.
int timeOuts(const char* limit) {
    std::vector<std::pair<std::string, std::string>> pairs;
    bk_autx_s x{};
    std::memcpy(x.date1, limit, 6);
    std::memcpy(x.date2, limit, 6);
    std::memcpy(x.date3, limit, 6);
    long rc = get_autx(&x);
    while (rc == 0) {
        pairs.emplace_back(std::string(x.own_dest, strnlen(x.own_dest, 8)), std::string(x.cor_dest, strnlen(x.cor_dest, 8)));
        rc = getnext_autx(&x);
    }
    term_autx();
    for (const auto& [own, cor] : pairs) {
        const long r = readRecord(own.c_str(), cor.c_str());
        if (r == RDX_SQL_NOT_FOUND) continue;
        if (r != 0) {
            readErrorReport("daily", r, own.c_str(), cor.c_str());
            return 8;
        }
        auth_sxxx& k = batch().record;
        bool changed = false;
        if (before(k.curr_date_init, limit)) {
            int s = highest(k.snd_keys, BK_AWAIT_961);
            const int16_t to = s >= 0 ? BK_TIMEOUT_961 : BK_TIMEOUT_963;
            if (s < 0) s = highest(k.snd_keys, BK_AWAIT_963);
            if (s >= 0) {
                k.snd_keys[s].status = to;
                if (k.snd_keys[s].key_id[1] == '0' || k.snd_keys[s].key_id[1] == '1') {
                    int rs = highest(k.rcv_keys, BK_AWAIT_961);
                    const int16_t rto = rs >= 0 ? BK_TIMEOUT_961 : BK_TIMEOUT_963;
                    if (rs < 0) rs = highest(k.rcv_keys, BK_AWAIT_963);
                    if (rs >= 0) k.rcv_keys[rs].status = rto;
                }
            }
            std::memset(k.curr_date_init, 0, sizeof k.curr_date_init);
            changed = true;
        }
        if (before(k.curr_date_resp, limit)) {
            const int s = highest(k.rcv_keys, BK_AWAIT_962);
            if (s >= 0) {
                k.rcv_keys[s].status = BK_TIMEOUT_962;
                if (k.rcv_keys[s].key_id[1] == '0' || k.rcv_keys[s].key_id[1] == '1') {
                    const int ss = highest(k.snd_keys, BK_AWAIT_962);
                    if (ss >= 0) k.snd_keys[ss].status = BK_TIMEOUT_962;
                }
            }
            std::memset(k.curr_date_resp, 0, sizeof k.curr_date_resp);
            changed = true;
        }
        if (before(k.disc_curr_date, limit)) {
            for (auth_key_slot* slots : {k.snd_keys, k.rcv_keys})
                for (int i = 0; i < 3; ++i)
                    if (slots[i].status == BK_AWAIT_967) slots[i].status = BK_TIMEOUT_967;
            std::memset(k.disc_curr_date, 0, sizeof k.disc_curr_date);
            changed = true;
        }
        if (!changed) {
            term_autk();
            continue;
        }
        upd_bke_rec(&k);
        if (const long u = upd_autk(&k); u != 0) {
            const std::string c = num(u);
            diagnose("daily", 9405, c.c_str());
            diagnose("daily", 9121, {own.c_str(), cor.c_str(), c.c_str()});
        }
    }
    return 0;
}

// The start check of one key record: 0, or 4 when it is not this side's
// turn or its newest key is not active.
int startCheck(const auth_sxxx& r, const char* lookAhead) {
    const int16_t automatic = int16At(r.val_pr + 15);
    if (automatic != 1 || r.tech_val[0] != '1') return 0;
    const char type = static_cast<char>(r.val_pr[0]);
    const int order = std::memcmp(r.kma_usr, r.kma_cor, 8);
    if ((type == '1' && order < 0) || (type == '0' && order >= 0) || r.exclusion_val[0] == 1) return 4;
    const char* agreed = reinterpret_cast<const char*>(r.val_pr + 3);
    if (isDigits(agreed, 6) && chk_date6(agreed, lookAhead) > 0) return 0;
    for (int i = 2; i >= 0; --i)
        if (r.snd_keys[i].key_size != 0) {
            if (r.snd_keys[i].status != BK_ACTIVE) return 4;
            break;
        }
    const int16_t rc = tpz_start_bke(r.own_dest, r.cor_dest);
    diagnose("daily", rc == 0 ? 9161 : 9162, {r.own_dest, r.cor_dest});
    return 0;
}

void dashed(const char* yymmdd6, char out[11]) {
    const std::string c = century(yymmdd6);
    std::snprintf(out, 11, "%.4s-%.2s-%.2s", c.data(), c.data() + 4, c.data() + 6);
}

// The exchanges that start by themselves within the look-ahead days: 0, 16
// a key record that cannot be read (the walk ends there).
int automaticStart(const Today& t, const char* lookAhead) {
    std::vector<std::pair<std::string, std::string>> pairs;
    static bk_dat_s d;
    std::memset(&d, 0, sizeof d);
    dashed(t.utc, d.snd_eff_date);
    dashed(lookAhead, d.snd_end_date);
    long rc = get_bk2(&d);
    while (rc == 0) {
        pairs.emplace_back(std::string(d.own_dest, strnlen(d.own_dest, 8)), std::string(d.cor_dest, strnlen(d.cor_dest, 8)));
        rc = getnext_bk2(&d);
    }
    term_bk2();
    if (rc != RDX_SQL_NOT_FOUND) diagnose("daily", 9152, num(rc).c_str());
    for (const auto& [own, cor] : pairs) {
        if (stopAsked()) return 0;
        static auth_sxxx r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.own_dest, own.data(), own.size());
        std::memcpy(r.cor_dest, cor.data(), cor.size());
        if (const int got = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1, DBM_EQUAL); got != 0) {
            readErrorReport("daily", vsqlerr != 0 ? vsqlerr : got, own.c_str(), cor.c_str());
            return 16;
        }
        dest_tab1_s dest{};
        std::memcpy(dest.dest, r.kma_usr, 8);
        const long dr = get_dest_1(&dest);
        if (dr != 0) {
            if (dr != RDX_SQL_NOT_FOUND) {
                const std::string code = num(dr);
                diagnoseAs("TPZCBKE", "daily", 9100, {code.c_str(), r.kma_usr});
            }
            continue;
        }
        if (startCheck(r, lookAhead) == 0)
            userlog(144, "USEBTCH", "AUTOSTART", "batch", (own + "/ " + cor).c_str());
    }
    return 0;
}

// The key records deleted before the purge date.
void purge(const char* purgeDate) {
    std::vector<std::pair<std::string, std::string>> pairs;
    bk_autx_s x{};
    const std::string key = century(purgeDate);
    long rc = get_autx2(&x, key.c_str());
    while (rc == 0) {
        pairs.emplace_back(std::string(x.own_dest, strnlen(x.own_dest, 8)), std::string(x.cor_dest, strnlen(x.cor_dest, 8)));
        rc = getnext_autx2(&x);
    }
    term_autx2();
    if (rc != RDX_SQL_NOT_FOUND) diagnose("daily", 9405, num(rc).c_str());
    for (const auto& [own, cor] : pairs) {
        static auth_sxxx r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(r.own_dest, own.data(), own.size());
        std::memcpy(r.cor_dest, cor.data(), cor.size());
        const int got = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2, DBM_EQUAL);
        if (got == DBM_RC_NOT_FOUND) continue;
        if (got != 0) {
            readErrorReport("daily", vsqlerr != 0 ? vsqlerr : got, own.c_str(), cor.c_str());
            continue;
        }
        // Only a record whose deletion was approved goes: a live record whose
        // end date passed stays for its operators.
        if (r.del_approved[0] != 'D') continue;
        if (const int del = dbm_delete(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 2); del != 0) {
            readErrorReport("daily", vsqlerr != 0 ? vsqlerr : del, own.c_str(), cor.c_str());
            continue;
        }
        diagnose("daily", 9110, {own.c_str(), cor.c_str()});
    }
}

void keyWork(const Today& t) {
    if (claimRun(RUN_KEYS, t) != 0) return;
    use_tab0_s tab0{};
    const bool defs = get_tab0(&tab0) == 0;
    char limit[7], lookAhead[7], purgeDate[7];
    shifted(t.utc, defs ? -tab0.bke_time_out : 0, limit);
    shifted(t.utc, defs ? tab0.bke_start : 0, lookAhead);
    timeOuts(limit);

    const char* end = std::getenv("QRX_AUTOBKEND");
    const int check = usebtch_check_autobkend(end);
    bool start = true;
    if (check == -1) {
        diagnose("daily", 9306);
    } else if (check == -2) {
        diagnose("daily", 9305, end);
    } else {
        const std::string today = "20" + std::string(t.utc, 2) + "-" + std::string(t.utc + 2, 2) + "-" +
                                  std::string(t.utc + 4, 2);
        if (std::string(end, 10) > today) {
            diagnose("daily", 9304, end);
        } else {
            diagnose("daily", 9303, end);
            start = false;
        }
    }
    if (start && automaticStart(t, lookAhead) != 0) trace("autostart ended", nullptr, 0);

    shifted(t.utc, -usebtch_keep_del(std::getenv("QRX_KEEP_DEL")), purgeDate);
    purge(purgeDate);
}

}  // namespace

long secondMs() {
    static const long ms = SettingMs("QRX_USEBTCH_SECOND_MS", 10, 1000, 1000);
    return ms;
}

void installClock() {
    if (pacedClock() || (clockFile() != nullptr && clockFile()[0] != '\0')) fjkSetClock(batchClock);
}

void dateWork() {
    date_s_s local{};
    get_cur_date(&local);
    const date_t_s d = fromYymmdd(reinterpret_cast<const char*>(&local));
    const int32_t day = julian(&d);
    if (day <= lastDay) return;
    lastDay = day;
    Today t{};
    get_gm_date13(t.utc);
    t.utc[6] = '\0';
    t.utc8 = century(t.utc);
    time_s_s now{};
    get_gm_time(&now);
    std::memcpy(t.time, &now, 6);
    t.time[6] = '\0';
    trace("datework", t.utc, 6);
    certificateCheck(t);
    if (!stopAsked()) keyWork(t);
    if (stopAsked()) {
        term_use_sql();
        if (batch().attached) detach();
    }
}

}  // namespace usebtch
