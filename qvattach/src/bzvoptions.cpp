// The attachment's option parser. Values are stored as they are given: a "%"
// stays a "%", and no value is ever used as a format.
#include "qvattach/bzvoptions.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qvattach/bzvmsgcat.h"

std::vector<BzvOptionEntry> BzvOptionTable() {
    const uint32_t hidden = BZV_OPT_HIDDEN;
    return {
        {"U", "", 16, "", 0, 0},
        {"P", "", 16, "", BZV_OPT_SECRET, 0},
        {"F", "", 256, "", 0, 0},
        {"D", "", 4, "", 0, 0},
        {"S", "", 4, "", 0, 0},
        {"I", "", 4, "", 0, 0},
        {"T", "", 4, "", 0, 0},
        {"Type", "", 4, "1", BZV_OPT_DEFAULT | hidden, 0},
        {"TermHandle", "", 16, "", hidden, 0},
        {"VRequest", "", 16, "", hidden, 0},
        {"PID", "", 16, "", hidden, 0},
        {"VResponse", "", 16, "", hidden, 0},
        {"start", "", 4, "", hidden, 0},
        {"B", "", 64, "", hidden, 0},
        {"stop", "", 4, "", hidden, 0},
        {"trace", "", 4, "", hidden, 0},
        {"test", "", 4, "", hidden, 0},
    };
}

BzvOptionParser::BzvOptionParser(std::vector<BzvOptionEntry>* table, bool inPlace, char separator, char closing)
    : table_(table), inPlace_(inPlace), separator_(separator), closing_(closing) {
    if (!inPlace) copy_ = *table;
    values_.resize(entries().size());
}

void BzvOptionParser::printMessage(int number, const std::vector<std::string>& inserts) {
    messages_.push_back(number);
    globalMsgCatalog.MsgPrintf(number, inserts);
}

bool BzvOptionParser::given(int index) const {
    return index >= 0 && index < count() && (entries()[static_cast<size_t>(index)].state & BZV_OPT_GIVEN);
}

bool BzvOptionParser::defaulted(int index) const {
    return index >= 0 && index < count() && (entries()[static_cast<size_t>(index)].state & BZV_OPT_DEFAULTED);
}

std::string BzvOptionParser::value(int index) const { return value(index, 0); }

std::string BzvOptionParser::value(int index, int n) const {
    if (index < 0 || index >= count() || n < 0) return "";
    const auto& list = values_[static_cast<size_t>(index)].list;
    return static_cast<size_t>(n) < list.size() ? list[static_cast<size_t>(n)] : "";
}

int BzvOptionParser::valueCount(int index) const {
    return index >= 0 && index < count() ? static_cast<int>(values_[static_cast<size_t>(index)].list.size()) : 0;
}

long BzvOptionParser::number(int index) const { return std::strtol(value(index).c_str(), nullptr, 10); }

namespace {

bool sameLetter(char a, char b, bool exact) {
    return exact ? a == b : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool readsAsNumber(const std::string& text) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0' && end != text.c_str();
}

}  // namespace

// The option whose name begins text (the longest when several do); -1 for none.
// In option files a name must also end at the end of its word.
int BzvOptionParser::match(const char* text, size_t* nameLength, bool wholeWord) const {
    int best = -1;
    size_t bestLength = 0;
    for (int i = 0; i < count(); ++i) {
        const BzvOptionEntry& e = entries()[static_cast<size_t>(i)];
        const bool exact = (e.flags & BZV_OPT_EXACT_CASE) != 0;
        size_t k = 0;
        while (k < e.name.size() && text[k] && sameLetter(text[k], e.name[k], exact)) ++k;
        if (k != e.name.size() || k == 0) continue;
        const char after = text[k];
        if (wholeWord && after && !std::isspace(static_cast<unsigned char>(after)) && after != '=' &&
            (separator_ == 0 || after != separator_))
            continue;
        if (k > bestLength) best = i, bestLength = k;
    }
    *nameLength = bestLength;
    return best;
}

bool BzvOptionParser::setValue(int index, const std::string& text, bool trimTrailingBlanks) {
    if (index < 0 || index >= count()) return false;
    BzvOptionEntry& e = entries()[static_cast<size_t>(index)];
    auto& list = values_[static_cast<size_t>(index)].list;
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) == 0xFF) {
        list.clear();  // the clearing value
        e.state &= ~static_cast<uint32_t>(BZV_OPT_GIVEN);
        return true;
    }
    std::string v = text;
    if (e.flags & BZV_OPT_LOWER_STORED)
        for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.flags & BZV_OPT_UPPER_STORED)
        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (trimTrailingBlanks)
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    if (e.flags & BZV_OPT_REPLACE) {
        list.assign(1, v);
    } else if (!v.empty()) {
        list.push_back(v);
    }
    e.state |= BZV_OPT_GIVEN;
    return true;
}

void BzvOptionParser::storePending(int index, const std::string& text) {
    BzvOptionEntry& e = entries()[static_cast<size_t>(index)];
    if (!(e.flags & BZV_OPT_MULTI) && !values_[static_cast<size_t>(index)].list.empty()) {
        printMessage(5010, {e.name});
        throw static_cast<int>(BZV_PARSE_BAD_VALUE);
    }
    std::string v = e.fixedValue.empty() ? text : e.fixedValue;
    if (e.flags & BZV_OPT_UPPER_INPUT)
        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!v.empty()) setValue(index, v, false);
}

int BzvOptionParser::parse(int argc, char** argv) {
    int result = 0;
    int pending = -1;
    bool anyGiven = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a] ? argv[a] : "";
        const char* p = arg.c_str();
        bool dashed = false;
        // A path ("/x/p.ATN") is a value: its "/" introduces no option name.
        const bool path = arg[0] == '/' && arg.find('/', 1) != std::string::npos;
        while (!path && (*p == '-' || *p == '/')) ++p, dashed = true;
        if (*p == '?') {
            result |= BZV_PARSE_HELP;
            continue;
        }
        size_t length = 0;
        const int index = *p && !path ? match(p, &length, false) : -1;
        try {
            if (index < 0) {
                if ((!dashed || readsAsNumber(arg)) && pending >= 0) {
                    storePending(pending, arg);
                } else {
                    printMessage(5008, {arg});
                    result |= BZV_PARSE_UNKNOWN;
                }
                continue;
            }
            if (dashed || pending < 0) {
                BzvOptionEntry& e = entries()[static_cast<size_t>(index)];
                e.state |= BZV_OPT_GIVEN;
                anyGiven = true;
                pending = index;
                const std::string rest = p + length;
                if (!rest.empty()) {
                    std::string v = e.fixedValue.empty() ? rest : e.fixedValue;
                    if (e.flags & BZV_OPT_UPPER_INPUT)
                        for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    setValue(index, v, false);
                } else if (!e.fixedValue.empty()) {
                    setValue(index, e.fixedValue, false);
                }
                continue;
            }
            storePending(pending, arg);
        } catch (int bit) {
            result |= bit;
        }
    }
    // Option files: the first readable one of each file option.
    for (int i = 0; i < count(); ++i) {
        if (!(entries()[static_cast<size_t>(i)].flags & BZV_OPT_FILES) || !given(i)) continue;
        bool read = false;
        for (int n = 0; n < valueCount(i) && !read; ++n) read = readOptionFile(value(i, n), i);
        if (!read) return BZV_PARSE_NO_FILE | (result & BZV_PARSE_HELP);
    }
    for (int i = 0; i < count(); ++i) {
        BzvOptionEntry& e = entries()[static_cast<size_t>(i)];
        if (given(i) || !(e.flags & BZV_OPT_DEFAULT) || e.defaultValue.empty()) continue;
        setValue(i, e.defaultValue, false);
        e.state |= BZV_OPT_DEFAULTED;
    }
    for (int i = 0; i < count(); ++i) {
        const BzvOptionEntry& e = entries()[static_cast<size_t>(i)];
        if (!(e.flags & BZV_OPT_MANDATORY) || given(i)) continue;
        if ((result & BZV_PARSE_HELP) && !anyGiven) continue;
        printMessage(5009, {"<" + e.name + ">"});
        result |= BZV_PARSE_MISSING;
    }
    return result;
}

bool BzvOptionParser::readOptionFile(const std::string& path, int index) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        globalMsgCatalog.MsgPrintf(("Error on opening config file <" + path + ">!\n").c_str());
        return false;
    }
    std::stringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        globalMsgCatalog.MsgPrintf("Error on reading config file!\n");
        return false;
    }
    const std::string text = all.str();
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        if (c == '"') {  // a quoted text outside an option is passed over
            for (++i; i < text.size() && !(text[i] == '"' && text[i - 1] != '\\'); ++i) {
            }
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        const bool atWordStart = i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])) ||
                                 (separator_ && text[i - 1] == separator_);
        if (separator_ && c == separator_) {
            ++i;
            continue;
        }
        size_t length = 0;
        const bool introduced = separator_ == 0 || (i > 0 && text[i - 1] == separator_);
        const int option = atWordStart && introduced ? match(text.c_str() + i, &length, true) : -1;
        if (option < 0) {
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        i += length;
        entries()[static_cast<size_t>(option)].state |= BZV_OPT_GIVEN;
        skipBlanks();
        if (i < text.size() && text[i] == '=') ++i;
        for (;;) {
            skipBlanks();
            if (i >= text.size() || text[i] == '\n' || text[i] == '#' || (separator_ && text[i] == separator_)) break;
            std::string v;
            if (text[i] == '"') {
                for (++i; i < text.size() && !(text[i] == '"' && text[i - 1] != '\\'); ++i) v += text[i];
                ++i;
            } else {
                while (i < text.size() && text[i] != ';' && text[i] != '\n' && text[i] != '#' &&
                       !(separator_ && text[i] == separator_))
                    v += text[i++];
            }
            setValue(option, v, true);
            skipBlanks();
            if (i < text.size() && text[i] == ';') {
                ++i;
                continue;
            }
            break;
        }
    }
    (void)closing_;
    if (index >= 0 && index < count() && (entries()[static_cast<size_t>(index)].flags & BZV_OPT_REPORT_FILE))
        report(path.c_str());
    return true;
}

std::string BzvOptionParser::reportText(const char* optionFile) const {
    std::string out;
    char line[600];
    std::string head;
    if (optionFile) globalMsgCatalog.Text(5003, {optionFile}, &head);
    else globalMsgCatalog.Text(4612, {}, &head);
    out += head + "\n";
    bool printed = false;
    for (int i = 0; i < count(); ++i) {
        const BzvOptionEntry& e = entries()[static_cast<size_t>(i)];
        if (e.flags & BZV_OPT_HIDDEN) continue;
        const auto& list = values_[static_cast<size_t>(i)].list;
        const bool secret = (e.flags & BZV_OPT_SECRET) != 0;
        if (!list.empty()) {
            for (size_t n = 0; n < list.size(); ++n) {
                const std::string shown = secret ? "***" : list[n];
                std::snprintf(line, sizeof line, n == 0 ? "%-10.10s: \"%s\"  %s\n" : "%-10.10s  \"%s\"  %s\n",
                              n == 0 ? e.name.c_str() : "", shown.c_str(),
                              n == 0 && (e.state & BZV_OPT_DEFAULTED) ? "<DEFAULTED>" : "");
                out += line;
            }
            printed = true;
        } else if (e.state & BZV_OPT_GIVEN) {
            std::snprintf(line, sizeof line, "%-10.10s: <%s>\n", e.name.c_str(), "was specified, but empty");
            out += line;
            printed = true;
        }
    }
    if (!printed) {
        std::string none;
        globalMsgCatalog.Text(5005, {}, &none);
        out += none + "\n";
    }
    out += "\n";
    return out;
}

void BzvOptionParser::report(const char* optionFile) const { globalMsgCatalog.MsgPrintf(reportText(optionFile).c_str()); }
