// ReadCfgFile: a recursive-descent parser over the character lexer dmn_getlex.
// Each rule starts on its own first character and reads the character after
// its closing "]", ")" or "}" before it returns. A rule that returns false has
// lost its place in the file, and the whole read stops; a fault that leaves
// the parser in step (a value too long in a PROCESS, an unknown list type,
// too few dependency values, a bad IPCELEMENTS entry) only fails the read, so
// that one pass reports every such fault.
#include "daemnapi/cfgfile.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "daemnapi/logfile.h"
#include "daemnapi/msgtext.h"

namespace {

// What the lexer passes on at the end of the file, again at every further call.
constexpr int kEndOfFile = 0xFF;

enum class Value { Ok, TooLong, EndOfFile };
enum class Entry { Good, Failed, Lost };

// The keywords of GENERAL, selected by their first letter.
struct GeneralKey {
    char letter;
    const char* keyword;
    size_t offset;  // of the field in QrxdInstanceConfig
    int maximum;    // characters, or digits of a number
    bool numeric;
};

#define CFG_FIELD(f) offsetof(QrxdInstanceConfig, f)
const GeneralKey kGeneralKeys[] = {
    {'Z', "ZIBOL[", CFG_FIELD(szZibolName), 8, false},
    {'D', "DBNAME[", CFG_FIELD(szDbInstance), 8, false},
    {'O', "OWNER[", CFG_FIELD(szOwner), 7, false},
    {'I', "IPCD[", CFG_FIELD(szIpcDir), 80, false},
    {'P', "PATHLOG[", CFG_FIELD(szLogDir), 80, false},
    {'E', "ENVD[", CFG_FIELD(szEnvDir), 80, false},
    {'N', "NLSPATH[", CFG_FIELD(szNlsDir), 80, false},
    {'B', "BIND[", CFG_FIELD(szBinDir), 80, false},
    {'A', "ACCESS[", CFG_FIELD(szBindFileDir), 80, false},
    {'C', "CMDS[", CFG_FIELD(szCmdDir), 80, false},
    {'X', "XPATH[", CFG_FIELD(szUexDir), 80, false},
    {'U', "USERGROUP[", CFG_FIELD(szUserGroup), 11, false},
    {'T', "TIME[", CFG_FIELD(TIME), 4, true},
    {'S', "SHUTTIME[", CFG_FIELD(SHUTTIME), 4, true},
    {'L', "LOGLEVEL[", CFG_FIELD(LOGLEVEL), 1, true},
};
#undef CFG_FIELD

// The object keywords of IPCELEMENTS; the kind stored is the first letter.
const char* const kIpcKeywords[] = {"BYTEPIPE[", "EVENTSEM[", "MSGPIPE[",
                                    "QUEUE[",    "RESSEM[",   "SHAREDMEM["};

constexpr int kIpcValueMax = 107;
constexpr int kProgramValueMax = 240;
constexpr int kFlagsMax = 19;
constexpr int kAliasMax = 25;
constexpr int kObjectNameMax = 80;
constexpr int kNameMax = 12;

// The keyword without its "[": the name of a value in message 2041.
std::string keyName(const char* keyword) {
    std::string name(keyword);
    if (!name.empty()) name.pop_back();
    return name;
}

// A decimal number from the leading digits of text, kept in 16 bits.
uint16_t decimalValue(const char* text) {
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    return value;
}

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

void copyCut(char* field, const std::string& text, size_t maximum) {
    size_t n = text.size() < maximum ? text.size() : maximum;
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

void appendToList(QrxdProcessDef** head, QrxdProcessDef* def) {
    while (*head) head = &(*head)->pNext;
    *head = def;
}

void freeMatrix(QrxdInstanceConfig* config) {
    if (config->ppMatrix) {
        free(config->ppMatrix[0]);  // the rows lie in one block
        free(config->ppMatrix);
    }
    if (config->ppszDepNames) {
        free(config->ppszDepNames[0]);
        free(config->ppszDepNames);
    }
    config->ppMatrix = nullptr;
    config->ppszDepNames = nullptr;
    config->usDimension = 0;
}

void freeProcessList(QrxdProcessDef*& head) {
    while (head) {
        QrxdProcessDef* next = head->pNext;
        delete head;
        head = next;
    }
}

// A file that others can change would let them choose the programs the daemon
// runs: it must be owned by root, the reading user or the installation's owner
// (the owner of QRX_PATH), and writable by none else. 0, or an errno value.
int unsafeConfigFile(FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return errno;
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return EACCES;
    if (st.st_uid == 0 || st.st_uid == geteuid()) return 0;
    const char* installation = getenv("QRX_PATH");
    struct stat inst {};
    if (installation && *installation && stat(installation, &inst) == 0 && inst.st_uid == st.st_uid)
        return 0;
    return EACCES;
}

class CfgReader {
public:
    // check: also refuse what parses but cannot run (see CheckCfgFile).
    CfgReader(FILE* file, const char* path, QrxdInstanceConfig* config, bool check)
        : file_(file), path_(path), config_(config), check_(check) {}

    // Reads the first character; false when the file does not begin with "I".
    bool begins() {
        next();
        if (c_ == 'I') return true;
        note("ReadCfgFile()", GL(2020, path_, line_));
        return false;
    }

    // The INSTANCE section: true when every rule succeeded.
    bool read() {
        if (!Instance()) return false;
        if (check_ && ok_) {
            if (!generalSeen_) {
                note("Instance()", GL(0, "%s: the file has no GENERAL section.", path_));
                ok_ = false;
            } else if (!config_->szIpcDir[0]) {
                note("General()", GL(0, "%s: GENERAL has no IPCD entry (the IPC directory: the name "
                                        "prefix of the instance's objects).", path_));
                ok_ = false;
            }
        }
        return ok_;
    }

private:
    // The next character of the file by the format's rules (see cfgfile.h).
    int dmn_getlex() {
        for (;;) {
            int ch = getc(file_);
            if (ch == EOF) return kEndOfFile;
            if (ch == '\n') ++line_;
            if (ch == ';') {
                do ch = getc(file_);
                while (ch != EOF && ch != '\n');
                if (ch == EOF) return kEndOfFile;
                ++line_;
                continue;
            }
            if (ch == '"') {
                quoted_ = !quoted_;
                continue;
            }
            if (quoted_) {
                if (ch <= 31) continue;
                return ch;
            }
            if (ch <= 32) continue;
            if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
            return ch;
        }
    }

    void next() { c_ = dmn_getlex(); }

    void note(const char* function, const char* text) { WriteLogFile(hLogFile, function, text); }

    // Marks the read failed; the rule has lost its place.
    bool lost() {
        ok_ = false;
        return false;
    }

    // Compares the keyword with the characters from the current one on.
    bool parse(const char* keyword) {
        for (const char* k = keyword; *k; ++k) {
            if (c_ != static_cast<unsigned char>(*k)) {
                note("parse()", GL(2010, path_, line_, keyword));
                return lost();
            }
            next();
        }
        return true;
    }

    // The characters up to "]" into target (maximum + 1 bytes), then the one
    // after it. A longer value keeps its first maximum characters, and the rest
    // up to "]" is passed over so that the next entry is read in step.
    // entryLine_ is then the line where the value ended, or became too long,
    // for the messages about the entry.
    Value ReadValue(char* target, int maximum) {
        int n = 0;
        while (c_ != ']') {
            if (c_ == kEndOfFile) {
                target[n] = '\0';
                note("parse()", GL(2010, path_, line_, "]"));
                return Value::EndOfFile;
            }
            if (n == maximum) {
                target[n] = '\0';
                entryLine_ = line_;
                while (c_ != ']' && c_ != kEndOfFile) next();
                if (c_ == ']') next();
                return Value::TooLong;
            }
            target[n++] = static_cast<char>(c_);
            next();
        }
        target[n] = '\0';
        entryLine_ = line_;
        next();
        return Value::Ok;
    }

    // A text value of at most maximum characters; too long: message 2041.
    Entry textEntry(const char* keyword, char* field, int maximum) {
        if (!parse(keyword)) return Entry::Lost;
        switch (ReadValue(field, maximum)) {
            case Value::Ok:
                return Entry::Good;
            case Value::TooLong: {
                std::string name = keyName(keyword);
                note((name + "()").c_str(), GL(2041, path_, entryLine_, name.c_str(), maximum));
                ok_ = false;
                return Entry::Failed;
            }
            case Value::EndOfFile:
                break;
        }
        lost();
        return Entry::Lost;
    }

    // A number of at most maximum digits; too long fails without a message.
    Entry numberEntry(const char* keyword, uint16_t* field, int maximum) {
        if (!parse(keyword)) return Entry::Lost;
        char digits[8];
        switch (ReadValue(digits, maximum)) {
            case Value::Ok:
                *field = decimalValue(digits);
                memcpy(lastValue_, digits, sizeof digits);
                return Entry::Good;
            case Value::TooLong:
                if (check_) {
                    std::string name = keyName(keyword);
                    note((name + "()").c_str(), GL(0, "%s, line %d: the value of %s is longer than %d digits.",
                                                   path_, entryLine_, name.c_str(), maximum));
                }
                ok_ = false;
                return Entry::Failed;
            case Value::EndOfFile:
                break;
        }
        lost();
        return Entry::Lost;
    }

    // What the daemon cannot run with: a tick that is not a number of seconds
    // above 0 (a zero tick never times out a start or a stop), a user group
    // that does not exist (its queues cannot be made).
    Entry checkGeneral(const GeneralKey& key, const char* field) {
        if (key.letter == 'T') {
            bool number = *field != '\0';
            for (const char* d = field; *d; ++d) number = number && *d >= '0' && *d <= '9';
            if (!number || config_->TIME == 0) {
                note("TIME()", GL(0, "%s, line %d: the value of TIME must be a number of seconds from 1 to 9999.",
                                  path_, entryLine_));
                ok_ = false;
                return Entry::Failed;
            }
        }
        if (key.letter == 'U' && *field && getgrnam(field) == nullptr) {
            note("USERGROUP()", GL(0, "%s, line %d: the user group %s does not exist.", path_, entryLine_, field));
            ok_ = false;
            return Entry::Failed;
        }
        return Entry::Good;
    }

    bool Instance() {
        if (!parse("INSTANCE{")) return false;
        for (;;) {
            switch (c_) {
                case 'G':
                    if (!General()) return false;
                    break;
                case 'P':
                    if (!Process()) return false;
                    break;
                case 'D':
                    if (!Dependency()) return false;
                    break;
                case 'I':
                    if (!IpcElements()) return false;
                    break;
                case '}':
                    next();
                    return true;
                default:
                    note("Instance()", GL(2019, path_, line_));
                    return lost();
            }
        }
    }

    // Any fault of GENERAL stops the read.
    bool General() {
        if (!parse("GENERAL(")) return false;
        generalSeen_ = true;
        for (;;) {
            if (c_ == ')') {
                next();
                return true;
            }
            const GeneralKey* key = nullptr;
            for (const GeneralKey& k : kGeneralKeys)
                if (k.letter == c_) key = &k;
            if (!key) {
                note("General()", GL(2013, path_, line_));
                return lost();
            }
            char* field = reinterpret_cast<char*>(config_) + key->offset;
            Entry e = key->numeric
                          ? numberEntry(key->keyword, reinterpret_cast<uint16_t*>(field), key->maximum)
                          : textEntry(key->keyword, field, key->maximum);
            if (e == Entry::Good && check_) e = checkGeneral(*key, key->numeric ? lastValue_ : field);
            if (e != Entry::Good) return lost();
        }
    }

    // FLAGS: list type, field 2, wait kind (letters), wait ticks, field 5
    // (numbers), field 6, terminate (letters), field 8 (number), kill (letter).
    Entry flagsEntry(QrxdProcessDef* def) {
        if (!parse("FLAGS[")) return Entry::Lost;
        char value[kFlagsMax + 1];
        switch (ReadValue(value, kFlagsMax)) {
            case Value::Ok:
                break;
            case Value::TooLong:
                ok_ = false;
                return Entry::Failed;
            case Value::EndOfFile:
                lost();
                return Entry::Lost;
        }
        std::vector<std::string> f = splitFields(value);
        if (f.size() < 9) {
            note("Process()", GL(2011, path_, entryLine_));
            ok_ = false;
            return Entry::Failed;
        }
        auto letter = [](const std::string& s) { return s.empty() ? '\0' : s[0]; };
        def->cListType = letter(f[0]);
        def->cField2 = letter(f[1]);
        def->cWait = letter(f[2]);
        def->usWaitTicks = decimalValue(f[3].c_str());
        def->usField5 = decimalValue(f[4].c_str());
        def->cField6 = letter(f[5]);
        def->cTerminate = letter(f[6]);
        def->usField8 = decimalValue(f[7].c_str());
        def->cKill = letter(f[8]);
        return Entry::Good;
    }

    // One program definition; a faulty one is discarded.
    bool Process() {
        if (!parse("PROCESS(")) return false;
        QrxdProcessDef* def = new (std::nothrow) QrxdProcessDef{};
        if (!def) {
            note("Process()", GL(2007));
            return lost();
        }
        def->cListType = 'r';
        def->cField2 = 'n';
        def->cWait = 'n';
        def->cField6 = 'n';
        def->cTerminate = 'y';
        def->usField8 = 10;
        def->cKill = 'k';
        def->usDepIndex = QRXD_DEP_NONE;

        bool good = true;
        while (c_ != ')') {
            Entry e;
            switch (c_) {
                case 'N': e = textEntry("NAME[", def->szName, kNameMax); break;
                case 'P': e = textEntry("PATH[", def->szPath, 80); break;
                case 'D': e = textEntry("DESC[", def->szDesc, 80); break;
                case 'I': e = textEntry("INFO[", def->szInfo, 80); break;
                case 'F': e = flagsEntry(def); break;
                default:
                    note("Process()", GL(2011, path_, line_));
                    e = Entry::Lost;
                    lost();
            }
            if (e == Entry::Lost) {
                delete def;
                return false;
            }
            if (e == Entry::Failed) good = false;
        }
        int closingLine = line_;
        next();
        if (!good) {
            delete def;
            return true;
        }
        QrxdProcessDef** list = nullptr;
        switch (def->cListType) {
            case QRXD_LIST_START: list = &config_->pStartList; break;
            case QRXD_LIST_STOP: list = &config_->pStopList; break;
            case QRXD_LIST_CONF_START: list = &config_->pConfStartList; break;
            case QRXD_LIST_CONF_STOP: list = &config_->pConfStopList; break;
            case QRXD_LIST_NONE: list = &config_->pNoList; break;
        }
        if (!list) {
            note("Process()", GL(2012, path_, closingLine, def->szName));
            ok_ = false;
            delete def;
            return true;
        }
        if (check_) {
            for (const QrxdProcessDef* d = *list; d; d = d->pNext)
                if (strcmp(d->szName, def->szName) == 0) {
                    // The second would never be started, stopped or signed on.
                    note("Process()", GL(0, "%s, line %d: the process %s is defined twice in list %c.", path_,
                                         closingLine, def->szName, def->cListType));
                    ok_ = false;
                    delete def;
                    return true;
                }
        }
        appendToList(list, def);
        return true;
    }

    // A new matrix replaces an earlier one, and with it the rows given so far.
    bool Dimension() {
        uint16_t n = 0;
        Entry e = numberEntry("DIMENSION[", &n, 4);
        if (e != Entry::Good) return e != Entry::Lost;
        freeMatrix(config_);
        for (QrxdProcessDef* list : {config_->pNoList, config_->pStartList, config_->pStopList,
                                     config_->pConfStartList, config_->pConfStopList})
            for (QrxdProcessDef* d = list; d; d = d->pNext) d->usDepIndex = QRXD_DEP_NONE;
        programRows_ = 0;
        if (n == 0) return true;
        auto** rows = static_cast<unsigned char**>(calloc(n, sizeof(unsigned char*)));
        auto* cells = static_cast<unsigned char*>(calloc(static_cast<size_t>(n) * n, 1));
        auto** names = static_cast<char**>(calloc(n, sizeof(char*)));
        auto* nameBlock = static_cast<char*>(calloc(n, kNameMax + 1));
        if (!rows || !cells || !names || !nameBlock) {
            free(rows);
            free(cells);
            free(names);
            free(nameBlock);
            note("Dependency()", GL(2007));
            return lost();
        }
        for (size_t i = 0; i < n; ++i) {
            rows[i] = cells + i * n;
            names[i] = nameBlock + i * (kNameMax + 1);
        }
        config_->ppMatrix = rows;
        config_->ppszDepNames = names;
        config_->usDimension = n;
        return true;
    }

    QrxdProcessDef* findProcess(const std::string& name) {
        for (QrxdProcessDef* list : {config_->pNoList, config_->pStartList, config_->pStopList,
                                     config_->pConfStartList, config_->pConfStopList})
            for (QrxdProcessDef* d = list; d; d = d->pNext)
                if (name == d->szName) return d;
        return nullptr;
    }

    // A cell of the matrix from the first three characters of a value; false
    // for a value that is none of "-", "N", "X" or a number 0 to 250.
    static bool cellValue(const std::string& value, unsigned char* cell) {
        std::string v = value.substr(0, 3);
        if (v.empty()) return false;
        if (v[0] == '-') *cell = QRXD_DEP_NONE;
        else if (v[0] == 'N' || v[0] == 'n') *cell = QRXD_DEP_NEEDS;
        else if (v[0] == 'X' || v[0] == 'x') *cell = QRXD_DEP_EXCLUDES;
        else {
            for (char ch : v)
                if (ch < '0' || ch > '9') return false;
            int number = atoi(v.c_str());
            if (number > 250) return false;
            *cell = static_cast<unsigned char>(number);
        }
        return true;
    }

    // The k-th PROGRAM entry of the file is row and column k of the matrix.
    bool Program() {
        if (!parse("PROGRAM[")) return false;
        char value[kProgramValueMax + 1];
        switch (ReadValue(value, kProgramValueMax)) {
            case Value::Ok:
                break;
            case Value::TooLong:
                note("Dependency()", GL(2040, path_, entryLine_, value, kProgramValueMax));
                return lost();
            case Value::EndOfFile:
                return lost();
        }
        uint16_t n = config_->usDimension;
        if (n == 0) {
            note("Dependency()", GL(2017, path_, entryLine_));
            return lost();
        }
        if (programRows_ >= n) {
            note("Dependency()", GL(2016, path_, entryLine_));
            return true;
        }
        int k = programRows_++;
        std::vector<std::string> f = splitFields(value);
        const std::string& name = f[0];
        copyCut(config_->ppszDepNames[k], name, kNameMax);
        int values = static_cast<int>(f.size()) - 1;
        bool valid = true;
        for (int j = 0; j < values && j < n; ++j) {
            if (!cellValue(f[j + 1], &config_->ppMatrix[k][j])) {
                note("Dependency()", GL(2034, path_, entryLine_));
                valid = false;
            }
        }
        QrxdProcessDef* def = findProcess(name);
        if (!def) {
            note("Dependency()", GL(2015, path_, entryLine_, name.c_str()));
            return lost();
        }
        def->usDepIndex = static_cast<uint16_t>(k);
        if (!valid) return lost();
        if (values < n) {
            note("Dependency()", GL(2039, path_, entryLine_, name.c_str(), values, static_cast<int>(n)));
            ok_ = false;
        }
        return true;
    }

    bool Dependency() {
        if (!parse("DEPENDENCY(")) return false;
        for (;;) {
            switch (c_) {
                case ')':
                    next();
                    return true;
                case 'D':
                    if (!Dimension()) return false;
                    break;
                case 'P':
                    if (!Program()) return false;
                    break;
                default:
                    note("Dependency()", GL(2018, path_, line_));
                    return lost();
            }
        }
    }

    // One object entry: alias "," object name.
    Entry Resource(const char* keyword) {
        if (!parse(keyword)) return Entry::Lost;
        char value[kIpcValueMax + 1];
        std::string name = keyName(keyword);
        switch (ReadValue(value, kIpcValueMax)) {
            case Value::Ok:
                break;
            case Value::TooLong:
                note((name + "()").c_str(), GL(2041, path_, entryLine_, name.c_str(), kIpcValueMax));
                ok_ = false;
                return Entry::Failed;
            case Value::EndOfFile:
                lost();
                return Entry::Lost;
        }
        const char* comma = strchr(value, ',');
        if (!comma) {
            note("Resource()", GL(2014, path_, entryLine_));
            ok_ = false;
            return Entry::Failed;
        }
        std::string alias(value, comma - value);
        if (alias.size() > kAliasMax) {
            // A longer alias could never be asked for.
            note("Resource()", GL(2041, path_, entryLine_, name.c_str(), kAliasMax));
            ok_ = false;
            return Entry::Failed;
        }
        std::string objectName(comma + 1);
        if (config_->szIpcDir[0]) {
            size_t slash = objectName.rfind('/');
            if (slash != std::string::npos) objectName.erase(0, slash + 1);
            objectName = std::string(config_->szIpcDir) + "/" + objectName;
        }
        QrxdAliasDef* def = new (std::nothrow) QrxdAliasDef{};
        if (!def) {
            note("Resource()", GL(2007));
            lost();
            return Entry::Lost;
        }
        def->cKind = keyword[0];
        copyCut(def->szAlias, alias, kAliasMax);
        copyCut(def->szObjectName, objectName, kObjectNameMax);
        def->pNext = config_->pAliasList;
        config_->pAliasList = def;
        return Entry::Good;
    }

    bool IpcElements() {
        if (!parse("IPCELEMENTS(")) return false;
        for (;;) {
            if (c_ == ')') {
                next();
                return true;
            }
            const char* keyword = nullptr;
            for (const char* k : kIpcKeywords)
                if (k[0] == c_) keyword = k;
            if (!keyword) {
                note("IpcElements()", GL(2014, path_, line_));
                return lost();
            }
            if (Resource(keyword) == Entry::Lost) return false;
        }
    }

    FILE* file_;
    const char* path_;
    QrxdInstanceConfig* config_;
    int c_ = 0;
    int line_ = 1;
    int entryLine_ = 1;
    bool quoted_ = false;
    bool ok_ = true;
    int programRows_ = 0;
    bool check_ = false;
    bool generalSeen_ = false;
    char lastValue_[8] = {};  // the digits of the last number read
};

}  // namespace

namespace {

int readCfg(const char* path, QrxdInstanceConfig* config, bool check) {
    if (!config) return QRXD_CFG_INVALID;
    memset(config, 0, sizeof *config);
    config->usLogPeriod = 2;
    if (!path) path = "";

    FILE* file = fopen(path, "re");
    if (!file) {
        WriteLogFile(hLogFile, "ReadCfgFile()", GL(2021, path, errno));
        return QRXD_CFG_CANNOT_OPEN;
    }
    if (int refused = unsafeConfigFile(file)) {
        WriteLogFile(hLogFile, "ReadCfgFile()",
                     GL(0, "%s is refused: only root or the installation's owner may be able "
                           "to change it", path));
        WriteLogFile(hLogFile, "ReadCfgFile()", GL(2021, path, refused));
        fclose(file);
        return QRXD_CFG_CANNOT_OPEN;
    }

    CfgReader reader(file, path, config, check);
    bool valid = reader.begins() && reader.read();
    fclose(file);
    if (!valid) {
        FreeCfgData(config);
        config->usLogPeriod = 2;
        return QRXD_CFG_INVALID;
    }
    config->usTraceLevel = config->LOGLEVEL;
    return QRXD_CFG_OK;
}

}  // namespace

int ReadCfgFile(const char* path, QrxdInstanceConfig* config) { return readCfg(path, config, false); }

int CheckCfgFile(const char* path, QrxdInstanceConfig* config) { return readCfg(path, config, true); }

void FreeCfgData(QrxdInstanceConfig* config) {
    if (!config) return;
    while (QrxdAliasDef* a = config->pAliasList) {
        config->pAliasList = a->pNext;
        delete a;
    }
    freeMatrix(config);
    freeProcessList(config->pStartList);
    freeProcessList(config->pNoList);
    freeProcessList(config->pStopList);
    freeProcessList(config->pConfStartList);
    freeProcessList(config->pConfStopList);
    memset(config, 0, sizeof *config);
}
