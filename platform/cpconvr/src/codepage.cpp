// Code pages on iconv. Linux locales have no ANSI or OEM code pages: the ANSI page
// of a locale is the page of its character set, its OEM page follows the language
// as on a Windows workstation of that language. The conversion decodes the whole
// buffer to UCS-4 and encodes it into the target page, replacing what does not
// map instead of failing, as the Windows conversion functions do.
#include "cpconvr/codepage.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "osfacet/osbase.h"

// decode and encode hand arrays of uint32_t to iconv as raw bytes. In the other byte order 'A'
// (0x41) would be read as 0x41000000, and each range test on a character would miss.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UCS-4 is read in host order as UTF-32LE");

namespace {

// The byte order is spelled out because plain UTF-32 output may begin with a byte order mark,
// which would be counted as a character of the text.
const char* const kUcs4 = "UTF-32LE";

// An empty text is no number, so a bare "CP" without digits is not taken for a page in ansiPage.
// The cast keeps bytes above 0x7F from reaching isdigit as negative values.
bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The iconv name of a decimal code-page text, or "" when it is no number.
std::string iconvName(const char* page) {
    // The null test has to come first, since allDigits builds a std::string from the pointer. At
    // most 9 digits keep strtoul from overflowing and the name within buf.
    if (!page || !allDigits(page) || strlen(page) > 9) return "";
    unsigned long n = strtoul(page, nullptr, 10);
    if (n == 65001) return "UTF-8";
    if (n == 20127) return "ASCII";
    if (n == 20866) return "KOI8-R";
    if (n == 28605) return "ISO-8859-15";
    // The part number is the distance from 28590: 28592 gives "ISO-8859-2".
    if (n >= 28591 && n <= 28599) return "ISO-8859-" + std::to_string(n - 28590);
    char buf[24];
    // Three digits at least, because iconv knows the low pages with their leading zero: "037" and
    // "37" both become 37 and then "CP037", while 1252 stays "CP1252".
    snprintf(buf, sizeof buf, "CP%03lu", n);
    return buf;
}

// A page is supported when iconv converts both ways between it and UCS-4.
bool isSupported(const char* page) {
    // iconvName builds a name for nearly any number, so it is iconv_open that turns down a page
    // such as 9999.
    std::string name = iconvName(page);
    if (name.empty()) return false;
    iconv_t a = iconv_open(kUcs4, name.c_str());
    if (a == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(a);
    iconv_t b = iconv_open(name.c_str(), kUcs4);
    if (b == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(b);
    return true;
}

// The system's default locale as Debian keeps it.
std::string systemLocale() {
    // The first file with a LANG line decides. A file that cannot be opened yields no lines, so
    // the loop goes on to the next one.
    for (const char* file : {"/etc/default/locale", "/etc/locale.conf"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("LANG=", 0) != 0) continue;
            std::string v = line.substr(5);
            // The size test keeps a single quote character from counting as both the opening and
            // the closing one.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "C";
}

std::string userLocale() {
    // This is the order of precedence that setlocale uses for the character type; an empty
    // variable counts as unset.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "C";
}

// "de_DE.UTF-8@euro" -> language "de", territory "DE", charset "UTF-8".
struct LocaleName {
    std::string language, territory, charset;
};

LocaleName splitLocale(const std::string& name) {
    LocaleName l;
    // The modifier goes first, so that it ends up in neither the charset nor the territory.
    // Without an '@', find gives npos and substr keeps the whole name.
    std::string rest = name.substr(0, name.find('@'));
    size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        l.charset = rest.substr(dot + 1);
        rest.resize(dot);
    }
    size_t us = rest.find('_');
    l.language = rest.substr(0, us);
    if (us != std::string::npos) l.territory = rest.substr(us + 1);
    return l;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The page of the locale's character set; 1252 for a locale without one.
std::string ansiPage(const LocaleName& l) {
    std::string cs = upper(l.charset);
    // Dropping '-' and '_' makes the spellings of one set equal: "UTF-8" and "utf8" both become
    // "UTF8". The names compared below are therefore written without them; "ANSIX3.41968" is
    // "ANSI_X3.4-1968".
    cs.erase(std::remove(cs.begin(), cs.end(), '-'), cs.end());
    cs.erase(std::remove(cs.begin(), cs.end(), '_'), cs.end());
    if (cs.empty() || cs == "ASCII" || cs == "USASCII" || cs == "ANSIX3.41968") return "1252";
    if (cs == "UTF8") return "65001";
    if (cs == "ISO885915") return "28605";
    // Exactly one digit may follow, so "ISO88592" gives 28592, and a two-digit part such as 13
    // does not pass as part 1.
    if (cs.rfind("ISO8859", 0) == 0 && cs.size() == 8 && cs[7] >= '1' && cs[7] <= '9')
        return std::to_string(28590 + (cs[7] - '0'));
    if (cs == "KOI8R") return "20866";
    // "windows-1251" arrives here as "WINDOWS1251" and gives "1251". The rest must be digits only.
    for (const char* p : {"CP", "WINDOWS", "IBM"})
        if (cs.rfind(p, 0) == 0 && allDigits(cs.substr(strlen(p)))) return cs.substr(strlen(p));
    // The empty text makes cache refuse this kind, which sends the caller on to the OEM page, as
    // for "EUC-TW".
    return "";
}

// The DOS page a Windows workstation of this language uses.
std::string oemPage(const LocaleName& l) {
    const std::string& lang = l.language;
    if (lang.empty() || lang == "C" || lang == "POSIX") return "437";
    // "en" and "en_US" give 437, "en_GB" gives 850.
    if (lang == "en") return (l.territory.empty() || l.territory == "US") ? "437" : "850";
    static const struct { const char* lang; const char* page; } table[] = {
        {"ru", "866"}, {"uk", "866"}, {"be", "866"}, {"pl", "852"}, {"cs", "852"}, {"sk", "852"},
        {"hu", "852"}, {"hr", "852"}, {"sl", "852"}, {"ro", "852"}, {"tr", "857"}, {"el", "737"},
        {"he", "862"}, {"ja", "932"}, {"ko", "949"},
    };
    for (const auto& e : table)
        if (lang == e.lang) return e.page;
    if (lang == "zh") return (l.territory == "TW" || l.territory == "HK") ? "950" : "936";
    return "850";
}

// An empty first character means that no page has been found yet. Callers receive a pointer to
// these arrays, so they must not free it.
char asciiCache[16];
char ebcdicCache[16];

// The slot is written only after all checks pass. A refused page leaves it empty, and the caller
// can try another page on the same slot. The limit of 15 characters leaves room for the
// terminator.
bool cache(char* slot, const std::string& page) {
    if (page.empty() || page.size() >= 16 || !isSupported(page.c_str())) return false;
    memcpy(slot, page.c_str(), page.size() + 1);
    return true;
}

// An environment value read as the workstation did, into 100 characters.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v, strnlen(v, 99)) : std::string();
}

// The Windows pages 1250 to 1258, whose unassigned bytes Windows decodes to the
// C1 control of the same value and back.
bool hasC1Holes(const char* page) {
    // qrxCnvt_DataBuffer calls this after iconvName has accepted the page, so the text is known to
    // be a number.
    unsigned long n = strtoul(page, nullptr, 10);
    return n >= 1250 && n <= 1258;
}

// Decodes bytes of the page into UCS-4; undecodable bytes become U+FFFD, or their
// C1 control where c1Holes says so. 0 or errno.
int decode(iconv_t cd, bool c1Holes, const char* data, size_t length, std::vector<uint32_t>& text) {
    // One character per input byte is the usual upper bound. The extra element keeps the vector
    // from being empty, so that doubling it makes room.
    text.assign(length + 1, 0);
    char* in = const_cast<char*>(data);
    size_t inLeft = length;
    size_t used = 0;
    while (inLeft > 0) {
        // The output pointer is worked out anew in each round because resize may move the storage;
        // only the index used lasts from round to round.
        char* outp = reinterpret_cast<char*>(text.data() + used);
        size_t outLeft = (text.size() - used) * 4;
        size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
        // iconv advances outp even when it stops with an error, so what it converted before the
        // stop is counted before the error is looked at.
        used = static_cast<size_t>(reinterpret_cast<uint32_t*>(outp) - text.data());
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            text.resize(text.size() * 2);
        } else if (errno == EILSEQ || errno == EINVAL) {
            // in now points at the start of the sequence that failed. Just one byte of it is given
            // up, and decoding resumes at the next. For "A\xC3" in UTF-8, 'A' is decoded, 0xC3
            // becomes U+FFFD and the loop ends.
            unsigned char b = static_cast<unsigned char>(*in);
            if (used == text.size()) text.resize(text.size() * 2);
            text[used++] = (c1Holes && b >= 0x80 && b <= 0x9F) ? b : 0xFFFD;
            ++in;
            --inLeft;
            // Puts the descriptor back into its initial state, so that nothing of the broken
            // sequence affects the bytes after it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            return errno;
        }
    }
    text.resize(used);
    return 0;
}

// Encodes UCS-4 into the page; characters without a mapping become the page's
// '?', C1 controls the byte of the same value where c1Holes says so. 0 or errno.
int encode(iconv_t cd, bool c1Holes, const std::string& targetName, const std::vector<uint32_t>& text,
           std::string& bytes, size_t sizeHint) {
    std::string fallback = "?";
    {
        // The target page's '?' is found with a descriptor of its own, which leaves the state of
        // cd alone. For page 037 the result is the byte 0x6F.
        iconv_t q = iconv_open(targetName.c_str(), kUcs4);
        if (q != reinterpret_cast<iconv_t>(-1)) {
            uint32_t mark = '?';
            char* in = reinterpret_cast<char*>(&mark);
            size_t inLeft = 4;
            char buf[8];
            char* outp = buf;
            size_t outLeft = sizeof buf;
            if (iconv(q, &in, &inLeft, &outp, &outLeft) != static_cast<size_t>(-1))
                fallback.assign(buf, static_cast<size_t>(outp - buf));
            iconv_close(q);
        }
    }
    bytes.assign(sizeHint + 1, '\0');
    char* in = reinterpret_cast<char*>(const_cast<uint32_t*>(text.data()));
    size_t inLeft = text.size() * 4;
    size_t used = 0;
    while (true) {
        char* outp = bytes.data() + used;
        size_t outLeft = bytes.size() - used;
        size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
        used = static_cast<size_t>(outp - bytes.data());
        if (rc == static_cast<size_t>(-1) && errno == E2BIG) {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        if (rc == static_cast<size_t>(-1) && (errno == EILSEQ || errno == EINVAL)) {
            uint32_t ch;
            // iconv stopped in front of the character it could not map, so the next four bytes are
            // that character.
            memcpy(&ch, in, 4);
            std::string sub = (c1Holes && ch >= 0x80 && ch <= 0x9F) ? std::string(1, static_cast<char>(ch)) : fallback;
            // Doubling and adding the length of the substitute gives enough room in one step.
            if (bytes.size() - used < sub.size()) bytes.resize(bytes.size() * 2 + sub.size());
            memcpy(bytes.data() + used, sub.data(), sub.size());
            used += sub.size();
            in += 4;
            inLeft -= 4;
            continue;
        }
        if (rc == static_cast<size_t>(-1)) return errno;
        if (inLeft == 0) {
            // Flush a stateful encoding's shift state.
            char* o = bytes.data() + used;
            size_t ol = bytes.size() - used;
            // When the shift sequence does not fit, the next round calls iconv with no input left
            // and comes back here with the larger buffer.
            if (iconv(cd, nullptr, nullptr, &o, &ol) == static_cast<size_t>(-1) && errno == E2BIG) {
                bytes.resize(bytes.size() * 2);
                continue;
            }
            used = static_cast<size_t>(o - bytes.data());
            break;
        }
    }
    bytes.resize(used);
    return 0;
}

}  // namespace

char* qrxCnvt_GetASCIICodePage(void) {
    // Once a page is cached, the environment and the locale files are not read again.
    if (asciiCache[0]) return asciiCache;
    bool user = strcasecmp(envValue("QRX_CONV_LOCALE").c_str(), "USER") == 0;
    bool ansiFirst = strcasecmp(envValue("QRX_CONV_CP_TYPE").c_str(), "ANSI") == 0;
    LocaleName l = splitLocale(user ? userLocale() : systemLocale());
    // For "de_DE.UTF-8" the OEM order is 850, then 65001; with "ANSI" it is the reverse.
    std::string first = ansiFirst ? ansiPage(l) : oemPage(l);
    std::string second = ansiFirst ? oemPage(l) : ansiPage(l);
    if (cache(asciiCache, first) || cache(asciiCache, second)) return asciiCache;
    QRX_OS_TRACE(QRX_TRC_ERROR, "no supported ASCII code page (tried %s, %s)", first.c_str(), second.c_str());
    return nullptr;
}

char* qrxCnvt_GetEBCDICCodePage(void) {
    if (ebcdicCache[0]) return ebcdicCache;
    std::string wanted = envValue("QRX_CONV_EBCDIC");
    // "5x0" and "-500" fail the digit test and "9999" fails in cache; all three end up with "037".
    if (allDigits(wanted) && cache(ebcdicCache, wanted)) return ebcdicCache;
    if (cache(ebcdicCache, "037")) return ebcdicCache;
    QRX_OS_TRACE(QRX_TRC_ERROR, "no supported EBCDIC code page");
    return nullptr;
}

int qrxCnvt_DataBuffer(const char* asciiPage, const char* ebcdicPage, const char* data,
                       unsigned long length, char** out, unsigned long* outLength, char direction) {
    // Length 0 is answered before the pages are looked at, so it succeeds even with null pages.
    if (length == 0) return QRX_CNVT_OK;
    if (!asciiPage || !ebcdicPage) return QRX_CNVT_NO_CODEPAGE;
    const char* from = direction == 0 ? asciiPage : ebcdicPage;
    const char* to = direction == 0 ? ebcdicPage : asciiPage;

    // *outLength holds an error number after this, so callers must test the return code before
    // they use it as a length.
    auto fail = [&](int err) {
        QRX_OS_TRACE(QRX_TRC_ERROR, "conversion %s -> %s failed, errno=%d", from, to, err);
        *out = nullptr;
        *outLength = static_cast<unsigned long>(err);
        return QRX_CNVT_FAILED;
    };
    std::string fromName = iconvName(from), toName = iconvName(to);
    if (fromName.empty() || toName.empty()) return fail(EINVAL);
    iconv_t dec = iconv_open(kUcs4, fromName.c_str());
    if (dec == reinterpret_cast<iconv_t>(-1)) return fail(errno);
    iconv_t enc = iconv_open(toName.c_str(), kUcs4);
    if (enc == reinterpret_cast<iconv_t>(-1)) {
        // errno is saved first, because iconv_close may change it.
        int err = errno;
        iconv_close(dec);
        return fail(err);
    }
    int err = 0;
    std::string bytes;
    // The exception is caught here so that both descriptors are closed and nothing is thrown
    // through the C interface.
    try {
        std::vector<uint32_t> text;
        err = decode(dec, hasC1Holes(from), data, length, text);
        if (err == 0) err = encode(enc, hasC1Holes(to), toName, text, bytes, length);
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    iconv_close(dec);
    iconv_close(enc);
    if (err == ENOMEM) return QRX_CNVT_NO_MEMORY;
    if (err != 0) return fail(err);

    // The buffer comes from malloc because the caller releases it with free. The terminator is not
    // part of *outLength, and the data may hold zeros itself, so the length is what counts.
    char* buf = static_cast<char*>(malloc(bytes.size() + 1));
    if (!buf) return QRX_CNVT_NO_MEMORY;
    memcpy(buf, bytes.data(), bytes.size());
    buf[bytes.size()] = '\0';
    *out = buf;
    *outLength = static_cast<unsigned long>(bytes.size());
    return QRX_CNVT_OK;
}
