// The ZOV message texts (csmbuild.h). Every piece goes through a Writer that
// knows the end of its room, so no builder writes past the area it is given.
#include "usereqs/csmbuild.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "loglibry/zaru.h"
#include "usereqs/keycheck.h"
#include "usereqs/trace.h"

namespace {

constexpr char kCrLf[] = "\r\n";

// Appends within [at, end).
class Writer {
public:
    Writer(char* at, char* end) : at_(at), end_(end) {}
    Writer& put(const char* text, size_t n) {
        const size_t room = static_cast<size_t>(end_ - at_);
        const size_t k = n < room ? n : room;
        std::memcpy(at_, text, k);
        at_ += k;
        return *this;
    }
    Writer& put(const char* text) { return put(text, std::strlen(text)); }
    Writer& put(const std::string& text) { return put(text.data(), text.size()); }
    Writer& fill(char c, size_t n) {
        const size_t room = static_cast<size_t>(end_ - at_);
        const size_t k = n < room ? n : room;
        std::memset(at_, c, k);
        at_ += k;
        return *this;
    }
    // The source up to its first blank or zero byte within n, then one blank.
    Writer& field(const char* source, size_t n) { return put(source, strnlen_blank(source, n)).put(" ", 1); }
    char* at() const { return at_; }
    char* end() const { return end_; }

    static size_t strnlen_blank(const char* s, size_t n) {
        size_t i = 0;
        while (i < n && s[i] != '\0' && s[i] != ' ') ++i;
        return i;
    }

private:
    char* at_;
    char* end_;
};

// A destination of an address field: up to "*" or a zero byte, at most 8.
std::string destination(const char* d) {
    size_t n = 0;
    while (n < 8 && d[n] != '\0' && d[n] != '*') ++n;
    return std::string(d, n);
}

// tag, keyword, "RCV/" and "ORG/": the common start of every CSM body.
void csmHead(Writer& w, const char* tag, const char* keyword, const char* own, const char* correspondent) {
    w.put(tag);
    w.field(keyword, std::strlen(keyword));
    w.field(("RCV/" + destination(correspondent)).c_str(), 12);
    w.field(("ORG/" + destination(own)).c_str(), 12);
}

// Starts a body at target: room cleared with zero bytes.
Writer body(char* target, int room) {
    std::memset(target, 0, static_cast<size_t>(room));
    return Writer(target, target + room);
}

// The certificate of RSM and KSM: 288 characters, or 160 when the 161st is a blank.
size_t certificateLength(const char* certificate) { return certificate[160] == ' ' ? 160 : 288; }

void keyBlock(Writer& w, const char* label, const char* block) {
    w.put(label);
    if (block[128] != ' ')
        w.put(block, 256).put(" ", 1);
    else
        w.field(block, 256);
}

void idFields(Writer& w, const bk_id_s* keyIds, int16_t count) {
    if (count <= 0 || !keyIds) {
        w.put("IDD/ ");
        return;
    }
    for (int i = 0; i < count; ++i) w.put("IDD/").put(keyIds[i].key_id, 16).put(" ", 1);
}

// The MAC over the body just written, within the body's room.
char* macOver(char* start, Writer& w, const unsigned char* key) {
    // "MAC/xxxx xxxx)" CR LF "-}" takes 18 characters.
    if (w.end() - w.at() < 18) return w.at();
    char* after = gen_csm_mac(start, w.at(), key);
    return after ? after : w.at();
}

// The message area's free room from its current end.
Writer areaWriter(apdu01tx_s* area) {
    int used = area->length - 4;
    if (used < 0) used = 0;
    if (used > APDU_TEXT_SIZE) used = APDU_TEXT_SIZE;
    return Writer(area->text + used, area->text + APDU_TEXT_SIZE);
}

void setLength(apdu01tx_s* area, const char* end) {
    area->length = static_cast<int16_t>(end - area->text + 4);
}

// A CSM body built into the area: within the room the body clears and what
// the area still holds. The text is built in a scratch copy of that room and
// copied, so the clearing never runs past the area either.
template <typename Build>
void appendBody(apdu01tx_s* area, int room, Build build) {
    Writer w = areaWriter(area);
    char scratch[CSM_ROOM_LONG];
    char* end = build(scratch);
    const size_t n = static_cast<size_t>(end - scratch);
    w.put(scratch, n);
    setLength(area, w.at());
    (void)room;
}

void ltAddress(Writer& w, const dest_tab1_s* row) {
    char lt[12];
    std::memcpy(lt, row->emitting_lt, 12);
    if (lt[8] == '\0' || lt[8] == ' ') lt[8] = 'A';
    bool branch = false;
    for (int i = 9; i < 12; ++i)
        if (lt[i] != '\0' && lt[i] != ' ') branch = true;
    if (!branch) std::memcpy(lt + 9, "XXX", 3);
    w.put(lt, 12);
}

// Field 79 in lines of at most 50 characters, each ended by CR LF, so that
// the ESM after it starts a line of its own. A narrative is cut into at most
// three lines of 47; a narrative whose lines end in CR LF keeps its lines,
// each cut the same way, so no word is split across a line end it already
// has. The information text is taken line by line as the caller wrote it, a
// line longer than 50 cut, an empty one left out.
void narrativeOrInformation(Writer& w, const char* narrative, char* information) {
    if (narrative && narrative[0] != '\0') {
        w.put(":79: ");
        const std::string text(narrative);
        int lines = 0;
        for (size_t at = 0; at < text.size() && lines < 3;) {
            size_t end = text.find(kCrLf, at);
            if (end == std::string::npos) end = text.size();
            for (size_t from = at; from < end && lines < 3; from += 47, ++lines)
                w.put(text.data() + from, std::min<size_t>(47, end - from)).put(kCrLf);
            at = end == text.size() ? end : end + 2;
        }
        return;
    }
    if (information[0] == '\0') std::strcpy(information, "NO ADDITIONAL ERROR INFORMATION AVAILABLE\r\n");
    w.put(":79:");
    const std::string text(information, strnlen(information, 128));
    int lines = 0;
    for (size_t at = 0; at < text.size() && lines < 35;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        for (size_t from = 0; from < line.size() && lines < 35; from += 50, ++lines)
            w.put(line.substr(from, 50)).put(kCrLf);
    }
    if (lines == 0) w.put("NO ADDITIONAL ERROR INFORMATION AVAILABLE").put(kCrLf);
}

char* esm(const char* tag, const char* own, const char* correspondent, const bk_id_s* authenticating,
          char* errorCode, const char* counter, const char* counterReply, char* target) {
    Writer w = body(target, CSM_ROOM_LONG);
    csmHead(w, tag, "CSM(MCL/ESM ", own, correspondent);
    if (authenticating && authenticating->key_id[0] != '\0') w.put("IDA/").put(authenticating->key_id, 16).put(" ");
    if (counter && counter[0] != '\0') w.put("CTP/").put(counter, 14).put(" ");
    if (counterReply && counterReply[0] != '\0') w.put("CTR/").put(counterReply, 14).put(" ");
    if (errorCode[0] == '\0') std::strcpy(errorCode, "E");
    w.put("ERF/").put(errorCode).put(")").put(kCrLf).put("-}");
    return w.at();
}

int16_t errorMessage(const char* function, const char* tag, const char* own, const char* correspondent,
                     const bk_id_s* authenticating, char* errorCode, const char* counter, const char* counterReply,
                     apdu01tx_s* area, const char* narrative, char* information) {
    const std::string text = std::string(own, strnlen(own, 8)) + "/ " + std::string(correspondent, strnlen(correspondent, 8));
    userlog(144, "USEBTCH", function, "batch", text.c_str());
    Writer w = areaWriter(area);
    narrativeOrInformation(w, narrative, information);
    setLength(area, w.at());
    appendBody(area, CSM_ROOM_LONG, [&](char* scratch) {
        return esm(tag, own, correspondent, authenticating, errorCode, counter, counterReply, scratch);
    });
    return 0;
}

}  // namespace

char* field_cpy(const char* source, char* target) {
    const size_t n = Writer::strnlen_blank(source, static_cast<size_t>(-1) >> 1);
    std::memcpy(target, source, n);
    target[n] = ' ';
    return target + n + 1;
}

int16_t build_hdr(const dest_tab1_s* row, const char* receiver, const char* type, const char* reference,
                  const char* related, apdu01tx_s* area) {
    Writer w(area->text, area->text + APDU_TEXT_SIZE);
    w.put("{1:F01");
    ltAddress(w, row);
    w.put("0000").put("000000").put("}");
    w.put("{2:I").put(type, 3);
    const size_t n = Writer::strnlen_blank(receiver, 12);
    w.put(receiver, n).fill('X', 12 - n);
    w.put(&row->priority, 1);
    if (row->deliv_notif != '\0' && row->deliv_notif != ' ') w.put(&row->deliv_notif, 1).put(row->obsol_period, 3);
    w.put("}{4:").put(kCrLf);
    if (reference && reference[0] != '\0') {
        char ref[16];
        const size_t k = strnlen(reference, 16);
        for (size_t i = 0; i < k; ++i) ref[i] = reference[i] == '_' ? ' ' : reference[i];
        w.put(":20:").put(ref, k).put(kCrLf);
    }
    if (related && related[0] != '\0') w.put(":21:").put(related, strnlen(related, 16)).put(kCrLf);
    setLength(area, w.at());
    return 0;
}

int16_t build_hdr_gpa(const dest_tab1_s* row, const char* receiver, const char* type, apdu01tx_s* area) {
    Writer w(area->text, area->text + APDU_TEXT_SIZE);
    w.put("{1:A01");
    ltAddress(w, row);
    w.put("0000000000}{2:I").put(type, 3).put(receiver, 12).put("}{4:");
    setLength(area, w.at());
    return 0;
}

int16_t build_gpa(const char* text, apdu01tx_s* area) {
    Writer w = areaWriter(area);
    w.put(text).put("}}");
    setLength(area, w.at());
    return 0;
}

int16_t build_rfc(char* target, const char* own, const char* expiry, const char* receiver, const char*,
                  int16_t version) {
    std::memset(target, ' ', CSM_RFC_LENGTH);
    Writer w(target, target + CSM_RFC_LENGTH);
    w.put("CSM(MCL/RFC ");
    w.put("RCV/").put(receiver, 8).put(" ");
    w.field(("ORG/" + destination(own)).c_str(), 12);
    w.put("EXP/").put(expiry, 4).put(" ");
    w.put("PKA/").fill(' ', version ? 257 : 129);
    if (version) {
        char v[8];
        std::snprintf(v, sizeof v, "%3.3d", version % 1000);
        w.put("VER/").put(v, 3).put(" ");
    }
    w.put("CTC/").fill('0', 14).put(" ");
    w.put("SCR/").fill(' ', 7);
    w.put("SCN/").fill(' ', 17);
    w.put("MAC/").fill(' ', 9);
    w.put(")");
    return 0;
}

char* build_rsi(const char* own, const char* correspondent, char* target) {
    Writer w = body(target, CSM_ROOM_RSI);
    csmHead(w, ":91A:", "CSM(MCL/RSI ", own, correspondent);
    w.put("SVR/CVO)").put(kCrLf).put("-}");
    return w.at();
}

char* build_rsm(const char* own, const char* correspondent, const char* certificate, char* target) {
    Writer w = body(target, CSM_ROOM_RSM);
    csmHead(w, ":91B:", "CSM(MCL/RSM ", own, correspondent);
    w.put("CV/").put(certificate, certificateLength(certificate)).put(")").put(kCrLf).put("-}");
    return w.at();
}

char* build_rsm2(const char* own, const char* correspondent, char* target) {
    Writer w = body(target, CSM_ROOM_RSM);
    csmHead(w, ":91D:", "CSM(MCL/RSM ", own, correspondent);
    return w.at();
}

char* build_ksm(const char* own, const char* correspondent, const bk_id_s* keyId, const char* certificate,
                const char* block1, const char* block2, const char* counter, const char*, char* target) {
    Writer w = body(target, CSM_ROOM_LONG);
    csmHead(w, ":91C:", "CSM(MCL/KSM ", own, correspondent);
    w.put("CV/").put(certificate, certificateLength(certificate)).put(" ");
    keyBlock(w, "BE/", block1);
    keyBlock(w, "BES/", block2);
    const bool bi = keyId->key_id[1] == '0' || keyId->key_id[1] == '1';
    w.put("ND/.").put(bi ? "1" : "3").put(".").put(keyId->key_id, 16).put(" ");
    w.put("EDK/").put(keyId->eff_date, 6).put("000100").put(" ");
    w.put("CTP/").put(counter, 14).put(" ");
    return w.at();
}

char* build_dsm(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count,
                bk_id_s authenticatingKeyId, const unsigned char* macKey, char* target) {
    Writer w = body(target, CSM_ROOM_LONG);
    csmHead(w, ":91G:", "CSM(MCL/DSM ", own, correspondent);
    idFields(w, keyIds, count);
    w.put("IDA/").put(authenticatingKeyId.key_id, 16).put(" ");
    return macOver(target, w, macKey);
}

char* build_rsm_dsm(const char* own, const char* correspondent, const bk_id_s* keyIds, int16_t count, bk_id_s,
                    const unsigned char* macKey, char* target) {
    Writer w = body(target, CSM_ROOM_RSM);
    csmHead(w, ":91H:", "CSM(MCL/RSM ", own, correspondent);
    idFields(w, keyIds, count);
    return macOver(target, w, macKey);
}

char* gen_csm_mac(char* start, char* end, const unsigned char* key) {
    char* paren = static_cast<char*>(std::memchr(start, '(', static_cast<size_t>(end - start)));
    if (!paren) return nullptr;
    // The MAC is taken of a copy: the conversion to EBCDIC and back is not
    // exact for every character of a text.
    std::string text(paren + 1, end);
    char mac[9] = {};
    fjkmaca(reinterpret_cast<const char*>(key), 16, text.data(), static_cast<int>(text.size()), mac);
    fjkntrac("USEB", "INF", '1', 1, 0, "gen_csmmac", mac, 8, "p1+1 ", paren + 1,
             static_cast<uint16_t>(end - paren - 1 > 0xFFFF ? 0xFFFF : end - paren - 1));
    char* at = end;
    std::memcpy(at, "MAC/", 4);
    std::memcpy(at + 4, mac, 4);
    at[8] = ' ';
    std::memcpy(at + 9, mac + 4, 4);
    std::memcpy(at + 13, ")\r\n-}", 5);
    return at + 18;
}

int16_t build_960(const char* own, const char* correspondent, apdu01tx_s* area) {
    appendBody(area, CSM_ROOM_RSI, [&](char* s) { return build_rsi(own, correspondent, s); });
    return 0;
}

int16_t build_961(const char* own, const char* correspondent, const char* certificate, apdu01tx_s* area) {
    appendBody(area, CSM_ROOM_RSM, [&](char* s) { return build_rsm(own, correspondent, certificate, s); });
    return 0;
}

int16_t build_962(const char* own, const char* correspondent, const bk_id_s* keyId, const char* certificate,
                  const resp53_s* reply53, const char* counter, const char* spare, apdu01tx_s* area) {
    const char* reply = reinterpret_cast<const char*>(reply53);
    appendBody(area, CSM_ROOM_LONG, [&](char* s) {
        return build_ksm(own, correspondent, keyId, certificate, reply + 32, reply + 288, counter, spare, s);
    });
    return 0;
}

int16_t build_963(const char* own, const char* correspondent, apdu01tx_s* area) {
    appendBody(area, CSM_ROOM_RSM, [&](char* s) { return build_rsm2(own, correspondent, s); });
    return 0;
}

int16_t build_964(const char* own, const char* correspondent, const bk_id_s* authenticatingKeyId, char* errorCode,
                  apdu01tx_s* area, const char* narrative, char* information) {
    return errorMessage("BKE MT 964", ":91E:", own, correspondent, authenticatingKeyId, errorCode, nullptr, nullptr,
                        area, narrative, information);
}

int16_t build_965(const char* own, const char* correspondent, const bk_id_s* authenticatingKeyId, char* errorCode,
                  const char* counter, const char* counterReply, apdu01tx_s* area, const char* narrative,
                  char* information) {
    return errorMessage("BKE MT 965", ":91F:", own, correspondent, authenticatingKeyId, errorCode, counter,
                        counterReply, area, narrative, information);
}
