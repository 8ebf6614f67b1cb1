// The network's answers to the engine's requests. Each answer is one text
// whose fields sit at fixed positions: the message process reads them there,
// not by their tags. The layouts, 0-based positions:
//   "22"/"42"  "{1:L22" LT(6-17) "}{4:{501:" block(27-58) MAC(59-66)
//              whitelist(67-68) kernel(69-70) card set(71-76), blanks to 90, "}"
//              "22": "{150:" session(97-100) "}{177:" YYMMDDHHMM(107-116)
//                    "}{110:" window(123-125) "}}"
//              "42": "{405:" reason(97-99) "}}"
//   "23"/"43"  "{1:A23" LT(6-17) SESS(18-21) ISN(22-27) "}{4:{101:" appl(37)
//              "}{501:" block(44-75) MAC(76-83) whitelist(84-85) kernel(86-87)
//              card set(88-93), blanks to 107, "}"
//              "23": "{150:" session(114-117) "}{177:" stamp(124-133)
//                    "}{110:" window(140-142) "}{204:" selct(149-150)
//                    "}{208:" selct(157) "}{333:" stamp LT SESS ISN(190-195)
//                    OSN(196-201) "}}"
//              "43": "{405:" reason(114-116) "}}"
//   "25"/"26"  "{1:F25" LT SESS ISN "}{4:{151:" end stamp DDHHMM(37-42)
//              opened(43-52) closed(53-62) YYMMDDHHMM, session(63-66), LT(67-75),
//              ISN from(76-81) to(82-87), OSN from(88-93) to(94-99) "}}"
//   "13"       "{1:A13" LT SESS "}{4:{101:" appl(31) "}}"
//   "12"       "{1:A12" LT SESS "}{4:{101:" appl(31) "}{441:" reason(38-40) "}}"
//   "14"/"15"  "{1:L14" LT "}{4:{441:" reason(27-29) "}}"
// The block of a login or select answer: DD HHMMSS of the answer, the
// request's sequence number, the network's sequence number (39-42, 56-59),
// the request's recovery counter, blanks; its MAC is that of field 501.
#include "swiftpdu.h"

#include <cstring>
#include <ctime>

#include <vector>

#include "usereqs/checksum.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkmac.h"

namespace swiftsim {
namespace {

// The value of field tag ("{501:") up to its closing brace, at most max
// characters; empty when the field is absent.
std::string field(const std::string& text, const char* tag, size_t max) {
    const size_t at = text.find(tag);
    if (at == std::string::npos) return {};
    const size_t from = at + std::strlen(tag);
    const size_t end = text.find('}', from);
    const size_t len = (end == std::string::npos ? text.size() : end) - from;
    return text.substr(from, len < max ? len : max);
}

bool digitsAt(const std::string& text, size_t at, size_t n) {
    if (text.size() < at + n) return false;
    for (size_t i = at; i < at + n; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// s cut or filled to n characters: numbers with leading zeros, texts with
// trailing blanks, so that every field keeps its width.
std::string fit(std::string s, size_t n, bool number) {
    if (s.size() > n) s.resize(n);
    if (number) return std::string(n - s.size(), '0') + s;
    s.resize(n, ' ');
    return s;
}

std::string now(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, format, &tm);
    return out;
}

struct Values {
    const std::map<std::string, std::string>& given;
    std::string get(const std::string& name, const std::string& otherwise, size_t width, bool number = true) const {
        const auto at = given.find(name);
        return fit(at == given.end() ? otherwise : at->second, width, number);
    }
};

// The 32-character block with its MAC, and the card numbers, blank-filled to
// the 64 characters of field 501.
std::string authField(const Request& r, const Values& v, const std::string& key) {
    const std::string auth = fit(r.auth, 16, false);
    const std::string ownSeq = digitsAt(auth, 8, 4) ? auth.substr(8, 4) : "0000";
    const std::string counter = digitsAt(auth, 12, 4) ? auth.substr(12, 4) : "0000";
    std::string block = now("%d") + v.get("time", now("%H%M%S"), 6) + ownSeq + v.get("nlsn", ownSeq, 4) + counter;
    block.resize(32, ' ');
    std::string mac = answerMac(block, 0, key);
    if (v.given.count("mac") && v.given.at("mac") == "bad") mac[0] = mac[0] == '0' ? '1' : '0';
    std::string f = block + mac + v.get("whl", "01", 2) + v.get("kernel", "01", 2) + v.get("icc", "000001", 6);
    f.resize(64, ' ');
    // The answer to a recovery shows the request's recovery counter again
    // behind the numbers, where the message process compares it.
    if (v.given.count("f330")) f.replace(50, 4, v.get("counter", counter, 4));
    return "{501:" + f + "}";
}

std::string stamp(const Values& v) { return v.get("date", now("%y%m%d"), 6) + now("%H%M"); }

}  // namespace

bool parseRequest(const std::string& text, Request& r) {
    r = Request();
    if (text.size() < 18 || text.compare(0, 3, "{1:") != 0) return false;
    r.appl = text[3];
    r.service = text.substr(4, 2);
    r.lt = text.substr(6, 12);
    if (digitsAt(text, 18, 4)) {
        r.session = text.substr(18, 4);
        if (digitsAt(text, 22, 6)) r.isn = text.substr(22, 6);
    }
    const std::string f101 = field(text, "{101:", 1);
    if (!f101.empty()) r.finAppl = f101[0];
    r.window = field(text, "{110:", 3);
    r.selct = field(text, "{204:", 2) + field(text, "{208:", 1);
    r.auth = field(text, "{501:", 64);
    r.reason = field(text, "{441:", 3);
    r.endStamp = field(text, "{173:", 6);
    return true;
}

bool readDat(const unsigned char* userData, size_t size, std::string& text, Request& r) {
    text.assign(size, '\0');
    memetoa(text.data(), userData, size);
    return parseRequest(text, r);
}

std::string answerMac(const std::string& text, size_t at, const std::string& key) {
    char block[33] = {};
    std::memcpy(block, text.data() + at, 32);
    char mac[9] = {};
    if (key.size() == 8) {
        std::string k = key;
        fjkmaca4(k.data(), 8, block, 32, mac);
    } else {
        fjkmaca3(key.data(), static_cast<int>(key.size()), block, 32, mac);
    }
    return std::string(mac, 8);
}

// Computed here on its own rather than with the message process's code, so
// that a fault there cannot pass its own check.
namespace {

// The end of block 4 (behind its closing brace), or npos.
size_t block4End(const std::string& text, size_t b4) {
    size_t end = std::string::npos;
    if (text.compare(b4 + 3, 3, "\r\n:") == 0) {
        end = text.find("\r\n-}", b4);
        if (end != std::string::npos) end += 4;
    } else {
        int depth = 0;
        for (size_t i = b4; i < text.size() && end == std::string::npos; ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}' && --depth == 0) end = i + 1;
        }
    }
    return end;
}

}  // namespace

std::string finChecksum(const std::string& text, bool input) {
    const size_t b4 = text.find("{4:");
    if (b4 == std::string::npos || text.size() < 48) return {};
    const size_t end = block4End(text, b4);
    if (end == std::string::npos) return {};
    std::string in = text.substr(input ? 36 : 6, 12);
    in[8] = 'X';
    in += text.substr(b4, end - b4);
    std::vector<char> d(8 + in.size(), 0);
    const int16_t block = static_cast<int16_t>(in.size() + 4);
    std::memcpy(d.data() + 4, &block, 2);
    mematoe(d.data() + 8, in.data(), in.size());
    char out[12];
    fjkcsum(d.data(), out);
    memetoa(out, out, 12);
    return std::string(out, 12);
}

std::string finMac(const std::string& text, const std::string& key) {
    const size_t b4 = text.find("{4:");
    if (key.size() != 16 || b4 == std::string::npos) return {};
    const size_t end = block4End(text, b4);
    if (end == std::string::npos) return {};
    const std::string body = text.substr(b4 + 3, end - 1 - (b4 + 3));
    std::string work(std::max<size_t>(body.size(), 32), '\0');
    mematoe(work.data(), body.data(), body.size());
    char value[8];
    fjkmac(key.data(), 16, work.data(), static_cast<int>(body.size()), value);
    memetoa(value, value, 8);
    return std::string(value, 8);
}

std::string composeAck(const Request& r, const std::map<std::string, std::string>& given) {
    const Values v{given};
    const auto nak = given.find("nak");
    return "{1:F21" + v.get("lt", r.lt, 12, false) + v.get("session", r.session, 4) + v.get("isn", r.isn, 6) +
           "}{4:{177:" + stamp(v) + "}{451:" + (nak == given.end() ? "0}}" : "1}{405:" + fit(nak->second, 3, false) + "}}");
}

std::string composeOutput(const std::string& lt, const std::string& session, const std::string& osn,
                          const std::map<std::string, std::string>& given) {
    const Values v{given};
    std::string t = "{1:F01" + fit(lt, 12, false) + fit(session, 4, true) + fit(osn, 6, true) + "}{2:O199" +
                    now("%H%M") + v.get("date", now("%y%m%d"), 6) + "BANKUS33AXXX" + "0000" + "000000" + now("%y%m%d%H%M") +
                    "N}{4:\r\n:20:" + (given.count("ref") ? given.at("ref") : "REF" + fit(osn, 6, true)) + "\r\n:79:" +
                    (given.count("text") ? given.at("text") : "TEST") + "\r\n-}";
    const auto chk = given.find("chk");
    if (chk != given.end() && chk->second == "none") return t;
    std::string sum = finChecksum(t, false);
    if (chk != given.end() && chk->second == "bad") sum[0] = sum[0] == '0' ? '1' : '0';
    return t + "{5:{CHK:" + sum + "}}";
}

std::string composeAnswer(const std::string& service, const Request& r, const std::map<std::string, std::string>& given,
                          const std::string& key) {
    const Values v{given};
    const std::string lt = v.get("lt", r.lt, 12, false);
    // A login or select answer opens a session of its own: the first is 1, a
    // select's follows that of its LT.
    const std::string next = r.session.empty() ? "1" : std::to_string(std::stoi(r.session) % 9999 + 1);
    const std::string sess = v.get("session", service == "22" || service == "23" ? next : r.session, 4);
    const std::string isn = v.get("isn", r.isn, 6);
    const std::string appl = v.get("appl", std::string(1, r.finAppl == ' ' ? 'F' : r.finAppl), 1, false);
    const std::string window = v.get("window", r.window.empty() ? "001" : r.window, 3);
    const std::string f330 = given.count("f330") ? "{330:" + given.at("f330") + "}" : "";
    if (service == "22")
        return "{1:L22" + lt + "}{4:" + authField(r, v, key) + "{150:" + sess + "}{177:" + stamp(v) + "}{110:" + window +
               "}" + f330 + "}";
    if (service == "42")
        return "{1:L42" + lt + "}{4:" + authField(r, v, key) + "{405:" + v.get("reason", "L33", 3, false) + "}}";
    const std::string selectHead = "{1:A" + service + lt + fit(r.session, 4, true) + isn + "}{4:{101:" + appl + "}";
    if (service == "23") {
        const std::string selct = v.get("selct", r.selct, 3, false);
        return selectHead + authField(r, v, key) + "{150:" + sess + "}{177:" + stamp(v) + "}{110:" + window +
               "}{204:" + selct.substr(0, 2) + "}{208:" + selct.substr(2) + "}" +
               (f330.empty() ? "{333:" + stamp(v) + lt + sess + v.get("isn333", "000000", 6) +
                                   v.get("osn333", "000000", 6) + "}"
                             : f330) +
               "}";
    }
    if (service == "43") return selectHead + authField(r, v, key) + "{405:" + v.get("reason", "S33", 3, false) + "}}";
    if (service == "25" || service == "26")
        return "{1:" + std::string(service == "25" ? "F" : "A") + service + lt + sess + isn + "}{4:{151:" +
               (r.endStamp.size() == 6 ? r.endStamp : now("%d%H%M")) + v.get("opened", stamp(v), 10) + v.get("closed", stamp(v), 10) + sess + lt.substr(0, 9) +
               v.get("isnfrom", "000001", 6) + v.get("isnto", r.isn, 6) + v.get("osnfrom", "000001", 6) +
               v.get("osnto", "000000", 6) + "}}";
    if (service == "13") return "{1:A13" + lt + sess + "}{4:{101:" + appl + "}}";
    if (service == "12")
        return "{1:A12" + lt + sess + "}{4:{101:" + appl + "}{441:" + v.get("reason", "U01", 3, false) + "}}";
    if (service == "14" || service == "15")
        return "{1:L" + service + lt + "}{4:{441:" + v.get("reason", r.reason.empty() ? "U01" : r.reason, 3, false) + "}}";
    return {};
}

std::string confirmationOf(const std::string& pdu) {
    std::string con(113, '\0');
    con[0] = 5;
    // A SUS names nothing, nor does a PDU cut short before its names.
    if (pdu.size() < 49 || pdu[0] == 2) return con;
    con.replace(9, 20, pdu, 29, 20);
    con.replace(29, 20, pdu, 29, 20);
    if (pdu[0] == 1 && pdu.size() >= 113) con.replace(49, 64, pdu, 49, 64);
    return con;
}

}  // namespace swiftsim
