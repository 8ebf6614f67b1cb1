// The SWIFT pre-agreement file: the approved pre-agreements of one own KMA,
// 1024-byte records without keys. Its writer logs fixed texts; its reader
// creates a record for each pre-agreement that the store does not hold yet
// and never changes one that it holds.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkswiftf/bkswiftf.h"
#include "bkutilty/bkdbase.h"
#include "bkutilty/bkfiles.h"
#include "bkutilty/bkkeys.h"
#include "bkutilty/bklog.h"
#include "bkutilty/fields.h"
#include "bkutilty/bkrecord.h"
#include "usereqs/dates.h"
#include "bkutilty/bkvolumes.h"
#include "layouts.h"

namespace {

using bkvol::kRejected;
using bkrec::Preag;

constexpr uint32_t kRecordSize = 1024;
constexpr int kAddressAt = 131;
// The line widths of the KMA address text of formats '0' and '1'.
constexpr int kLines0[] = {60, 40, 40, 20, 20, 20, 60, 60, 60, 60};
constexpr int kLines1[] = {60, 40, 40, 20, 20, 20, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35, 35};

// A KMA field of the file: 11 characters, an 8-character KMA followed by fill.
void putKma(char* out, const char* kma, const char* fill) {
    const size_t n = strnlen(kma, 11);
    std::memcpy(out, kma, n);
    if (n <= 8) {
        for (size_t i = n; i < 8; ++i) out[i] = ' ';
        std::memcpy(out + 8, fill, 3);
    } else {
        for (size_t i = n; i < 11; ++i) out[i] = ' ';
    }
}

// A KMA of the file as the store keeps it: cut to 8 when its last 3 are blanks.
void takeKma(char* field, const unsigned char* text) {
    std::memset(field, 0, 12);
    std::memcpy(field, text, std::memcmp(text + 8, "   ", 3) == 0 ? 8 : 11);
}

bool allZero(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

std::string text(const unsigned char* p, int n) { return std::string(reinterpret_cast<const char*>(p), n); }

class PreagWriter {
public:
    PreagWriter(const char* file, uint32_t driveKind, const char* kma, BACK_RESP_FN resp)
        : file_(file), driveKind_(driveKind), resp_(resp) {
        if (kma) std::memcpy(kma_, kma, strnlen(kma, 11));
    }
    uint32_t run();

private:
    bool selected(const auth_sxxx& r) const;
    bool build(const auth_sxxx& r, char* out);
    uint32_t endEarly(int32_t rc, int readFailure);
    void line(const char* text) { fLogWriteTime(text, resp_); }

    const char* file_;
    uint32_t driveKind_;
    BACK_RESP_FN resp_;
    char kma_[12] = {};
    char header_[1024];
    char today_[7] = {};
    char lead_[7] = {};
    int32_t leadDays_ = 0;
    bkvol::VolumeOut out_{};
};

bool PreagWriter::selected(const auth_sxxx& r) const {
    if (std::strncmp(r.kma_usr, kma_, 8) != 0 || allZero(r.val_pr, sizeof r.val_pr)) return false;
    if (std::memcmp(header_ + 18, "XXX", 3) == 0 && strnlen(r.kma_usr, 11) == 8) return true;
    return std::strncmp(r.kma_usr, header_ + 10, 11) == 0 && strnlen(r.kma_usr, 11) == 11;
}

bool PreagWriter::build(const auth_sxxx& r, char* out) {
    const Preag& p = *bkrec::approved(r);
    std::memset(out, ' ', kRecordSize);
    fPutFileAddress(out, r.own_dest);
    putKma(out + 8, r.kma_usr, "XXX");
    fPutFileAddress(out + 19, r.cor_dest);
    putKma(out + 27, r.kma_cor, "   ");
    out[38] = p.type;
    out[39] = p.type == '2' ? '3' : p.type == '3' ? '2' : p.type;
    // The key start: the end of the last key in force, or the pre-agreement's date when later.
    char start[7] = "000000";
    bool ended = false;
    for (const auth_key_slot& s : r.snd_keys) {
        if (s.key_size == 0) continue;
        if (s.status != 0) {
            std::memcpy(start, "000000", 6);
            ended = true;
            break;
        }
        std::memcpy(start, s.end_date, 6);
    }
    if (!ended && fCmpDate(p.date, start) > 0) std::memcpy(start, p.date, 6);
    std::memcpy(out + 50, p.autoStart != 0 && fCmpDate(start, today_) > 0 ? start : "000000", 6);
    char bkeStart[7] = "000000";
    if (p.autoStart != 0 && std::strncmp(start, lead_, 6) > 0) fAddDate(start, -leadDays_, bkeStart);
    std::memcpy(out + 44, bkeStart, 6);
    std::memcpy(out + 56, "000000", 6);
    char counter[16];
    std::snprintf(counter, sizeof counter, "%014X", static_cast<uint32_t>(r.own_counter));
    std::memcpy(out + 62, counter, 14);
    std::snprintf(counter, sizeof counter, "%014X", static_cast<uint32_t>(r.cor_counter));
    std::memcpy(out + 76, counter, 14);
    out[90] = p.autoStart != 0 ? 'A' : 'M';
    std::memset(out + 91, '0', 39);
    out[130] = '9';
    int32_t own = 0, cor = 0;
    if (p.type == '0' || p.type == '1') {
        if (bkrec::kmaSortsBefore(r.kma_usr, r.kma_cor) == (p.type == '0')) own = p.ownPeriod;
        else cor = p.ownPeriod;
    } else {
        own = p.ownPeriod;
        cor = p.corPeriod;
    }
    return fNumber2String(own, 10, 2, out + 40) == 0 && fNumber2String(cor, 10, 2, out + 42) == 0;
}

uint32_t PreagWriter::endEarly(int32_t rc, int readFailure) {
    resp_(BK_BACKUP_NOTHING, 0);
    bkvol::abandonVolume(out_, resp_);
    fCloseVolRest(0);
    char text[120];
    if (fStop != 0) {
        line("Backup stopped on User's request. This file can not be used forRestore !");
        resp_(BK_BACKUP_STOPPED, 0);
        return BK_BACKUP_STOPPED;
    }
    if (readFailure != 0) {
        resp_(BK_SQL_FAILED, static_cast<uintptr_t>(readFailure));
        std::snprintf(text, sizeof text, "Database error %u sql Error %d", static_cast<unsigned>(readFailure), vsqlerr);
        line(text);
        return BK_SQL_FAILED;
    }
    line("Errors occured, backup is incomplete, file cannot be used for restore");
    return static_cast<uint32_t>(rc);
}

uint32_t PreagWriter::run() {
    const char* label = fGetBackLabel(BACK_SWPREAG);
    std::memset(header_, '0', sizeof header_);
    std::memcpy(header_, bkvol::kInvalidTag, 8);
    std::memcpy(header_ + 8, "01", 2);
    char text[160];
    if (fCheckKMA(kma_) != 1) {
        resp_(BK_BAD_KMA, reinterpret_cast<uintptr_t>(kma_));
        std::snprintf(text, sizeof text, "Error in given KMA %.11s", kma_);
        line(text);
        return BK_BAD_KMA;
    }
    putKma(header_ + 10, kma_, "XXX");
    int32_t failure = 0;
    char stamp[11] = {};
    if (fGetTimeStamp(stamp) != 0 || get_gm_date13(today_) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        failure = BK_NO_CLOCK;
    } else {
        std::memcpy(header_ + 21, stamp, 10);
    }
    const int32_t start = fGetBKEStart(&leadDays_, resp_);
    if (start != 0) {
        line("Error accessing ZOV definition db");
        failure = start;
    }
    fAddDate(today_, leadDays_, lead_);
    if (failure != 0) {
        resp_(BK_BACKUP_NOTHING, 0);
        return static_cast<uint32_t>(failure);
    }
    out_ = bkvol::VolumeOut{&bkswift::kPreagLayout, file_, driveKind_, kma_, reinterpret_cast<unsigned char*>(header_)};
    int32_t rc = bkvol::openVolume(out_, resp_);
    if (rc != 0) return endEarly(rc, 0);
    const std::string starting = std::string("Starting Backup with KMA ") + kma_;
    line(starting.c_str());
    rc = fUserLog(123, label, label, starting.c_str(), file_, resp_);
    if (rc != 0) {
        resp_(BK_BACKUP_NOTHING, 0);
        bkvol::abandonVolume(out_, resp_);
        return static_cast<uint32_t>(rc);
    }
    auth_sxxx r{};
    char record[kRecordSize];
    for (int position = DBM_FIRST;; position = DBM_NEXT) {
        if (fStop != 0) return endEarly(BK_BACKUP_STOPPED, 0);
        const int read = dbm_read(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), sizeof r, position);
        if (read == DBM_RC_NOT_FOUND) break;
        if (read != 0) return endEarly(BK_SQL_FAILED, read);
        if (!selected(r)) continue;
        char pair[24];
        std::snprintf(pair, sizeof pair, "%.8s -> %.8s", r.own_dest, r.cor_dest);
        if (!build(r, record)) {
            std::snprintf(text, sizeof text, "rec %s: Error in numeric conversion", pair);
            line(text);
            continue;
        }
        rc = bkvol::writeRecord(out_, record, resp_);
        if (rc != 0) return endEarly(rc, 0);
        resp_(BK_PROGRESS_RECORD, reinterpret_cast<uintptr_t>(pair));
        std::snprintf(text, sizeof text, "rec %s: Info record written to file", pair);
        line(text);
    }
    rc = bkvol::closeVolume(out_, 1, 1, resp_);
    if (rc == 0) rc = bkvol::updateEarlierVolumes(out_, kma_, 1, resp_);
    if (rc != 0) {
        line("Error updating header information, backup incomplete");
        resp_(BK_BACKUP_NOTHING, 0);
        return static_cast<uint32_t>(rc);
    }
    const uint32_t written = out_.total - out_.volumes;
    std::snprintf(text, sizeof text, "Finished to back up records, %u records backed up", written);
    line(text);
    resp_(BK_PROGRESS_BACKED_UP, written);
    return static_cast<uint32_t>(fUserLog(123, label, label, text, file_, resp_));
}

class PreagReader {
public:
    PreagReader(const char* file, const char* user, const back_rswift_preag_s* defaults, BACK_RESP_FN resp)
        : user_(user ? user : ""), defaults_(defaults), resp_(resp) {
        in_.layout = &bkswift::kPreagLayout;
        std::snprintf(in_.file, sizeof in_.file, "%s", file ? file : "");
    }
    ~PreagReader() { fCloseVolRest(0); }
    uint32_t run();

private:
    static int32_t take(bkvol::VolumeIn& in, const unsigned char* record, void* self);
    int32_t convert(const unsigned char* rec, auth_sxxx& r);
    int32_t restoreRecord(const unsigned char* rec);

    std::string user_;
    const back_rswift_preag_s* defaults_;
    BACK_RESP_FN resp_;
    bkvol::VolumeIn in_;
    char today_[7] = {};
    char prefix_[64] = "";
    uint32_t restored_ = 0;
};

int32_t PreagReader::take(bkvol::VolumeIn&, const unsigned char* record, void* self) {
    return static_cast<PreagReader*>(self)->restoreRecord(record);
}

// The KMA address text of formats '0' and '1': the lines, each with CR LF,
// copied without repeated blanks, blanks after a line end and empty lines.
void joinAddress(const unsigned char* rec, char format, unsigned char* field) {
    std::string joined;
    const int* widths = format == '0' ? kLines0 : kLines1;
    const int lines = format == '0' ? 10 : 20;
    int at = kAddressAt;
    for (int i = 0; i < lines; ++i) {
        joined.append(reinterpret_cast<const char*>(rec + at), widths[i]);
        joined += "\r\n";
        at += widths[i];
    }
    std::string out;
    auto endsInLine = [&] { return out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0; };
    for (size_t i = 0; i < joined.size() && out.size() < 200; ++i) {
        const char c = joined[i];
        if (c == ' ' && !out.empty() && (out.back() == ' ' || endsInLine())) continue;
        if (c == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n' && out.size() > 2 && endsInLine()) {
            ++i;
            continue;
        }
        out += c;
    }
    if (out.size() > 200) out.resize(200);
    std::memset(field, 0, 200);
    std::memcpy(field, out.data(), out.size());
}

int32_t PreagReader::convert(const unsigned char* rec, auth_sxxx& r) {
    char own[12] = {}, cor[12] = {};
    std::memcpy(own, rec, 8);
    std::memcpy(cor, rec + 19, 8);
    std::memcpy(r.own_dest, own, 8);
    std::memcpy(r.cor_dest, cor, 8);
    if (std::memcmp(rec + 8, in_.kma, 8) != 0) {
        fLogWriteMsg(resp_, 6103, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    const struct {
        int at;
        bool own;
        const char* name;
    } counters[] = {{62, true, "own"}, {76, false, "correspondent"}};
    for (const auto& c : counters) {
        uint32_t value = 0;
        if (fString2Number(reinterpret_cast<const char*>(rec + c.at), 14, 16, 2147483647u, &value) != 0) {
            fLogWriteMsg(resp_, 6097, BACK_ERROR, 0, prefix_, c.name);
            return kRejected;
        }
        if (value == 0) {
            fLogWriteMsg(resp_, 6094, BACK_INFO, 0, prefix_, c.name);
            value = 1;
        }
        // The record is packed: its counters are set by name, never through a pointer.
        if (c.own) r.own_counter = static_cast<int32_t>(value);
        else r.cor_counter = static_cast<int32_t>(value);
    }
    takeKma(r.kma_usr, rec + 8);
    takeKma(r.kma_cor, rec + 27);
    if (fCheckDestAddr(own) != 1) {
        fLogWriteMsg(resp_, 6080, BACK_ERROR, 0, prefix_, "own", own);
        return kRejected;
    }
    if (fCheckDestAddr(cor) != 1) {
        fLogWriteMsg(resp_, 6080, BACK_ERROR, 0, prefix_, "correspondent", cor);
        return kRejected;
    }
    std::memcpy(r.own_dest, own, 8);
    std::memcpy(r.cor_dest, cor, 8);
    // The own KMA is checked as the correspondent's: it goes into the store as it stands.
    if (fCheckKMA(r.kma_usr) != 1) {
        fLogWriteMsg(resp_, 6096, BACK_ERROR, 0, prefix_, "own", r.kma_usr);
        return kRejected;
    }
    if (fCheckKMA(r.kma_cor) != 1) {
        fLogWriteMsg(resp_, 6096, BACK_ERROR, 0, prefix_, "correspondent", r.kma_cor);
        return kRejected;
    }
    if (std::strncmp(r.kma_usr, own, 4) != 0) {
        fLogWriteMsg(resp_, 6095, BACK_ERROR, 0, prefix_, "own", r.kma_usr);
        return kRejected;
    }
    if (std::strncmp(r.kma_cor, cor, 4) != 0) {
        fLogWriteMsg(resp_, 6095, BACK_ERROR, 0, prefix_, "correspondent", r.kma_cor);
        return kRejected;
    }
    const bool approvedTarget = defaults_->approved == 1;
    Preag* t = approvedTarget ? bkrec::approved(r) : bkrec::unapproved(r);
    r.preag_state = approvedTarget ? 2 : 1;
    const char* name = approvedTarget ? "approved" : "unapproved";
    const char type = static_cast<char>(rec[38]);
    if (type < '0' || type > '3') {
        fLogWriteMsg(resp_, 6102, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    t->type = type;
    uint32_t first = 0, second = 0;
    if (fString2Number(reinterpret_cast<const char*>(rec + 40), 2, 10, 32767, &first) != 0 ||
        fString2Number(reinterpret_cast<const char*>(rec + 42), 2, 10, 32767, &second) != 0) {
        fLogWriteMsg(resp_, 6101, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    uint32_t ownPeriod, corPeriod;
    if (type == '0' || type == '1') {
        ownPeriod = bkrec::kmaSortsBefore(r.kma_usr, r.kma_cor) == (type == '0') ? first : second;
        corPeriod = 6;
    } else {
        ownPeriod = first;
        corPeriod = second;
    }
    if (ownPeriod == 0) {
        fLogWriteMsg(resp_, 6098, BACK_INFO, 0, prefix_, "own", 6);
        ownPeriod = 6;
    }
    if (corPeriod == 0) {
        fLogWriteMsg(resp_, 6098, BACK_INFO, 0, prefix_, "correspondent", 6);
        corPeriod = 6;
    }
    t->ownPeriod = static_cast<int16_t>(ownPeriod);
    t->corPeriod = static_cast<int16_t>(corPeriod);
    const std::string start = text(rec + 50, 6);
    if (fCheckDate(start.c_str()) == 1) {
        std::memcpy(t->date, start.data(), 6);
        if (fCmpDate(start.c_str(), today_) < 0) fLogWriteMsg(resp_, 6160, BACK_INFO, 0, prefix_, start.c_str());
    } else if (defaults_->date_given == 1) {
        std::memcpy(t->date, defaults_->valid_from + 2, 6);
        fLogWriteMsg(resp_, 6074, BACK_INFO, 0, prefix_, defaults_->valid_from);
    } else {
        std::memcpy(t->date, today_, 6);
        fLogWriteMsg(resp_, 6074, BACK_INFO, 0, prefix_, "today");
    }
    std::memcpy(t->time, "0001", 5);
    if (rec[90] == 'A' || rec[90] == 'M') {
        t->autoStart = rec[90] == 'A' ? 1 : 0;
    } else {
        t->autoStart = defaults_->auto_start == 1 ? 1 : 0;
        fLogWriteMsg(resp_, 6099, BACK_INFO, 0, prefix_, t->autoStart ? "Yes" : "No");
    }
    t->techno = '1';
    t->mt960 = static_cast<int16_t>(defaults_->add_mt960);
    t->distribute = static_cast<int16_t>(defaults_->distribute);
    const char format = static_cast<char>(rec[130]);
    if (format == '0' || format == '1') {
        joinAddress(rec, format, r.kma_addr);
    } else if (format != '9') {
        fLogWriteMsg(resp_, 6100, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    std::memcpy(r.upd_user, "Restore ", 8);
    bkrec::newRecordDefaults(r);
    bkrec::setUser(r, approvedTarget ? bkrec::kApprovedBy : bkrec::kUpdatedBy, user_.c_str());
    if (fCheckTTDest(r.own_dest, r.cor_dest, r.kma_usr, r.kma_cor) != 0) {
        fLogWriteMsg(resp_, 6114, BACK_ERROR, 0, prefix_);
        return kRejected;
    }
    const int32_t corrected = fCheckPreag(r.kma_usr, r.kma_cor, &t->type);
    if (corrected == BK_RC_SELF_RELATION) fLogWriteMsg(resp_, 6117, BACK_INFO, 0, prefix_);
    else if (corrected != 0) fLogWriteMsg(resp_, 6116, BACK_INFO, 0, prefix_, name);
    fGetUpdDateTime(r.upd_date, r.upd_time);
    return 0;
}

int32_t PreagReader::restoreRecord(const unsigned char* rec) {
    std::snprintf(prefix_, sizeof prefix_, "vol %02d rec %06d %.8s -> %.8s: ", static_cast<int>(in_.volumesRead),
                  static_cast<int>(in_.read - 1), reinterpret_cast<const char*>(rec),
                  reinterpret_cast<const char*>(rec + 19));
    for (char& c : prefix_)
        if (c != '\0' && !std::isprint(static_cast<unsigned char>(c))) c = '.';
    auth_sxxx r{};
    int32_t rc = convert(rec, r);
    if (rc != 0) return rc;
    rc = dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1);
    if (rc == DBM_RC_DUPLICATE) {
        char cor[9] = {};
        std::memcpy(cor, r.cor_dest, 8);
        resp_(BK_PREAG_EXISTS, reinterpret_cast<uintptr_t>(cor));
        fLogWriteMsg(resp_, 6093, BACK_ERROR, 0, prefix_);
        return 0;
    }
    if (rc != 0) {
        resp_(BK_SQL_FAILED, static_cast<uintptr_t>(rc));
        fLogWriteMsg(resp_, 6008, BACK_ERROR, 0, prefix_, rc, vsqlerr);
        return BK_SQL_FAILED;
    }
    char pair[24];
    std::snprintf(pair, sizeof pair, "%.8s -> %.8s", r.own_dest, r.cor_dest);
    resp_(BK_PROGRESS_RECORD, reinterpret_cast<uintptr_t>(pair));
    ++restored_;
    fLogWriteMsg(resp_, 6092, BACK_INFO, 0, prefix_);
    return 0;
}

uint32_t PreagReader::run() {
    if (!defaults_) {
        resp_(BK_RESTORE_NOTHING, 0);
        return 2;
    }
    const char* label = fGetRestLabel(REST_SWPREAG);
    if (get_gm_date13(today_) != 0) {
        resp_(BK_NO_CLOCK, 0);
        fLogWriteMsg(resp_, 6109, BACK_ERROR, 1, nullptr);
        return BK_NO_CLOCK;
    }
    const int32_t logged = fUserLog(127, label, label, "Starting Restore", in_.file, resp_);
    if (logged != 0) return static_cast<uint32_t>(logged);
    fLogWriteDefaultValues(defaults_, today_, resp_);
    fLogWriteMsg(resp_, 6119, BACK_INFO, 1, nullptr);
    int32_t rc = bkvol::readVolumes(in_, &PreagReader::take, this, resp_);
    if (fStop != 0 && rc == 0) {
        fLogWriteMsg(resp_, 6033, BACK_INFO, 1, nullptr);
        fUserLog(127, label, label, "Restore stopped on User's request", in_.file, resp_);
        rc = BK_RESTORE_STOPPED;
    }
    const uint32_t read = bkvol::dataRecordsRead(in_);
    char summary[128];
    std::snprintf(summary, sizeof summary, "Finished restoring records, %u data records read, %u records restored",
                  read, restored_);
    fUserLog(127, label, summary, (std::string("KMA: ") + in_.kma).c_str(), "", resp_);
    fLogWriteMsg(resp_, 6078, BACK_INFO, 1, nullptr, static_cast<int>(read), static_cast<int>(restored_));
    bkvol::logShortVolume(in_, rc, resp_);
    resp_(BK_PROGRESS_READ, read);
    resp_(BK_PROGRESS_RESTORED, restored_);
    if (rc == static_cast<int32_t>(BK_RESTORE_STOPPED)) resp_(BK_RESTORE_STOPPED, 0);
    return static_cast<uint32_t>(rc);
}

}  // namespace

uint32_t BackupSWPreag(const char* file, uint32_t driveKind, const char* kma, BACK_RESP_FN resp) {
    return PreagWriter(file, driveKind, kma, resp).run();
}

uint32_t RestoreSWPreag(const char* file, const char* user, back_rswift_preag_s* defaults, BACK_RESP_FN resp) {
    return PreagReader(file, user, defaults, resp).run();
}
