// The attachment profile read and checked; see bzvconfig.h. Every check logs
// its number with the profile, the section kind and name, the key and the
// value (a password shown as "***").
#include "qvattach/bzvconfig.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "basetool/wipe.h"
#include "qvattach/bzvdlg.h"
#include "qvattach/bzvexcept.h"
#include "qvattach/bzvini.h"
#include "qvattach/bzvpartner.h"
#include "qvattach/bzvprofile.h"

const std::string BZV_NO_PASSWORD(8, '\xFF');

namespace {

constexpr const char* kObject = "BZVConfiguration_Control";
constexpr const char* kCommon = "common";
constexpr const char* kLink = "link";

// Signals the end of the profile reading: the construction throws 4579.
struct ProfileError {};

bool yesNo(const std::string& v, char* out) {
    if (v.empty()) return false;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    if (c != 'Y' && c != 'N') return false;
    *out = c;
    return true;
}

bool digits(const std::string& v, long* out) {
    if (v.empty() || v.size() > 9) return false;
    for (char c : v)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *out = std::strtol(v.c_str(), nullptr, 10);
    return true;
}

std::vector<std::string> splitComma(const std::string& v) {
    std::vector<std::string> parts(1);
    for (char c : v) {
        if (c == ',') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

bool sameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

void BZVConfiguration_Control::CreateDefCfgFilename(char* buffer, int size) { ::CreateDefCfgFilename(buffer, size); }

void BZVConfiguration_Control::log(int flags, int number, const std::string& kind, const std::string& section,
                                   const std::string& key, const std::string& value) {
    const std::string shown = key == "ZBLPwd" ? "***" : value;
    logger_->log(flags, kObject, "BZVConfiguration_Control", __LINE__, number, {profile_, kind, section, key, shown});
}

BZVConfiguration_Control::BZVConfiguration_Control(BzvOptionParser& options, int processType, unsigned long parentPid)
    : processType_(processType), parentPid_(parentPid) {
    try {
        logger_ = std::make_unique<BzvLogClient>(parentPid, processType, nullptr);
    } catch (const BZVQVIA_PrimException&) {
        throw BZVQVIA_PrimException(14, 0);
    }
    const auto fail = [&] {
        throw BZVQVIA_Exception(logger_.get(), processType_, kObject, "BZVConfiguration_Control", __LINE__, 4579,
                                "Error loading configuration data.");
    };
    if (BzvFullProfileName(options.value(BZV_OPT_F).c_str(), &profile_) != 0) {
        logger_->log(BZV_LOG_ERROR, kObject, "BZVConfiguration_Control", __LINE__, 4214, {profile_});
        fail();
    }
    BzvIniFile ini;
    bool ok = ini.load(profile_);
    if (!ok) logger_->log(BZV_LOG_ERROR, kObject, "BZVConfiguration_Control", __LINE__, 4214, {profile_});
    ok = ok && readSections(ini) && readCommon(ini);
    if (ok) {
        bool linksOk = true;
        for (size_t l = 0; l < links_.size(); ++l) linksOk = readLink(ini, l, linksOk) && linksOk;
        ok = linksOk && checkLinks();
    }
    ok = ok && loadLibraries();
    if (!ok) fail();

    const bool parent = processType_ == 1;
    if (parent && (options.given(BZV_OPT_I) || commonNumber_[BZV_ITEM_REPORT - 12] == 'Y')) report();

    // A link that asks for recovery of this process's direction asks it for all.
    for (const Link& l : links_) {
        if (parent && l.number[BZV_ITEM_LINK_ZVPIIRECOVERY - 26] == 'Y') commonNumber_[BZV_ITEM_ZVPIIRECOVERY - 12] = 'Y';
        if (!parent && l.number[BZV_ITEM_LINK_QVPIIRECOVERY - 26] == 'Y') commonNumber_[BZV_ITEM_QVPIIRECOVERY - 12] = 'Y';
    }
    overrides(options);
    if (parent) logon();

    BzvSetLogLevel(static_cast<int>(commonNumber_[BZV_ITEM_LOGLEVEL - 12]));
    using Trace = unsigned short (*)(unsigned short);
    if (auto trace = reinterpret_cast<Trace>(ApplAPIEntry("QRXTrace")))
        trace(commonNumber_[BZV_ITEM_APITRACE - 12] == 'Y' ? 1 : 0);
}

BZVConfiguration_Control::~BZVConfiguration_Control() {
    wipeSecret(common_[BZV_ITEM_ZBLPWD].data(), common_[BZV_ITEM_ZBLPWD].size());
}

bool BZVConfiguration_Control::readSections(const BzvIniFile& ini) {
    const std::vector<std::string> names = ini.sectionNames();
    if (names.empty()) {
        log(BZV_LOG_ERROR, 4544, kCommon, "", "", "");
        return false;
    }
    int common = 0;
    for (const auto& n : names) common += sameNoCase(n, BZV_COMMON_SECTION) ? 1 : 0;
    if (common == 0) {
        log(BZV_LOG_ERROR, 4545, kCommon, BZV_COMMON_SECTION, "", "");
        return false;
    }
    if (common > 1) {
        log(BZV_LOG_ERROR, 4593, kCommon, BZV_COMMON_SECTION, "", "");
        return false;
    }
    if (names.size() == 1) {
        log(BZV_LOG_ERROR, 4592, kCommon, BZV_COMMON_SECTION, "", "");
        return false;
    }
    if (processType_ == 1) semaphores_ = std::make_unique<BzvMultiSema>();
    bool ok = true;
    for (size_t i = 0; i < names.size(); ++i) {
        if (sameNoCase(names[i], BZV_COMMON_SECTION)) continue;
        for (const Link& l : links_)
            if (sameNoCase(l.text[0], names[i])) {
                log(BZV_LOG_WARNING, 4594, kLink, names[i], "LkName", names[i]);
                log(BZV_LOG_ERROR, 4501, kLink, names[i], "LkName", names[i]);
                ok = false;
            }
        Link l;
        l.text[0] = names[i];
        links_.push_back(l);
        linkSection_.push_back(i);
    }
    return ok;
}

bool BZVConfiguration_Control::readCommon(const BzvIniFile& ini) {
    std::vector<std::string> lines;
    ini.sectionLines(BZV_COMMON_SECTION, &lines);
    bool ok = true;
    bool given[64] = {};
    const auto error = [&](int number, const std::string& key, const std::string& value) {
        log(BZV_LOG_ERROR, number, kCommon, BZV_COMMON_SECTION, key, value);
        ok = false;
    };
    for (const std::string& line : lines) {
        if (line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error(4549, line, "");
            continue;
        }
        const std::string key = BzvTrim(line.substr(0, eq));
        std::string value = BzvTrimValue(line.substr(eq + 1));
        const int row = key == "QVQMgrName*" ? -1 : BzvKeywordIndex(key.c_str(), BZV_KW_COMMON);
        if (row < 0) {
            error(4548, key, value);
            continue;
        }
        const BzvKeyword& kw = BzvKeywords()[row];
        if (kw.item == BZV_ITEM_ZBLPWD) {
            std::string bytes;
            if (BzvDecodeSecure(value, kw.maxLength, &bytes)) {
                value = BzvScramblePassword(bytes);
                wipeSecret(bytes.data(), bytes.size());
            }
        }
        if (value.empty()) {
            if (kw.code & BZV_KW_EMPTY_IS_ERROR) error(4556, key, value);
            else log(BZV_LOG_WARNING, 4552, kCommon, BZV_COMMON_SECTION, key, value);
        } else if (static_cast<int>(value.size()) > kw.maxLength) {
            error(4557, key, value);
            continue;
        }
        const int item = kw.item;
        std::string stored = value;
        long n = 0;
        char yn = 0;
        if (kw.code & BZV_KW_YES_NO) {
            if (!value.empty() && !yesNo(value, &yn)) {
                error(4546, key, value);
                continue;
            }
            stored = value.empty() ? "" : std::string(1, yn);
        } else if (item == BZV_ITEM_QVCLIENT) {
            if (!value.empty() && !yesNo(value, &yn)) {
                error(4546, key, value);
                continue;
            }
            stored = value.empty() ? "" : std::string(1, yn);
        } else if (item == BZV_ITEM_SCANINTERVAL) {
            if (!digits(value, &n) || n < 10 || n > 3600) {
                error(4517, key, value);
                continue;
            }
        } else if (item == BZV_ITEM_LOGLEVEL) {
            if (!digits(value, &n) || (n & ~8L) < 1 || (n & ~8L) > 4) {
                error(4518, key, value);
                continue;
            }
        }
        // A key given twice must say the same.
        const std::string before = item < 12 ? common_[item] : "";
        if (given[item] && (item < 12 ? before != stored : commonNumber_[item - 12] != (stored.empty() ? 0 : (item == BZV_ITEM_SCANINTERVAL || item == BZV_ITEM_LOGLEVEL ? n : stored[0])))) {
            error(4595, key, value);
            continue;
        }
        given[item] = true;
        if (item < 12) {
            if (item == BZV_ITEM_ZBLUSER && stored.empty()) continue;
            common_[item] = stored;
            if (item == BZV_ITEM_QVQMGRNAME) common_[BZV_ITEM_QVQMGRNAME_USED] = stored;
        } else {
            commonNumber_[item - 12] = (item == BZV_ITEM_SCANINTERVAL || item == BZV_ITEM_LOGLEVEL) ? n : (stored.empty() ? 0 : stored[0]);
        }
    }
    // Defaults and checks.
    const auto warn = [&](int flags, int number, const char* key, const std::string& value) {
        log(flags, number, kCommon, BZV_COMMON_SECTION, key, value);
    };
    if (common_[BZV_ITEM_ZBLNAME].empty()) {
        common_[BZV_ITEM_ZBLNAME] = "QVATTCH";
        warn(BZV_LOG_WARNING, 4524, "ZBLName", "QVATTCH");
    }
    if (common_[BZV_ITEM_LOGDIR].empty()) error(4505, "LogDir", "");
    long& level = commonNumber_[BZV_ITEM_LOGLEVEL - 12];
    if (level < 1 || level > 4) {
        warn(BZV_LOG_WARNING, 4526, "LogLevel", std::to_string(level));
        level = 1;
    }
    long& apiTrace = commonNumber_[BZV_ITEM_APITRACE - 12];
    if (apiTrace != 'Y' && apiTrace != 'N') {
        warn(BZV_LOG_WARNING, 4527, "APITrace", "");
        apiTrace = 'N';
    }
    long& qvRec = commonNumber_[BZV_ITEM_QVPIIRECOVERY - 12];
    if (qvRec != 'Y' && qvRec != 'N') {
        warn(BZV_LOG_INFO, 4528, "QVPIIRecovery", "");
        qvRec = 'N';
    }
    long& zvRec = commonNumber_[BZV_ITEM_ZVPIIRECOVERY - 12];
    if (zvRec != 'Y' && zvRec != 'N') {
        warn(BZV_LOG_INFO, 4529, "ZVPIIRecovery", "");
        zvRec = 'N';
    }
    long& report = commonNumber_[BZV_ITEM_REPORT - 12];
    if (report != 'Y') report = 'N';
    long& scan = commonNumber_[BZV_ITEM_SCANINTERVAL - 12];
    if (scan < 10 || scan > 3600) {
        warn(BZV_LOG_WARNING, 4530, "ScanInterval", std::to_string(scan));
        scan = 20;
    }
    if (!given[BZV_ITEM_ZBLPWD]) common_[BZV_ITEM_ZBLPWD] = BZV_NO_PASSWORD;
    if (common_[BZV_ITEM_QVCLIENT].empty()) common_[BZV_ITEM_QVCLIENT] = "N";
    if (common_[BZV_ITEM_QVREFQNAME].empty()) error(4531, "QVRefQName", "");
    if (common_[BZV_ITEM_QVTRIGQNAME].empty()) error(4532, "QVTrigQName", "");
    if (common_[BZV_ITEM_QVQMGRNAME].empty()) error(4533, "QVQMgrName", "");
    if (common_[BZV_ITEM_QVTACTQNAME].empty()) {
        common_[BZV_ITEM_QVTACTQNAME] = common_[BZV_ITEM_QVREFQNAME];
        warn(BZV_LOG_WARNING, 4534, "QVTActQName", common_[BZV_ITEM_QVREFQNAME]);
    }
    if (common_[BZV_ITEM_QVIAERRQNAME].empty()) warn(BZV_LOG_INFO, 4841, "QVIAErrQName", "");
    const std::string& ref = common_[BZV_ITEM_QVREFQNAME];
    const std::string& trig = common_[BZV_ITEM_QVTRIGQNAME];
    const std::string& tact = common_[BZV_ITEM_QVTACTQNAME];
    if (!ref.empty() && (ref == trig || ref == tact || (!trig.empty() && trig == tact)))
        warn(BZV_LOG_WARNING, 4591, "QVRefQName", ref);
    return ok;
}

// Parses the lines of link section l when parse is set (else only counts its
// send queues): false when it has an error.
bool BZVConfiguration_Control::readLink(const BzvIniFile& ini, size_t l, bool parse) {
    Link& link = links_[l];
    const std::string section = link.text[0];
    std::vector<std::string> lines;
    bool ok = true;
    const auto error = [&](int number, const std::string& key, const std::string& value) {
        log(BZV_LOG_ERROR, number, kLink, section, key, value);
        ok = false;
    };
    if (!ini.sectionLinesAt(linkSection_[l], &lines) || lines.empty()) {
        if (parse) error(4550, "", "");
        return false;
    }
    int queues = 0;
    for (const auto& line : lines)
        if (line.compare(0, 11, "ZVSendQName") == 0 && BzvTrim(line.substr(0, line.find('='))) == "ZVSendQName") ++queues;
    link.sendQueues.reserve(static_cast<size_t>(queues));
    link.number[BZV_ITEM_SENDQ_NUMBER - 26] = queues;
    link.number[BZV_ITEM_SENDQ_START - 26] = allSendQueues_;
    allSendQueues_ += queues;
    if (!parse) return false;

    bool seen[64] = {};
    long& waitCheck = link.number[BZV_ITEM_WAIT_CHECK - 26];
    long& requestCheck = link.number[BZV_ITEM_REQUEST_CHECK - 26];
    long& datagramCheck = link.number[BZV_ITEM_DATAGRAM_CHECK - 26];
    waitCheck = requestCheck = datagramCheck = 'N';
    for (const std::string& line : lines) {
        if (line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error(4556, line, "");
            continue;
        }
        const std::string key = BzvTrim(line.substr(0, eq));
        const std::string value = BzvTrimValue(line.substr(eq + 1));
        const int row = BzvKeywordIndex(key.c_str(), BZV_KW_LINK);
        if (row < 0) {
            error(4553, key, value);
            continue;
        }
        const BzvKeyword& kw = BzvKeywords()[row];
        const std::vector<std::string> parts = splitComma(value);
        if (kw.item == BZV_ITEM_ZVSENDQNAME) {
            if (value.empty()) {
                error(4513, key, value);
                continue;
            }
            SendQueue q;
            q.name = parts[0];
            bool good = true;
            const auto bad = [&](int number) {
                error(number, key, value);
                good = false;
            };
            if (parts.size() < 2 || parts[1].empty()) bad(4514);
            else if (parts.size() < 3 || parts[2].empty()) bad(4516);
            else if (parts.size() < 4 || parts[3].empty()) bad(4515);
            if (!good) continue;
            q.semaphore = parts[1];
            if (q.name.size() > 8) bad(4508);
            if (q.semaphore.size() > 8) bad(4509);
            if (!digits(parts[2], &q.report) || q.report > 15) bad(4511);
            if (!digits(parts[3], &q.priority) || q.priority > 9) bad(4510);
            if (parts.size() > 4 && !parts[4].empty()) {
                if (!digits(parts[4], &q.fields) || q.fields > 511) bad(4512);
            } else if (good) {
                q.fields = 511;
                log(BZV_LOG_WARNING, 4582, kLink, section, key, value);
            }
            if (!good) continue;
            if (q.report == 8) {
                q.report = 9;
                log(BZV_LOG_WARNING, 4583, kLink, section, key, value);
            }
            link.sendQueues.push_back(q);
            continue;
        }
        if (kw.item == BZV_ITEM_ZVRCVQNAME) {
            if (value.empty() || parts[0].empty()) {
                error(4506, key, value);
                continue;
            }
            int type = 0;
            char check = 'N';
            if (parts.size() == 1) {
                type = 1;
                log(BZV_LOG_WARNING, 4587, kLink, section, key, value);
            } else if (yesNo(parts[1], &check) && parts[1].size() == 1) {
                type = 1;
                log(BZV_LOG_WARNING, 4587, kLink, section, key, value);
            } else if (parts[1] == "1" || parts[1] == "2") {
                type = parts[1][0] - '0';
                if (parts.size() > 2 && !(yesNo(parts[2], &check) && parts[2].size() == 1)) {
                    error(4547, key, value);
                    continue;
                }
            } else {
                error(4506, key, value);
                continue;
            }
            if (parts[0].size() > 8) {
                error(4557, key, value);
                continue;
            }
            link.text[(type == 1 ? BZV_ITEM_DATAGRAM_QNAME : BZV_ITEM_REQUEST_QNAME) - 18] = parts[0];
            (type == 1 ? datagramCheck : requestCheck) = check;
            continue;
        }
        if (kw.item == BZV_ITEM_ZVWAITQNAME) {
            char check = 'N';
            if (parts.size() > 1 && !(yesNo(parts[1], &check) && parts[1].size() == 1)) {
                error(4547, key, value);
                continue;
            }
            if (parts[0].size() > 8) {
                error(4557, key, value);
                continue;
            }
            link.text[BZV_ITEM_ZVWAITQNAME - 18] = parts[0];
            waitCheck = check;
            continue;
        }
        if (value.empty()) {
            if (kw.code & BZV_KW_EMPTY_IS_ERROR) error(4556, key, value);
            else log(BZV_LOG_WARNING, 4552, kLink, section, key, value);
            continue;
        }
        if (static_cast<int>(value.size()) > kw.maxLength) {
            error(4557, key, value);
            continue;
        }
        if (kw.code & BZV_KW_YES_NO) {
            char yn = 0;
            if (!yesNo(value, &yn)) {
                error(4546, key, value);
                continue;
            }
            long& slot = link.number[kw.item - 26];
            if (seen[kw.item] && slot != yn) {
                error(4596, key, value);
                continue;
            }
            seen[kw.item] = true;
            slot = yn;
            continue;
        }
        std::string& slot = link.text[kw.item - 18];
        if (kw.item == BZV_ITEM_LKNAME) {
            if (link.lkNameSet && slot != value) {
                error(4596, key, value);
                continue;
            }
            if (!link.lkNameSet) log(BZV_LOG_WARNING, 4559, kLink, section, key, value);
            link.lkNameSet = true;
            slot = value;
            continue;
        }
        if (seen[kw.item] && slot != value) {
            error(4596, key, value);
            continue;
        }
        seen[kw.item] = true;
        slot = value;
    }

    // Defaults and checks of the link.
    std::string* t = link.text;
    if (!seen[BZV_ITEM_RMTUSER]) {
        t[BZV_ITEM_RMTUSER - 18] = common_[BZV_ITEM_ZVQNAME];
        log(BZV_LOG_WARNING, 4535, kLink, section, "RmtUser", common_[BZV_ITEM_ZVQNAME]);
    }
    if (t[BZV_ITEM_QVRCVQNAME - 18].empty()) error(4536, "QVRcvQName", "");
    if (t[BZV_ITEM_QVSENDQNAME - 18].empty()) error(4537, "QVSendQName", "");
    long& qv = link.number[BZV_ITEM_LINK_QVPIIRECOVERY - 26];
    if (qv != 'Y' && qv != 'N') {
        qv = commonNumber_[BZV_ITEM_QVPIIRECOVERY - 12];
        log(BZV_LOG_INFO, 4538, kLink, section, "QVPIIRecovery", "");
    }
    long& zv = link.number[BZV_ITEM_LINK_ZVPIIRECOVERY - 26];
    if (zv != 'Y' && zv != 'N') {
        zv = commonNumber_[BZV_ITEM_ZVPIIRECOVERY - 12];
        log(BZV_LOG_INFO, 4539, kLink, section, "ZVPIIRecovery", "");
    }
    if (t[BZV_ITEM_CONVEXITNAME - 18].empty()) {
        t[BZV_ITEM_CONVEXITNAME - 18] = "        ";
        log(BZV_LOG_WARNING, 4581, kLink, section, "ConvExitName", "");
    }
    std::string& datagram = t[BZV_ITEM_DATAGRAM_QNAME - 18];
    std::string& request = t[BZV_ITEM_REQUEST_QNAME - 18];
    if (datagram.empty() && request.empty()) {
        error(4540, "ZVRcvQName", "");
    } else if (datagram.empty()) {
        datagram = request;
        datagramCheck = requestCheck;
        log(BZV_LOG_WARNING, 4588, kLink, section, "ZVRcvQName", request);
    } else if (request.empty()) {
        request = datagram;
        requestCheck = datagramCheck;
        log(BZV_LOG_WARNING, 4589, kLink, section, "ZVRcvQName", datagram);
    }
    if (t[BZV_ITEM_ZVWAITQNAME - 18].empty()) error(4541, "ZVWaitQName", "");
    if (queues == 0) error(4542, "ZVSendQName", "");
    for (const SendQueue& q : link.sendQueues)
        if (q.name.empty() || q.semaphore.empty()) error(4543, "ZVSendQName", q.name);
    return ok;
}

bool BZVConfiguration_Control::checkLinks() {
    bool ok = true;
    const auto error = [&](int number, const std::string& section, const std::string& key, const std::string& value) {
        log(BZV_LOG_ERROR, number, kLink, section, key, value);
        ok = false;
    };
    const std::string common[] = {common_[BZV_ITEM_QVREFQNAME], common_[BZV_ITEM_QVTRIGQNAME], common_[BZV_ITEM_QVTACTQNAME]};
    for (size_t a = 0; a < links_.size(); ++a) {
        const Link& la = links_[a];
        for (int item : {BZV_ITEM_QVRCVQNAME, BZV_ITEM_QVSENDQNAME}) {
            const std::string& name = la.text[item - 18];
            if (name.empty()) continue;
            bool dup = false;
            for (const auto& c : common) dup = dup || name == c;
            for (size_t b = 0; b < links_.size() && !dup; ++b)
                for (int other : {BZV_ITEM_QVRCVQNAME, BZV_ITEM_QVSENDQNAME})
                    if ((b != a || other != item) && links_[b].text[other - 18] == name) dup = true;
            if (dup) error(4584, la.text[0], BzvItemName(item), name);
        }
        // Local queues: wait and receive queues of other links, send queues of all.
        const std::string& dg = la.text[BZV_ITEM_DATAGRAM_QNAME - 18];
        const std::string& rq = la.text[BZV_ITEM_REQUEST_QNAME - 18];
        if (!dg.empty() && dg == rq && la.text[BZV_ITEM_ZVWAITQNAME - 18] != dg)
            log(BZV_LOG_WARNING, 4590, kLink, la.text[0], "ZVRcvQName", dg);
        for (int item : {BZV_ITEM_ZVWAITQNAME, BZV_ITEM_DATAGRAM_QNAME, BZV_ITEM_REQUEST_QNAME}) {
            const std::string& name = la.text[item - 18];
            if (name.empty()) continue;
            bool dup = false;
            for (size_t b = 0; b < links_.size() && !dup; ++b) {
                if (b == a) {
                    if (item != BZV_ITEM_ZVWAITQNAME && la.text[BZV_ITEM_ZVWAITQNAME - 18] == name) dup = true;
                    continue;
                }
                for (int other : {BZV_ITEM_ZVWAITQNAME, BZV_ITEM_DATAGRAM_QNAME, BZV_ITEM_REQUEST_QNAME})
                    if (links_[b].text[other - 18] == name) dup = true;
            }
            if (dup) error(4585, la.text[0], "ZVWaitQName", name);
        }
        for (size_t q = 0; q < la.sendQueues.size(); ++q) {
            const std::string& name = la.sendQueues[q].name;
            bool dup = false;
            for (size_t b = 0; b < links_.size() && !dup; ++b) {
                for (int other : {BZV_ITEM_ZVWAITQNAME, BZV_ITEM_DATAGRAM_QNAME, BZV_ITEM_REQUEST_QNAME})
                    if (links_[b].text[other - 18] == name) dup = true;
                for (size_t r = 0; r < links_[b].sendQueues.size() && !dup; ++r)
                    if ((b != a || r != q) && links_[b].sendQueues[r].name == name) dup = true;
            }
            if (dup) error(4585, la.text[0], "ZVSendQName", name);
        }
    }
    return ok;
}

bool BZVConfiguration_Control::loadLibraries() {
    const bool client = common_[BZV_ITEM_QVCLIENT] == "Y";
    const std::string mode = client ? "client" : "server";
    logger_->log(BZV_LOG_INFO, kObject, "loadLibraries", __LINE__, 4201, {mode});
    if (LoadQVLibrary(client) == 2) {
        logger_->log(BZV_LOG_ERROR, kObject, "loadLibraries", __LINE__, 4202, {mode, std::to_string(ENOENT)});
        return false;
    }
    logger_->log(BZV_LOG_INFO, kObject, "loadLibraries", __LINE__, 4209);
    logger_->log(BZV_LOG_INFO, kObject, "loadLibraries", __LINE__, 4210);
    if (LoadApplAPI() == 2) {
        logger_->log(BZV_LOG_ERROR, kObject, "loadLibraries", __LINE__, 4211, {std::to_string(ENOENT)});
        return false;
    }
    logger_->log(BZV_LOG_INFO, kObject, "loadLibraries", __LINE__, 4213);
    return true;
}

void BZVConfiguration_Control::overrides(BzvOptionParser& options) {
    const auto replace = [&](int item, const std::string& value, const char* key) {
        std::string& slot = common_[item];
        if (!slot.empty() && slot != BZV_NO_PASSWORD && slot != value)
            log(BZV_LOG_WARNING, 4558, kCommon, BZV_COMMON_SECTION, key, item == BZV_ITEM_ZBLPWD ? "***" : value);
        slot = value;
    };
    if (options.given(BZV_OPT_U) && !options.value(BZV_OPT_U).empty())
        replace(BZV_ITEM_ZBLUSER, options.value(BZV_OPT_U).substr(0, 8), "ZBLUser");
    if (options.given(BZV_OPT_P)) {
        std::string password = options.value(BZV_OPT_P);
        if (processType_ == 2) {
            // The child reads its password from the pipe whose number -P carries.
            const int fd = static_cast<int>(std::strtol(password.c_str(), nullptr, 10));
            password = BzvReadInheritedPassword(fd);
        } else {
            log(BZV_LOG_WARNING, 4598, kCommon, BZV_COMMON_SECTION, "ZBLPwd", "***");
        }
        replace(BZV_ITEM_ZBLPWD, password, "ZBLPwd");
        wipeSecret(password.data(), password.size());
    }
    if (options.given(BZV_OPT_T)) {
        const std::string v = options.value(BZV_OPT_T);
        commonNumber_[BZV_ITEM_APITRACE - 12] = !v.empty() && std::toupper(static_cast<unsigned char>(v[0])) == 'Y' ? 'Y' : 'N';
    }
    long& level = commonNumber_[BZV_ITEM_LOGLEVEL - 12];
    if (options.given(BZV_OPT_D)) {
        long d = 0;
        const std::string v = options.value(BZV_OPT_D);
        if (digits(v, &d) && (d & ~8L) >= 1 && (d & ~8L) <= 4) {
            if (d != level) log(BZV_LOG_WARNING, 4558, kCommon, BZV_COMMON_SECTION, "LogLevel", v);
            level = d;
        } else {
            log(BZV_LOG_ERROR, 4518, kCommon, BZV_COMMON_SECTION, "LogLevel", v);
        }
    } else {
        options.setValue(BZV_OPT_D, std::to_string(level), false);
    }
    if (options.given(BZV_OPT_S)) {
        const long s = options.number(BZV_OPT_S);
        commonNumber_[BZV_ITEM_QVPIIRECOVERY - 12] = (s & 1) ? 'Y' : 'N';
        commonNumber_[BZV_ITEM_ZVPIIRECOVERY - 12] = (s & 2) ? 'Y' : 'N';
    }
}

void BZVConfiguration_Control::logon() {
    logger_->log(BZV_LOG_INFO, kObject, "logon", __LINE__, 4519);
    std::string& user = common_[BZV_ITEM_ZBLUSER];
    std::string& password = common_[BZV_ITEM_ZBLPWD];
    const bool noUser = user.empty(), noPassword = password == BZV_NO_PASSWORD;
    if (!noUser && !noPassword) return;
    if (noUser) logger_->log(BZV_LOG_INFO, kObject, "logon", __LINE__, 4520);
    if (noPassword) logger_->log(BZV_LOG_INFO, kObject, "logon", __LINE__, 4521);
    BzvSetLogonValues(user.c_str(), noPassword ? "" : password.c_str());
    if (BzvAskLogon() != 0) {
        logger_->log(BZV_LOG_WARNING, kObject, "logon", __LINE__, 4522);
        BzvClearLogonPassword();
        throw BZVQVIA_Exception(logger_.get(), processType_, kObject, "logon", __LINE__, 4580,
                                "ZIBOL Logon was canceled by user, QVIA terminates.");
    }
    logger_->log(BZV_LOG_INFO, kObject, "logon", __LINE__, 4523);
    user = BzvLogonUser();
    password = BzvLogonPassword();
    BzvClearLogonPassword();
}

void BZVConfiguration_Control::report() {
    logger_->log(BZV_LOG_ALWAYS | BZV_LOG_INFO, "QVIA", "Configuration Report", __LINE__, 4500);
    char line[400];
    const auto put = [&](const std::string& label, const std::string& value) {
        std::snprintf(line, sizeof line, "%-35.35s: %s", label.c_str(), value.c_str());
        logger_->raw({line});
    };
    put("Configuration file name", profile_);
    logger_->raw({std::string(19, ' ') + "[ Common Section data ]"});
    for (int item = 0; item <= 17; ++item) {
        const int row = BzvKeywordOfItem(item);
        const BzvKeyword& kw = BzvKeywords()[row];
        if (kw.code & BZV_KW_NOT_REPORTED) continue;
        if (item < 12) {
            std::string v = common_[item];
            if (item == BZV_ITEM_QVIAERRQNAME && v.empty()) v = "Not defined. Using Vexline dead-letter queue.";
            put(kw.name, v);
        } else {
            const long n = commonNumber_[item - 12];
            put(kw.name, (kw.code & BZV_KW_YES_NO) ? std::string(1, static_cast<char>(n)) : std::to_string(n));
        }
    }
    for (const Link& l : links_) {
        logger_->raw({""});
        logger_->raw({std::string(19, ' ') + "[ Link section " + l.text[0] + " ]"});
        for (int item = 18; item <= 25; ++item) {
            put(BzvItemName(item), l.text[item - 18]);
            const int check = item == BZV_ITEM_ZVWAITQNAME ? BZV_ITEM_WAIT_CHECK
                              : item == BZV_ITEM_DATAGRAM_QNAME ? BZV_ITEM_DATAGRAM_CHECK
                              : item == BZV_ITEM_REQUEST_QNAME ? BZV_ITEM_REQUEST_CHECK
                                                               : 0;
            if (check && l.number[check - 26] == 'Y') put("", "with ZIBOL SWIFT message check before put");
        }
        put(BzvItemName(26), std::string(1, static_cast<char>(l.number[0])));
        put(BzvItemName(27), std::string(1, static_cast<char>(l.number[1])));
        for (const SendQueue& q : l.sendQueues) {
            put(BzvItemName(33), q.name);
            put(BzvItemName(34), q.semaphore);
            put(BzvItemName(35), std::to_string(q.priority));
            put(BzvItemName(36), std::to_string(q.report));
            put(BzvItemName(37), std::to_string(q.fields));
        }
    }
    logger_->log(BZV_LOG_ALWAYS | BZV_LOG_INFO, "QVIA", "Configuration Report", __LINE__, 4504);
}

// Misuse of the item calls is logged and answered with "" or 0.
void BZVConfiguration_Control::misuse(int number, int row, int item) const {
    logger_->log(BZV_LOG_ERROR, kObject, "item", __LINE__, number,
                 {profile_, row == BZV_ROW_COMMON ? kCommon : kLink, std::to_string(row), BzvItemName(item),
                  std::to_string(item)});
}

std::string BZVConfiguration_Control::text(int row, int item) const {
    if (row == BZV_ROW_COMMON) {
        if (item >= 0 && item < 12) return common_[item];
        misuse(4561, row, item);
        return "";
    }
    if (row < 0 || row >= links()) {
        misuse(4572, row, item);
        return "";
    }
    if (item < 18 || item > 25) {
        misuse(4562, row, item);
        return "";
    }
    return links_[static_cast<size_t>(row)].text[item - 18];
}

long BZVConfiguration_Control::number(int row, int item) const {
    if (row == BZV_ROW_COMMON) {
        if (item >= 12 && item <= 17) return commonNumber_[item - 12];
        if (item == BZV_ITEM_LINK_COUNT) return links();
        if (item == BZV_ITEM_ALL_SENDQ) return allSendQueues_;
        misuse(4564, row, item);
        return 0;
    }
    if (row < 0 || row >= links()) {
        misuse(4572, row, item);
        return 0;
    }
    if (item < 26 || item > 32) {
        misuse(4567, row, item);
        return 0;
    }
    return links_[static_cast<size_t>(row)].number[item - 26];
}

std::string BZVConfiguration_Control::sendQueueText(int link, int queue, int item) const {
    if (link < 0 || link >= links()) {
        misuse(4572, link, item);
        return "";
    }
    const auto& qs = links_[static_cast<size_t>(link)].sendQueues;
    if (queue < 0 || queue >= static_cast<int>(qs.size())) {
        misuse(4573, link, item);
        return "";
    }
    if (item == BZV_ITEM_SENDQ_NAME) return qs[static_cast<size_t>(queue)].name;
    if (item == BZV_ITEM_SENDQ_SEMAPHORE) return qs[static_cast<size_t>(queue)].semaphore;
    misuse(4568, link, item);
    return "";
}

long BZVConfiguration_Control::sendQueueNumber(int link, int queue, int item) const {
    if (link < 0 || link >= links()) {
        misuse(4572, link, item);
        return 0;
    }
    const auto& qs = links_[static_cast<size_t>(link)].sendQueues;
    if (queue < 0 || queue >= static_cast<int>(qs.size())) {
        misuse(4573, link, item);
        return 0;
    }
    const SendQueue& q = qs[static_cast<size_t>(queue)];
    if (item == BZV_ITEM_SENDQ_PRIORITY) return q.priority;
    if (item == BZV_ITEM_SENDQ_REPORT) return q.report;
    if (item == BZV_ITEM_SENDQ_FIELDS) return q.fields;
    misuse(4570, link, item);
    return 0;
}

int BZVConfiguration_Control::set(int row, int item, const std::string& value, bool replaceIsError) {
    if (row == BZV_ROW_COMMON && item >= 0 && item < 12) {
        if (replaceIsError && !common_[item].empty()) return 4561;
        common_[item] = value;
        return 0;
    }
    if (row >= 0 && row < links() && item >= 18 && item <= 25) {
        std::string& slot = links_[static_cast<size_t>(row)].text[item - 18];
        if (replaceIsError && !slot.empty()) return 4562;
        slot = value;
        return 0;
    }
    logger_->log(BZV_LOG_ERROR, kObject, "set", __LINE__, row == BZV_ROW_COMMON ? 4548 : 4572,
                 {profile_, "", "", BzvItemName(item), ""});
    return row == BZV_ROW_COMMON ? 4548 : 4572;
}

bool BZVConfiguration_Control::isY(int row, int item) const { return number(row, item) == 'Y'; }

int BZVConfiguration_Control::findLink(const std::string& name) const {
    for (int i = 0; i < links(); ++i)
        if (sameNoCase(links_[static_cast<size_t>(i)].text[0], name)) return i;
    return BZV_NO_LINK;
}

int BZVConfiguration_Control::findSendQueue(int link, const std::string& name) const {
    if (link < 0 || link >= links()) return -1;
    const auto& qs = links_[static_cast<size_t>(link)].sendQueues;
    for (size_t i = 0; i < qs.size(); ++i)
        if (qs[i].name == name) return static_cast<int>(i);
    return -1;
}

int BZVConfiguration_Control::findQueue(const std::string& name) const {
    for (int item = 0; item <= 9; ++item)
        if (item != BZV_ITEM_ZBLPWD && common_[item] == name) return BZV_ROW_COMMON;
    for (int i = 0; i < links(); ++i) {
        const Link& l = links_[static_cast<size_t>(i)];
        for (int item = 18; item <= 25; ++item)
            if (l.text[item - 18] == name) return i;
        for (const auto& q : l.sendQueues)
            if (q.name == name) return i;
    }
    return BZV_NO_LINK;
}
