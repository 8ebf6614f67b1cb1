// The bind of a package: the bind file read as a statement list, the options
// checked, the package recorded in the instance's package list (one line per
// package, replaced by a rebind; written to a new file and renamed under a
// lock, so that a reader or a crash never sees half a list).
#include "rdx/bind.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "rdx/instance.h"

namespace {

constexpr const char* kListName = "packages.lst";
// The lock has a file of its own because record() renames a new list over the old one: a lock on
// the list itself would stay with the replaced file, and the next writer would lock a different
// one.
constexpr const char* kLockName = "packages.lock";
// A bind file larger than this is not a package of ours.
constexpr std::uintmax_t kMaxBindFile = 16u << 20;

// Fills the caller's area, or a throwaway one when ca is null, and hands the code back, so that an
// exit is one return statement. bind() ends its successful path through it too, with RDX_SQL_OK.
int32_t fail(sqlca* ca, int32_t code, const std::string& detail) {
    sqlca local;
    sqlca* area = ca != nullptr ? ca : &local;
    rdxSetSqlca(area, code, detail);
    return code;
}

// Two upper-case digits a byte, so that a tab or newline in a value cannot split the list's line:
// "A\n" becomes "410A".
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses hex(): "410A" gives the bytes 0x41 and 0x0A. An odd length fails before out is touched;
// a bad digit fails midway and leaves the bytes decoded so far in out. Lower-case digits are
// refused, as 'a' works out to 42.
bool unhex(std::string_view text, std::string* out) {
    if (text.size() % 2 != 0) return false;
    out->clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto value = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10; };
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

// The package name of a bind file: its base name without the extension.
bool packageName(const std::string& file, std::string* name) {
    // Only the last extension goes: "/src/orders.bnd" gives "orders" and then ORDERS, while
    // "a.b.bnd" leaves "a.b", which the loop refuses for its dot. The name is written unencoded
    // into the list, so this check also keeps tabs and newlines out of it.
    std::string base = std::filesystem::path(file).stem().string();
    if (base.empty() || base.size() > 8) return false;
    for (char& c : base) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    *name = base;
    return true;
}

// Counts the statements of the text: 0 with their count, or the line of the
// first fault and what it is.
bool statementList(const std::string& text, int* count, int* line, std::string* fault) {
    static const char* const kFirstWords[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "DECLARE", "WITH", "VALUES"};
    *count = 0;
    int at = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++at;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // The skip stops at the newline and leaves it for the first branch, which counts it.
        if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        // A statement: its first word, then everything to its ";".
        const int start = at;
        std::string word;
        while (i < n && std::isalpha(static_cast<unsigned char>(text[i])))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
        bool known = false;
        for (const char* w : kFirstWords) known = known || word == w;
        if (!known) {
            *line = start;
            *fault = word.empty() ? "no statement begins here" : "no statement begins with " + word;
            return false;
        }
        // The quote character that is open, or 0. A ; inside quotes does not end the statement,
        // and the other kind of quote is plain text there. A doubled quote needs no case of its
        // own: 'it''s' closes and reopens at once.
        char quote = 0;
        bool ended = false;
        // The step also runs after the ; was found, so i is already past it when the outer loop
        // looks for the next statement.
        for (; i < n && !ended; ++i) {
            const char d = text[i];
            if (d == '\0') {
                *line = at;
                *fault = "a zero byte";
                return false;
            }
            if (d == '\n') ++at;
            if (quote != 0) {
                if (d == quote) quote = 0;
            } else if (d == '\'' || d == '"') {
                quote = d;
            } else if (d == ';') {
                ended = true;
            }
        }
        if (!ended) {
            *line = start;
            *fault = quote != 0 ? "a quote without its end" : "a statement without its ;";
            return false;
        }
        ++*count;
    }
    // Reached with a count of 0 by an empty file or one of blanks and comments alone.
    if (*count == 0) {
        *line = at;
        *fault = "no statement";
        return false;
    }
    return true;
}

// One line of the package list.
std::string listLine(const rdx::Package& p) {
    // Seven fields in the order parseLine() reads them; a change here needs the same change there.
    // Text and bindFile are the free-form fields, hence the hex.
    std::ostringstream line;
    line << p.name << '\t' << p.statements << '\t' << p.format << '\t' << p.isolation << '\t' << (p.hasText ? 1 : 0)
         << '\t' << hex(p.text) << '\t' << hex(p.bindFile) << '\n';
    return line.str();
}

// An empty text field still reads well because its tab follows it, but an empty last field makes
// the line fail; bind() refuses an empty file name, so it writes no such line. On false, p may be
// partly filled.
bool parseLine(const std::string& line, rdx::Package* p) {
    std::istringstream in(line);
    std::string statements, format, isolation, hasText, text, file;
    if (!std::getline(in, p->name, '\t') || !std::getline(in, statements, '\t') || !std::getline(in, format, '\t') ||
        !std::getline(in, isolation, '\t') || !std::getline(in, hasText, '\t') || !std::getline(in, text, '\t') ||
        !std::getline(in, file))
        return false;
    // std::stoi throws for text that is no number and for one out of range; either makes the line
    // unreadable instead of ending the caller.
    try {
        p->statements = std::stoi(statements);
        p->format = std::stoi(format);
        p->isolation = std::stoi(isolation);
    } catch (...) {
        return false;
    }
    p->hasText = hasText == "1";
    return unhex(text, &p->text) && unhex(file, &p->bindFile);
}

// A list that does not exist yet reads as empty, which is how the first bind of an instance
// starts.
std::vector<std::string> readList(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    return lines;
}

// Replaces or adds the package's line: false when the list cannot be written.
bool record(const std::string& dir, const rdx::Package& package) {
    const std::string lockPath = dir + "/" + kLockName, listPath = dir + "/" + kListName;
    // The lock is taken before the list is read and held until after the rename. Two binds that
    // both read the old list would otherwise each write it back without the other's package.
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
    if (lock < 0) return false;
    while (::flock(lock, LOCK_EX) != 0)
        if (errno != EINTR) {
            ::close(lock);
            return false;
        }
    std::string out;
    bool replaced = false;
    for (const std::string& l : readList(listPath)) {
        // The tab is part of the comparison, so that ORD does not match the line of ORDERS. The
        // new line takes the place of the first match, and further lines of the same name are
        // dropped.
        if (l.compare(0, package.name.size() + 1, package.name + "\t") == 0) {
            if (!replaced) out += listLine(package);
            replaced = true;
        } else {
            out += l + "\n";
        }
    }
    if (!replaced) out += listLine(package);
    // A fixed name is enough, since the lock admits one writer at a time; O_TRUNC clears what an
    // interrupted bind left there.
    const std::string tmp = listPath + ".new";
    bool ok = false;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd >= 0) {
        // The data is forced to disk before the rename, so that the list's name is not moved to a
        // file whose contents a crash could lose. A short write counts as a failure.
        ok = ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) && ::fsync(fd) == 0;
        // The close stands first in the condition so that it runs even when the write failed.
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(tmp.c_str(), listPath.c_str()) == 0;
        if (!ok) ::unlink(tmp.c_str());
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return ok;
}

// Checks everything before record(), so a bind that fails a check leaves the list as it was. The
// package may then be partly filled.
int32_t bind(const char* bindFile, const RdxBindOptions* options, sqlca* ca, rdx::Package* package) {
    if (bindFile == nullptr || bindFile[0] == '\0') return fail(ca, RDX_SQL_CANNOT_OPEN, "no bind file");
    const std::string file = bindFile;
    std::string dir;
    if (int32_t rc = rdx::instanceDirectory(&dir); rc != 0) return fail(ca, rc, "");
    if (!std::filesystem::is_directory(dir)) return fail(ca, RDX_SQL_CANNOT_OPEN, "no databases");

    std::error_code ec;
    // With ec a missing file is an error value, not an exception; it is tested below together with
    // the opened stream.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !std::filesystem::is_regular_file(file) || !in) return fail(ca, RDX_SQL_CANNOT_OPEN, file);
    // Tested before the text is read into memory; a file of exactly 16777216 bytes still passes.
    if (size > kMaxBindFile) return fail(ca, RDX_SQL_SYNTAX_ERROR, "larger than a bind file");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    package->bindFile = file;
    if (!packageName(file, &package->name)) return fail(ca, RDX_SQL_SYNTAX_ERROR, "no package name in the file name");
    int line = 0;
    std::string fault;
    if (!statementList(text, &package->statements, &line, &fault))
        return fail(ca, RDX_SQL_SYNTAX_ERROR, "line " + std::to_string(line) + ": " + fault);

    if (options != nullptr) {
        // Both bounds are checked before the loop indexes the array. When an option type comes
        // twice, the later value wins.
        if (options->used > options->allocated || options->used > RDX_BIND_MAX_OPTIONS)
            return fail(ca, RDX_SQL_ERROR, "bind option list");
        for (uint32_t i = 0; i < options->used; ++i) {
            const RdxBindOption& o = options->option[i];
            switch (o.type) {
                case RDX_BIND_FORMAT: package->format = static_cast<int32_t>(o.value); break;
                case RDX_BIND_ISOLATION:
                    if (o.value != RDX_ISO_REPEATABLE_READ && o.value != RDX_ISO_CURSOR_STABILITY &&
                        o.value != RDX_ISO_UNCOMMITTED_READ && o.value != RDX_ISO_NO_COMMIT)
                        return fail(ca, RDX_SQL_ERROR, "isolation " + std::to_string(o.value));
                    package->isolation = static_cast<int32_t>(o.value);
                    break;
                case RDX_BIND_TEXT: {
                    // For this option the integer value carries a pointer. The length is held
                    // against the array's size, and the text is copied by length, so it needs no
                    // terminator.
                    const auto* t = reinterpret_cast<const RdxBindText*>(o.value);
                    if (t == nullptr || t->length > sizeof t->data) return fail(ca, RDX_SQL_ERROR, "bind option text");
                    package->hasText = true;
                    package->text.assign(t->data, t->length);
                    break;
                }
                default: return fail(ca, RDX_SQL_ERROR, "bind option " + std::to_string(o.type));
            }
        }
    }
    if (!record(dir, *package)) return fail(ca, RDX_SQL_SYSTEM_ERROR, "package list");
    return fail(ca, RDX_SQL_OK, "");
}

}  // namespace

int32_t rdxBind(const char* bindFile, const char* messageFile, const RdxBindOptions* options, sqlca* ca) {
    sqlca local;
    sqlca* area = ca != nullptr ? ca : &local;
    rdx::Package package;
    const int32_t rc = bind(bindFile, options, area, &package);
    // A bind without error leaves no state.
    if (rc == 0) std::memset(area->sqlstate, 0, sizeof area->sqlstate);
    rdx::reportSqlca(*area);
    if (messageFile != nullptr && messageFile[0] != '\0') {
        // Any earlier message file is emptied, on success and on failure alike. Trouble writing it
        // does not change rc.
        std::ofstream out(messageFile, std::ios::trunc);
        if (rc == 0) {
            out << "Package " << package.name << " bound from " << package.bindFile << ": " << package.statements
                << " statements.\n";
        } else {
            char text[1024];
            if (rdxFormatMessage(text, sizeof text, area, 0) > 0) out << text;
        }
    }
    return rc;
}

namespace rdx {

// Takes no lock: the rename in record() swaps whole files, so this reads either the old list or
// the new one. The name must be in upper case, as packageName() stored it. Lines that do not parse
// are passed over, and package is written only on a match.
int32_t queryPackage(std::string_view name, Package* package) {
    std::string dir;
    if (int32_t rc = instanceDirectory(&dir); rc != 0) return rc;
    for (const std::string& l : readList(dir + "/" + kListName)) {
        Package p;
        if (parseLine(l, &p) && p.name == name) {
            *package = p;
            return RDX_SQL_OK;
        }
    }
    return RDX_SQL_NOT_FOUND;
}

}  // namespace rdx
