// The command line, requester name, password sources, day arithmetic and
// message line of the queue purge utility (see puoptions.h).
#include "puoptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cpconvr/qrxgetopt.h"
#include "pujulian.h"

namespace {

// -q is mandatory, and -p names a file that holds the password (never the
// password itself on the command line).
constexpr char kUsage[] = "Usage: qpurgeut -{m|d} -q Queue [-v] [-u Userid] [-p Passwordfile] [-t]\n";
constexpr size_t kNameLength = 8;
constexpr size_t kDaysLength = 15;
// Shorter than kPromptKeys on purpose: the prompt reads up to 15 keys, so an entry of 9 to 15 is
// recognised as too long instead of being cut to a password that fits.
constexpr size_t kPasswordLength = 8;
// Keys read at the prompt at most.
constexpr size_t kPromptKeys = 15;

// Looks at no more than length bytes, so the text needs no terminator within them. The cast to
// unsigned char is required because toupper is undefined for negative char values.
std::string upper(const char* text, size_t length) {
    std::string s(text, strnlen(text, length));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string cut(const char* text, size_t length) { return std::string(text, strnlen(text, length)); }

// The bytes of text from offset, at most width of them (fewer where it ends).
std::string slice(const QMGTBUF& buf, size_t offset, size_t width) {
    // The length field is capped at the size of the text area, so a wrong length cannot lead the
    // copy outside it. The offset test that follows keeps length - offset from wrapping round,
    // both being unsigned.
    const size_t length = std::min<size_t>(buf.length, QMGT_MAX_TEXT);
    if (offset >= length) return "";
    std::string s(buf.text + offset, std::min(width, length - offset));
    return std::string(s.c_str());  // up to an embedded zero, as the line shows it
}

}  // namespace

// The loop stops at the first wrong option, but the conflict test still runs on what was read. So
// a call with nothing but an unknown -x prints that -x is not allowed, then that -q is mandatory,
// then the usage once.
int pu_parse_options(int argc, char** argv, PuOptions* o, FILE* out) {
    bool wrong = false;
    optind = 0;
    // Silences getopt's own messages, since the texts of this function go to out. The colon that
    // opens the option string makes a missing argument come back as ':' and not as '?'.
    opterr = 0;
    int c;
    while (!wrong && (c = QRXGetopt(argc, argv, ":q:d:u:p:a:tvm")) != -1) {
        switch (c) {
        case 'q': o->queue = upper(optarg, kNameLength); break;
        case 'a':
            o->apiQueue = upper(optarg, kNameLength);
            o->move = true;
            break;
        case 'd':
            o->days = cut(optarg, kDaysLength);
            o->remove = true;
            break;
        case 'u': o->user = cut(optarg, kNameLength); break;
        case 'p': o->passwordFile = optarg; break;
        case 't': o->test = true; break;
        case 'v': o->verbose = true; break;
        case 'm': o->list = true; break;
        case ':':
            std::fprintf(out, "Error in parameter -%c\n", optopt);
            if (optopt == 'a') std::fprintf(out, "Missing API Queue name \n");
            if (optopt == 'd') std::fprintf(out, "Missing timeframe\n");
            if (optopt == 'q') std::fprintf(out, "Missing queue name\n");
            wrong = true;
            break;
        default:
            std::fprintf(out, "The parameter -%c is not allowed\n", optopt);
            wrong = true;
            break;
        }
    }
    // One conflict is reported at most, the first that matches. -m excludes -d, -t and -a, while
    // -a together with -d is allowed and gives the age for a move.
    const char* conflict = nullptr;
    if (o->queue.empty())
        conflict = "qpurgeut: -q Option is mandatory\n";
    else if (o->list && o->remove)
        conflict = "qpurgeut: -m -d are mutual exclusive\n";
    else if (o->list && o->test)
        conflict = "qpurgeut: -m -t mutual exclusive\n";
    else if (o->list && o->move)
        conflict = "qpurgeut: -m -a mutual exclusive\n";
    if (conflict) {
        std::fprintf(out, "%s%s", conflict, kUsage);
        return PU_EXIT_USAGE;
    }
    // A wrong option never lets the tool go on with the options read before it.
    if (wrong) {
        std::fprintf(out, "%s", kUsage);
        return PU_EXIT_USAGE;
    }
    return PU_EXIT_OK;
}

// Without -d the result is 0, which puts the cut-off on today: a move without -d then takes each
// message created up to today.
int32_t pu_days(const PuOptions& o) {
    if (!o.remove) return 0;
    return static_cast<int32_t>(std::strtol(o.days.c_str(), nullptr, 10));
}

std::string pu_requester_name(long pid) {
    char name[16];
    if (pid >= 0 && pid <= 999999) {
        std::snprintf(name, sizeof name, "%s%06ld", "PU", pid);
        return name;
    }
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The remainder keeps the number to five base-36 digits, filled in from the last to the first.
    // Process 1000000 becomes PUZ0LFLS, and 999999 is the last one with the decimal form,
    // PU999999.
    unsigned long v = static_cast<unsigned long>(pid) % (36UL * 36 * 36 * 36 * 36);
    char digits[6] = "00000";
    for (int i = 4; i >= 0; --i, v /= 36) digits[i] = kDigits[v % 36];
    return std::string("PUZ") + digits;
}

int pu_read_password_file(const std::string& path, std::string* password, std::string* why) {
    password->clear();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use fstat on this descriptor, so they judge the very file that is then read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "is not a regular file";
        return -1;
    }
    // Any permission bit for group or others refuses the file: modes 0600 and 0400 pass, 0640 does
    // not.
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        *why = "may be read by others than its owner";
        return -1;
    }
    char text[256];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n < 0) {
        *why = "cannot be read";
        return -1;
    }
    // At most 255 bytes were read, so there is room for the terminator. An empty file or an empty
    // first line gives an empty password with result 0, and the caller has to deal with that.
    text[n] = '\0';
    size_t end = std::strcspn(text, "\r\n");
    password->assign(text, end);
    explicit_bzero(text, sizeof text);
    return 0;
}

PuPromptResult pu_prompt_password(int in, FILE* out, std::string* password) {
    password->clear();
    std::fprintf(out, "Please enter your password:");
    std::fflush(out);
    termios saved {};
    const bool terminal = isatty(in) && tcgetattr(in, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // Without ICANON each key arrives at once and can be answered with its asterisk; without
        // ECHO the key itself is not shown. Input that is no terminal skips this and is read as it
        // comes.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        tcsetattr(in, TCSAFLUSH, &quiet);
    }
    char keys[kPromptKeys + 1] = {};
    size_t count = 0;
    while (count < kPromptKeys) {
        char key = 0;
        ssize_t n = ::read(in, &key, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input and a read error finish the entry just as Enter does, and the keys read so
        // far are judged. An interrupted read has already been repeated above.
        if (n <= 0 || key == '\n' || key == '\r') break;
        keys[count++] = key;
        std::fputc('*', out);
        std::fflush(out);
    }
    if (terminal) tcsetattr(in, TCSAFLUSH, &saved);
    std::fputc('\n', out);
    std::fflush(out);
    PuPromptResult result = PU_PROMPT_OK;
    if (count == 0)
        result = PU_PROMPT_EMPTY;
    else if (count > kPasswordLength)
        result = PU_PROMPT_TOO_LONG;
    else
        password->assign(keys, count);
    explicit_bzero(keys, sizeof keys);
    return result;
}

// Reads exactly eight characters, so a time after the date does no harm, but a shorter text must
// not be passed. A character that is no digit counts as 0. The text 20240101 gives day 2460311.
int32_t pu_day_of_yyyymmdd(const char* t) {
    auto number = [](const char* p, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = v * 10 + (std::isdigit(static_cast<unsigned char>(p[i])) ? p[i] - '0' : 0);
        return v;
    };
    date_t_s d{static_cast<int16_t>(number(t, 4)), static_cast<int16_t>(number(t + 4, 2)),
               static_cast<int16_t>(number(t + 6, 2))};
    return julian(&d);
}

// Today 20240131 is day 2460341; with 30 days the cut-off is 2460311, so a message of 1 January
// 2024 is due and one of 2 January is not.
int32_t pu_cutoff(const char* today, int32_t days) { return pu_day_of_yyyymmdd(today) - days; }

bool pu_due(const char* createtime, int32_t cutoff) {
    char ymd[9] = {};
    // "YYYY-MM-DD": the year, month and day of the first 10 characters.
    if (strnlen(createtime, 10) < 10) return false;
    // The offsets 5 and 8 step over the hyphens: 2026-12-17 becomes 20261217. A create time
    // shorter than ten characters was turned away above, so such a message is never due.
    std::memcpy(ymd, createtime, 4);
    std::memcpy(ymd + 4, createtime + 5, 2);
    std::memcpy(ymd + 6, createtime + 8, 2);
    return pu_day_of_yyyymmdd(ymd) <= cutoff;
}

std::string pu_message_line(const QMGTBUF& buf, const char* state) {
    char line[256];
    const std::string mrn = cut(buf.mrn, sizeof buf.mrn - 1);
    const std::string created = cut(buf.createtime, sizeof buf.createtime - 1);
    // The first 19 characters of the create time end at the seconds. Type, sender and receiver are
    // cut from the message text at offsets 33, 6 and 36; where the text is too short the column is
    // filled with blanks.
    std::snprintf(line, sizeof line, "%s  %-19.19s  %-3.3s  %-12.12s  %-12.12s %c  %s\n", mrn.c_str(), created.c_str(),
                  slice(buf, 33, 3).c_str(), slice(buf, 6, 12).c_str(), slice(buf, 36, 12).c_str(),
                  buf.prt != 0 ? 'Y' : 'N', state);
    return line;
}

void pu_print_usage(FILE* out) { std::fputs(kUsage, out); }
