// The customization file reader. Lines are read in pieces of at most 255
// characters, classified one by one; a group is collected into one body of
// zero-terminated entries so that importers can walk it, copy it and count it.
#include "cidread/cidread.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "osfacet/msgcat.h"

namespace {

// Reads a text file of keyword lines and bracketed groups, following include lines through a stack
// of open files. CID_Open sets up the single Reader; CID_Get_Next_Kwd then classifies lines of the
// topmost file and gathers a group into one string of zero-ended entries.
// CID_Get_Next_Kwd_In_Group walks such a string one level at a time with a cursor the caller
// holds. Both hand out pointers into strings of the Reader, which later calls overwrite. The
// remaining functions copy and count groups, print reports and check values, naming the place from
// the entry lines recorded for the last group.
constexpr int kLinePiece = 255;
constexpr int kReportSize = 256;

// One open file of the include stack.
struct RF_ISE {
    FILE* file = nullptr;
    std::string name;
    long line = 0;            // number of the line the last piece belongs to
    bool lineDone = true;     // the last piece ended its line
    dev_t device = 0;         // the file itself, whatever name it was given by
    ino_t inode = 0;
    long groupLine = 0;       // where the group being collected opened
};

// The current entry of a reader that names none.
constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// Results of reading one line of the current file, beside the line kinds.
enum : int { RF_EOF = 20, RF_IO_ERROR = 21 };

// The top-level strings and the group strings are kept apart, so walking the body of the current
// top-level item does not destroy that body.
struct Reader {
    std::vector<RF_ISE> stack;  // bottom is the main file; empty stack is the root alone
    std::string topKeyword, topValue;
    std::string groupKeyword, groupValue;
    std::string line;  // the last line as read, its line break included
    // The last top-level group: its file and the line of each body entry, and
    // the entry the importer checks now (none: past the end).
    std::string groupFile;
    // Runs parallel to the body: element i is the line of entry i, and the ")" of a nested group
    // counts as an entry of its own.
    std::vector<long> entryLines;
    std::size_t entry = kNoEntry;
};

// Null means nothing is open. A reader with an empty stack also occurs, after the main file ends
// or when only kept copies are walked.
std::unique_ptr<Reader> reader;
const char* catalogue = "msgcatmain";

bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Classifies one line (or one body entry) as the grammar says.
int RF_Classify_Line(const std::string& text, std::string& keyword, std::string& value) {
    keyword.clear();
    value.clear();
    std::size_t i = 0, n = text.size();
    while (i < n && isWhite(text[i])) ++i;
    // A comment mark counts only as the first character that is not white; later in a line it
    // belongs to the keyword or value.
    if (i == n || text[i] == '*' || text[i] == ';') return CID_KIND_COMMENT;
    std::size_t start = i;
    while (i < n && !isWhite(text[i]) && text[i] != '=') ++i;
    // The line begins with "=", so there is no keyword in front of it.
    if (i == start) return CID_KIND_SYNTAX;
    keyword.assign(text, start, i - start);
    while (i < n && isWhite(text[i])) ++i;
    if (i == n) return CID_KIND_BARE;
    // A second word without "=" between, as in "A B", is no valid line.
    if (text[i] != '=') return CID_KIND_SYNTAX;
    ++i;
    while (i < n && isWhite(text[i])) ++i;
    std::size_t end = n;
    while (end > i && isWhite(text[end - 1])) --end;
    value.assign(text, i, end - i);
    // Only a value that is exactly "(" opens a group. "K = (" does, while "K = (1)" is a plain
    // keyword line with the value "(1)".
    return value == "(" ? CID_KIND_GROUP : CID_KIND_KEYWORD;
}

// Reads the next piece of a line of the current file into reader->line.
int RF_Read_Line(RF_ISE& element) {
    char buffer[kLinePiece + 1];
    if (!fgets(buffer, sizeof buffer, element.file)) return ferror(element.file) ? RF_IO_ERROR : RF_EOF;
    // fgets stops at a zero byte only by the length it gives back; take what was read.
    reader->line.assign(buffer, strlen(buffer));
    // A line of 300 characters and its break arrives as pieces of 255 and 46; the number goes up
    // for the first piece only, so both report the same line.
    if (element.lineDone) ++element.line;
    element.lineDone = !reader->line.empty() && reader->line.back() == '\n';
    return CID_OK;
}

// The next non-comment line of the current file, classified.
int RF_Get_Next_Kwd_In_File(std::string& keyword, std::string& value) {
    for (;;) {
        int rc = RF_Read_Line(reader->stack.back());
        // Read failures and line kinds share one return value. RF_EOF and RF_IO_ERROR lie above
        // the CID_KIND_ numbers, which keeps them distinct.
        if (rc != CID_OK) return rc;
        int kind = RF_Classify_Line(reader->line, keyword, value);
        if (kind != CID_KIND_COMMENT) return kind;
    }
}

// A file and a line of it, as every report names them: "main.ROU (line 7)".
std::string where(const std::string& file, long line) { return file + " (line " + std::to_string(line) + ")"; }

// A line of the current file.
std::string where(long line) { return where(reader->stack.back().name, line); }

void reportSyntax(const std::string& quoted, long line) {
    CID_Log(3, "severe syntax error in resource file", where(line).c_str(), " near line with <<", quoted.c_str(),
            ">>", nullptr);
}

void reportSyntax(const std::string& quoted) { reportSyntax(quoted, reader->stack.back().line); }

void reportIo() {
    CID_Log(4, "I/O error while access to resouce file", where(reader->stack.back().line).c_str(), nullptr);
}

// Outside input must not reach files outside the working directory tree.
bool includeAllowed(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    std::size_t pos = 0;
    // Looks at one path part per round. For "a/../b" the parts are "a" and then "..", which
    // refuses the name; a part such as "..x" passes.
    while (pos <= name.size()) {
        std::size_t slash = name.find('/', pos);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(pos, slash - pos, "..") == 0 && slash - pos == 2) return false;
        pos = slash + 1;
    }
    return true;
}

// Pushes a file on the stack; a file already open on it (by whatever name: the
// file system tells names apart, so the file itself is compared) is skipped.
// False when it cannot be opened.
bool RF_Open_Imbed_File(const std::string& name) {
    // A relative name is resolved against the working directory of the process, not against the
    // directory of the including file.
    FILE* file = fopen(name.c_str(), "r");
    if (!file) return false;
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        fclose(file);
        return false;
    }
    // Only files still open are compared. This ends include loops, while a file that was read to
    // its end and closed may be included again.
    for (const RF_ISE& element : reader->stack)
        if (element.device == st.st_dev && element.inode == st.st_ino) {
            fclose(file);
            // Skipping counts as success, so the caller simply reads on in the current file.
            return true;
        }
    RF_ISE element;
    element.file = file;
    element.name = name;
    element.device = st.st_dev;
    element.inode = st.st_ino;
    reader->stack.push_back(std::move(element));
    return true;
}

// RF_ISE does not close its file when destroyed, so an element must leave the stack through here
// or the handle leaks.
void RF_Close_Imbed_File() {
    fclose(reader->stack.back().file);
    reader->stack.pop_back();
}

void appendEntry(std::string& body, const std::string& entry) {
    body += entry;
    body.push_back('\0');
}

// Collects the body of a group whose opening line was just read, and the line
// of each of its entries.
int RF_Collect_Group(std::string& body) {
    body.clear();
    reader->groupFile = reader->stack.back().name;
    reader->entryLines.clear();
    std::string keyword, value, first;
    bool haveFirst = false;
    int level = 0;
    const long opened = reader->stack.back().line;
    for (;;) {
        // Include lines are not followed inside a group; they are stored as ordinary entries.
        int kind = RF_Get_Next_Kwd_In_File(keyword, value);
        std::string entry;
        switch (kind) {
        case CID_KIND_KEYWORD:
            // Drops the white space around "=", and writes "K =" back as the bare "K". Classifying
            // the entry again later yields the same keyword and value.
            entry = value.empty() ? keyword : keyword + "=" + value;
            break;
        case CID_KIND_GROUP:
            entry = keyword + "=(";
            ++level;
            break;
        case CID_KIND_BARE:
            if (keyword == ")") {
                if (level == 0) {
                    // The group's own ")" is not stored; the extra zero byte stands for it. The
                    // lines "A = 1", "B = (", "C", ")", ")" give the entries A=1, B=(, C and ),
                    // then the final zero. An empty group is a single zero byte.
                    body.push_back('\0');
                    return CID_OK;
                }
                --level;
            } else if (keyword == "(") {
                ++level;
            }
            entry = keyword;
            break;
        case CID_KIND_SYNTAX:
            reportSyntax(reader->line);
            return CID_ERROR;
        case RF_EOF:
            // A group must close in the file that opened it. The report names the opening line and
            // quotes the first entry, since the end of the file says little about where the
            // bracket is missing.
            reportSyntax(haveFirst ? first : std::string(), opened);
            return CID_ERROR;
        default:
            reportIo();
            return CID_ERROR;
        }
        if (!haveFirst) {
            first = entry;
            haveFirst = true;
        }
        appendEntry(body, entry);
        // Must go with each appendEntry, or the entry numbers no longer match the lines.
        reader->entryLines.push_back(reader->stack.back().line);
    }
}

int nextTopLevel(const char** keyword, const char** value, int* kind) {
    Reader& r = *reader;
    for (;;) {
        r.topKeyword.clear();
        r.topValue.clear();
        r.entryLines.clear();
        r.entry = kNoEntry;
        // Holds after the main file was closed too, so further calls keep returning CID_END.
        if (r.stack.empty()) return CID_END;
        int rc = RF_Get_Next_Kwd_In_File(r.topKeyword, r.topValue);
        switch (rc) {
        case CID_KIND_KEYWORD:
            if (strcasecmp(r.topKeyword.c_str(), "include") == 0) {
                const std::string in = " in " + where(r.stack.back().line);
                if (!includeAllowed(r.topValue)) {
                    CID_Log(5, "imbed file refused: an absolute name or \"..\" leaves the working directory",
                            r.topValue.c_str(), in.c_str(), nullptr);
                    return CID_ERROR;
                }
                if (!RF_Open_Imbed_File(r.topValue)) {
                    CID_Log(5, "error at open for imbed file", r.topValue.c_str(), in.c_str(), nullptr);
                    return CID_ERROR;
                }
                // The next round reads from the included file, now on top of the stack.
                continue;
            }
            *keyword = r.topKeyword.c_str();
            *value = r.topValue.c_str();
            *kind = CID_KIND_KEYWORD;
            return CID_OK;
        case CID_KIND_GROUP: {
            std::string body;
            if (RF_Collect_Group(body) != CID_OK) return CID_ERROR;
            // The body has zero bytes inside, so it is moved as a string; assigning it from a char
            // pointer would keep the first entry only.
            r.topValue = std::move(body);
            *keyword = r.topKeyword.c_str();
            *value = r.topValue.c_str();
            *kind = CID_KIND_GROUP;
            return CID_OK;
        }
        case CID_KIND_BARE:
        case CID_KIND_SYNTAX:
            reportSyntax(r.line);
            return CID_ERROR;
        case RF_EOF:
            // Back to the including file, which goes on at the line after its include. Once the
            // main file itself is popped, the stack is empty and reading ends.
            RF_Close_Imbed_File();
            if (r.stack.empty()) return CID_END;
            continue;
        case RF_IO_ERROR:
            reportIo();
            return CID_ERROR;
        default:
            CID_Log(6, "illegal return code from RF_Get_Next_Kwd_In_File ", std::to_string(rc).c_str(), nullptr);
            return CID_ERROR;
        }
    }
}

int nextInGroup(const char** cursor, const char** keyword, const char** value, int* kind) {
    Reader& r = *reader;
    // This wipes the value returned by the previous call. A nested body must therefore be copied
    // before it is walked, or the cursor would point into a string cleared here.
    r.groupKeyword.clear();
    r.groupValue.clear();
    const char* at = *cursor;
    // The cursor stays on the final zero byte, so asking again gives CID_END again.
    if (*at == '\0') return CID_END;
    std::string entry(at);
    int entryKind = RF_Classify_Line(entry, r.groupKeyword, r.groupValue);
    const char* next = at + entry.size() + 1;
    // Bare entries are handed out as CID_KIND_KEYWORD too; their empty value is what the caller
    // sees of the difference.
    if (entryKind == CID_KIND_KEYWORD || entryKind == CID_KIND_BARE) {
        *keyword = r.groupKeyword.c_str();
        *value = r.groupValue.c_str();
        *kind = CID_KIND_KEYWORD;
        *cursor = next;
        return CID_OK;
    }
    if (entryKind == CID_KIND_GROUP) {
        std::string scratchKeyword, scratchValue;
        int level = 0;
        // Looks for the ")" that matches this group: each inner group raises the level, and a ")"
        // met at level 0 is the one wanted.
        for (const char* p = next; *p != '\0'; p += strlen(p) + 1) {
            std::string inner(p);
            int innerKind = RF_Classify_Line(inner, scratchKeyword, scratchValue);
            if (innerKind == CID_KIND_GROUP) {
                ++level;
            } else if (innerKind == CID_KIND_BARE && scratchKeyword == ")") {
                if (level == 0) {
                    // Takes the entries between the brackets with their zero bytes and adds the
                    // final one, so the value is a complete body that can be copied and walked
                    // like the outer one.
                    r.groupValue.assign(next, p - next);
                    r.groupValue.push_back('\0');
                    *keyword = r.groupKeyword.c_str();
                    *value = r.groupValue.c_str();
                    *kind = CID_KIND_GROUP;
                    *cursor = p + strlen(p) + 1;
                    return CID_OK;
                }
                --level;
            }
        }
    }
    // A walk over a kept copy may run with no file open, and the report then has an empty name.
    std::string name = r.stack.empty() ? std::string() : r.stack.back().name;
    CID_Log(3, "severe syntax error in resource file", name.c_str(), " near line with <<", entry.c_str(), ">>",
            nullptr);
    // The cursor was not moved, so a further call meets the same entry and fails again. Loops must
    // stop on anything but CID_OK, not just on CID_END.
    return CID_ERROR;
}

}  // namespace

// Only the pointer is kept, so the caller's string must stay alive as long as messages are
// printed.
void CID_SetCatalogue(const char* handle) { catalogue = handle ? handle : "msgcatmain"; }
const char* CID_Catalogue() { return catalogue; }

int CID_Open(const char* path) {
    if (reader) CID_Close();
    try {
        reader = std::make_unique<Reader>();
    } catch (const std::bad_alloc&) {
        CID_Log(1, "space allocation error (RF_Create_Root_ISE)", nullptr);
        return CID_ERROR;
    }
    // The main file is opened under whatever name the caller gives; includeAllowed applies to
    // include lines only.
    if (!path || !RF_Open_Imbed_File(path)) {
        CID_Log(2, "Can't open resource file", path ? path : "", nullptr);
        reader.reset();
        return CID_ERROR;
    }
    return CID_OK;
}

int CID_Get_Next_Kwd(const char** keyword, const char** value, int* kind) {
    // Without an open reader the caller sees a plain end, not an error.
    if (!reader) return CID_END;
    try {
        return nextTopLevel(keyword, value, kind);
    } catch (const std::bad_alloc&) {
        CID_Log(1, "space allocation error", nullptr);
        return CID_ERROR;
    }
}

int CID_Get_Next_Kwd_In_Group(const char** cursor, const char** keyword, const char** value, int* kind) {
    if (!reader) reader = std::make_unique<Reader>();  // walks of kept copies need no open file
    try {
        return nextInGroup(cursor, keyword, value, kind);
    } catch (const std::bad_alloc&) {
        CID_Log(1, "space allocation error", nullptr);
        return CID_ERROR;
    }
}

int CID_Close() {
    if (!reader) return CID_OK;
    while (!reader->stack.empty()) RF_Close_Imbed_File();
    reader.reset();
    return CID_OK;
}

std::size_t CID_Group_Size(const char* body) {
    const char* p = body;
    while (*p != '\0') p += strlen(p) + 1;
    return static_cast<std::size_t>(p - body) + 1;
}

char* CID_Copy_Group(const char* body) {
    std::size_t size = CID_Group_Size(body);
    char* copy = static_cast<char*>(malloc(size));
    if (!copy) {
        CID_Log(1, "space allocation error", nullptr);
        return nullptr;
    }
    // A string copy would stop at the zero byte after the first entry.
    memcpy(copy, body, size);
    return copy;
}

void CID_Log(int kind, const char* text, ...) {
    // Unused inserts stay empty strings, so the message call below gets seven valid texts however
    // few were passed.
    const char* inserts[7] = {"", "", "", "", "", "", ""};
    va_list args;
    va_start(args, text);
    for (int i = 0; i < 7; ++i) {
        const char* insert = va_arg(args, const char*);
        if (!insert) break;
        inserts[i] = insert;
    }
    va_end(args);
    char message[QRX_MSG_BUFFER_SIZE];
    QRXGetMessage(catalogue, message, 6432, kind, text, inserts[0], inserts[1], inserts[2], inserts[3], inserts[4],
                  inserts[5], inserts[6]);
    // Holds a report to 255 characters.
    message[kReportSize - 1] = '\0';
    const char* logFile = getenv("LOG_FILE");
    FILE* out = nullptr;
    // The file is opened for appending and closed again for each report. A missing, empty or
    // overlong name, or a failed open, sends the report to standard error.
    if (logFile && *logFile && strlen(logFile) <= 255) out = fopen(logFile, "a");
    if (out) {
        fprintf(out, "%s\n", message);
        fclose(out);
    } else {
        // Beside the run's verdict, which goes to standard error too.
        fprintf(stderr, "%s\n", message);
    }
}

CID_GROUP_NODE* NewGroupNode(const char* keyword, const char* body) {
    // The zeroed memory leaves next null; linking the node into a list is up to the caller.
    auto* node = static_cast<CID_GROUP_NODE*>(calloc(1, sizeof(CID_GROUP_NODE)));
    if (!node) return nullptr;
    node->keyword = strdup(keyword);
    node->body = static_cast<char*>(malloc(CID_Group_Size(body)));
    // Either copy may have failed, and free() accepts the null one.
    if (!node->keyword || !node->body) {
        free(node->keyword);
        free(node->body);
        free(node);
        return nullptr;
    }
    memcpy(node->body, body, CID_Group_Size(body));
    node->kind = CID_KIND_GROUP;
    return node;
}

void FreeGroupNodes(CID_GROUP_NODE* first) {
    while (first) {
        // Must be read before the node is freed.
        CID_GROUP_NODE* next = first->next;
        free(first->keyword);
        free(first->body);
        free(first);
        first = next;
    }
}

namespace {

// Groups at any depth within body, each nested one walked on a copy of its own.
int countNested(const char* body) {
    int count = 0;
    const char* cursor = body;
    const char *keyword, *value;
    int kind;
    // An error ends the loop like the end of the body does, so the groups counted up to there are
    // returned.
    while (CID_Get_Next_Kwd_In_Group(&cursor, &keyword, &value, &kind) == CID_OK) {
        if (kind != CID_KIND_GROUP) continue;
        // The recursion calls the same walker, which overwrites the string that value points into;
        // the cursor of the inner walk needs memory of its own.
        char* copy = CID_Copy_Group(value);
        if (!copy) continue;
        // One for the group itself plus those inside it: a group B that holds a group C adds 1 + 1
        // = 2.
        count += 1 + countNested(copy);
        free(copy);
    }
    return count;
}

}  // namespace

int CountGroups(const CID_GROUP_NODE* first) {
    int count = 0;
    for (const CID_GROUP_NODE* node = first; node; node = node->next) count += 1 + countNested(node->body);
    // A single top group with nothing nested gives 0, and an empty list gives -1.
    return count - 1;
}

// The number is stored unchecked; CID_Entry_Position compares it with the recorded lines when it
// is used.
void CID_Set_Entry(std::size_t entry) {
    if (reader) reader->entry = entry;
}

std::string CID_Entry_Position() {
    // kNoEntry is the largest size_t value, so this one comparison covers both an unset entry and
    // a number past the end.
    if (!reader || reader->entry >= reader->entryLines.size()) return "";
    return where(reader->groupFile, reader->entryLines[reader->entry]);
}

void CID_Entry_Message(int number, ...) {
    char message[QRX_MSG_BUFFER_SIZE];
    va_list args;
    va_start(args, number);
    QRXGetMessageArg(catalogue, message, number, args);
    va_end(args);
    const std::string position = CID_Entry_Position();
    if (position.empty())
        fprintf(stderr, "\n   %s\n", message);
    else
        fprintf(stderr, "\n   %s: %s\n", position.c_str(), message);
}

int CheckQuotedValue(const char* value, char* target, int size, const char* tmpl, const char* keyword,
                     const char* component) {
    std::size_t length = strlen(value);
    if (length == 0) {
        CID_Entry_Message(6576, component, keyword);
        return CID_VALUE_REJECTED;
    }
    // A lone quote is both first and last character, so length 1 is ruled out separately; without
    // that, length - 2 below would wrap around.
    if (length == 1 || value[0] != '"' || value[length - 1] != '"') {
        CID_Entry_Message(6577, component, keyword, value);
        return CID_VALUE_REJECTED;
    }
    int result = CID_VALUE_TAKEN;
    std::size_t inner = length - 2;
    // One byte is kept for the terminator. With size 5, a quoted ABCDEF has 6 inner characters for
    // 4 places and is stored as ABCD with CID_VALUE_CUT.
    std::size_t room = size > 0 ? static_cast<std::size_t>(size - 1) : 0;
    if (inner > room) {
        CID_Entry_Message(6407, component, keyword, value, size - 1);
        inner = room;
        result = CID_VALUE_CUT;
    }
    // There is no room even for the terminator, so target is left untouched.
    if (size <= 0) return result;
    memcpy(target, value + 1, inner);
    target[inner] = '\0';
    if (tmpl) {
        int position = CheckTemplate(tmpl, target);
        // A mismatch is printed but leaves the result as it was. The check sees the stored text,
        // after any cut.
        if (position != 0) CID_Entry_Message(6420, position, keyword, target);
    }
    return result;
}

int CheckTemplate(const char* tmpl, char* text) {
    // Stops at the shorter of the two: a text shorter than the template fits, and characters
    // beyond the template's end are not looked at.
    for (int i = 0; tmpl[i] != '\0' && text[i] != '\0'; ++i) {
        // The character functions need a non-negative value, which a plain char above 127 may not
        // be.
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool alpha = isalpha(c), digit = isdigit(c), alnum = alpha || digit;
        bool fits = true, upper = false;
        switch (tmpl[i]) {
        case '0': fits = digit || c == '-'; break;
        case '1': fits = digit || c == ':'; break;
        case '9': fits = digit; break;
        case 'A': fits = alnum; break;
        case 'B': fits = c == '0' || c == '1'; break;
        case 'E': fits = alpha; upper = true; break;
        case 'G': fits = alnum; upper = true; break;
        case 'H': fits = isxdigit(c); upper = true; break;
        case 'L': upper = true; break;
        case 'U': fits = alnum; upper = true; break;
        case 'X': fits = c != ' '; upper = true; break;
        case 'Y': fits = alnum || c == '%'; break;
        case 'a': fits = alnum || c == ' ' || c == '.'; break;
        case 'b': fits = alnum || c == '_'; break;
        case 'e': fits = alpha; break;
        case 'h': fits = isxdigit(c); break;
        case 'n': fits = alnum || c == '#' || c == '$' || c == '@'; upper = true; break;
        case 'u': fits = alnum || c == '_'; upper = true; break;
        case 'x': fits = c != ' '; break;
        default: break;
        }
        // Characters before this one may already be upper-cased. With template "E99", the text
        // "a1x" returns 3 and is left as "A1x".
        if (!fits) return i + 1;
        if (upper) text[i] = static_cast<char>(toupper(c));
    }
    return 0;
}

int LookupCodeTable(const char* text, const char* table) {
    constexpr int kSlot = 15;
    // A slot need not end in a zero byte, so the count is copied into a buffer one longer before
    // atoi reads it.
    char countText[kSlot + 1] = {};
    memcpy(countText, table, kSlot);
    int count = atoi(countText);
    for (int i = 1; i <= count; ++i) {
        const char* slot = table + i * kSlot;
        // The comparison covers 15 characters at most, so the length test keeps a longer text from
        // matching on its beginning alone.
        if (strncmp(slot, text, kSlot) == 0 && strlen(text) < kSlot) return i;
    }
    return 0;
}
