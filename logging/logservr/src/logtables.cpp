// The rows of the log database QRXLOGDB: the user log tables by action
// index, the message log with the values of a SWIFT header, and the
// customization log; each row with the checksum over its character values.
//
// The checksum is computed over the host variables as fixed-size,
// NUL-padded fields, while the columns keep only their text: a reader
// recomputes it by padding each value to its size again.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "crcsum16/crcsum16.h"
#include "logservr.h"
#include "loglibry/loglibry.h"
#include "osfacet/process.h"
#include "rdx/connection.h"
#include "rdx/sqlcode.h"
#include "rdx/statement.h"

namespace logservr {

namespace {

// Host variable sizes (text and NUL).
enum : size_t {
    // Each size also fixes how many padding bytes go into a checksum, so a changed size makes the
    // checksums of rows already stored impossible to recompute. The text itself gets one byte
    // less: eight characters of host name here.
    HV_HOST = 9,
    HV_PROGRAM = 9,
    HV_USER = 9,
    HV_ACTION = 3,
    HV_PART1 = 17,
    HV_PART2 = 13,
    HV_PART3 = 5,
    HV_TEXT = 241,
    HV_FIELD1 = 17,
    HV_FIELD2 = 35,
    HV_FIELD3 = 9,
    HV_FIELD4 = 9,
    HV_FIELD5 = 9,
    HV_FIELD6 = 257,
    HV_FIELD7 = 257,
    HV_FIELD8 = 9,
    HV_FIELD9 = 108,
    HV_SENDER = 13,
    HV_RECEIVER = 13,
    HV_SEQUENCE = 7,
    HV_MSGID = 17,
    HV_FLAG = 128,
    HV_FUNCTION = 9,
};

// Where the text is cut for the user log table of indexes 1 to 63.
constexpr size_t kCut1 = 16, kCut2 = 27, kCut3 = 31;
constexpr size_t kTextMax = HV_TEXT - 1;
constexpr size_t kMessageMax = 32698;
// An action index of 0 is logged as 86, which falls in the range 80 to 191 and so goes to
// QRXUALOF.
constexpr uint8_t kActionIndexForZero = 86;

// Offsets in the queue message buffer of a message log record.
enum : size_t {
    // Both offsets count from the start of the buffer that msg_log gets, not from the message text
    // behind ZARU_MSGLOG_TEXT_OFFSET.
    QBUF_MSGID = 29,
    QBUF_HEADER_KIND = 238,
};

// The text of a fixed field of a record: up to its first NUL.
std::string_view fieldText(const char* field, size_t size) { return std::string_view(field, strnlen(field, size)); }

// The stored value of a host variable: its text without the padding.
std::string_view stored(const std::string& variable) { return fieldText(variable.data(), variable.size()); }

// The database's error tokens joined by " : ", at most 200 characters.
std::string errorTokens(const sqlca& ca) {
    std::string tokens;
    std::string_view detail(ca.sqlerrmc, strnlen(ca.sqlerrmc, sizeof ca.sqlerrmc));
    for (char c : detail) {
        // The cast matters where char is signed: the separator byte would then compare as -1 and
        // not match 0xFF.
        if (static_cast<unsigned char>(c) == 0xFF)
            tokens += " : ";
        else
            tokens += c;
    }
    if (tokens.size() > 200) tokens.resize(200);
    return tokens;
}

// Inserts the bound row, and commits it when commitNow is set; the SQL code.
// A failed insert leaves the open unit as it was, so that the rows of the
// batch before it stay; a failed commit is rolled back.
int32_t add_record(const char* table, rdx::Statement& insert, bool commitNow) {
    // With commitNow unset, a result of 0 only means that the row waits in the open unit. It is
    // durable after the commit in flush, which answers the sender after that.
    int32_t rc = insert.execute();
    if (rc == 0 && commitNow) rc = rdx::current().commit();
    if (rc != 0) {
        // The error area is copied before the rollback, so the message shows the tokens of the
        // failed insert or commit and not what the rollback leaves there.
        sqlca ca = rdx::lastSqlca();
        if (commitNow) rdx::current().rollback();
        logRecord("add_record", 8, rc, "Error during add to table ZIBOL2.%s %s", table, errorTokens(ca).c_str());
    }
    return rc;
}

void reportDiskFull(const LogServer& server, const char* function, int32_t rc) {
    // Any other code passes without effect, so callers hand over each failure without testing it
    // first.
    if (rc == RDX_SQL_DISK_FULL) fatalRecord(server, function, 2251);
}

}  // namespace

// Cuts the text at its first NUL or at size - 1 characters, whichever comes first, and fills the
// rest with NULs. "ABCDEFGHIJ" with size 9 gives "ABCDEFGH" and one NUL. The size must be at least
// 1, or size - 1 wraps around.
std::string hostVariable(std::string_view text, size_t size) {
    std::string variable(size, '\0');
    // An empty view may have no data at all.
    if (text.empty()) return variable;
    size_t n = strnlen(text.data(), std::min(text.size(), size - 1));
    memcpy(variable.data(), text.data(), n);
    return variable;
}

// Runs calccrc over each variable by itself and adds the results modulo 65536. The views must span
// the whole padded variable: passing the output of stored() instead would leave out the padding
// and give another sum.
uint16_t hostVariableChecksum(const std::vector<std::string_view>& variables) {
    uint16_t sum = 0;
    for (std::string_view v : variables)
        sum = static_cast<uint16_t>(
            sum + calccrc(reinterpret_cast<const unsigned char*>(v.data()), 1, static_cast<unsigned>(v.size())));
    return sum;
}

// Reads by fixed positions and fills what it can: each early return keeps the values found so far,
// and the others stay empty. Counting from 0, the first block has its service digits at 4 and 5,
// the terminal at 6 to 17 and the sequence number at 22 to 27.
SwiftHeader parseSwiftHeader(std::string_view text) {
    auto part = [&](size_t position, size_t count) {
        // A part that is not there in full comes back empty, not shortened: the terminal at 6
        // needs a text of at least 18 characters.
        return position + count <= text.size() ? std::string(text.substr(position, count)) : std::string();
    };
    SwiftHeader header;
    std::string basicLt = part(6, 12);
    header.receiver = basicLt;
    // The length test has to come first, since it also covers the reads of positions 3 to 5 here
    // and below.
    if (text.size() < 6 || text[3] == 'L') return header;
    if (!isdigit(static_cast<unsigned char>(text[4])) || !isdigit(static_cast<unsigned char>(text[5]))) return header;
    int service = (text[4] - '0') * 10 + (text[5] - '0');
    // For a service outside this list only the receiver is kept, without sequence number or
    // sender.
    switch (service) {
        case 1: case 3: case 5: case 6: case 21: case 23: case 25: case 26: case 43: break;
        default: return header;
    }
    header.sequence = part(22, 6);
    // Position 30 holds the number of the second block and 32 its direction, so the text must have
    // at least 33 characters before either is read.
    if (text.size() <= 32 || text[30] != '2') return header;
    // For an input message the terminal of the first block is the sender, and the second block
    // names the receiver. If that part is cut off, the first block's terminal stays as receiver
    // too.
    if (text[32] == 'I') {
        header.sender = basicLt;
        std::string receiver = part(36, 12);
        if (!receiver.empty()) header.receiver = receiver;
    } else if (text[32] == 'O') {
        // For an output message the roles are swapped: the sender stands at 46 to 57 of the text,
        // and the receiver set from the first block stays.
        header.sender = part(46, 12);
    }
    return header;
}

// The action index picks the table: 1 to 63 QRXUALMF, 64 to 79 QRXUALPS, 80 to 191 QRXUALOF, and
// 192 upwards QRXCLUALMF. Returns 0, the SQL code, or -1 for the refused index, for which nothing
// is written.
int32_t user_log(const LogServer& server, const char* program, const ZaruUserLogArea& area, std::string_view text,
                 bool commitNow) {
    uint8_t index = area.actionIndex == 0 ? kActionIndexForZero : area.actionIndex;
    if (index == kActionIndexRefused) {
        logRecord("user_log", 4, index, "User log record of program %.8s with action index %d refused: no table "
                  "takes it", program, index);
        return -1;
    }
    std::string host = hostVariable(fieldText(area.hostName, sizeof area.hostName), HV_HOST);
    std::string action = hostVariable(ZaruActionCode(index), HV_ACTION);
    std::string user = hostVariable(fieldText(area.userId, sizeof area.userId), HV_USER);
    std::string textVar = hostVariable(text.substr(0, std::min(text.size(), kTextMax)), HV_TEXT);

    int32_t rc;
    const char* failure;
    if (index >= 192) {
        // This table takes the program name from the area of the record; the other tables take the
        // program argument.
        std::string prog = hostVariable(fieldText(area.program, sizeof area.program), HV_PROGRAM);
        std::string f1 = hostVariable(fieldText(area.field1, sizeof area.field1), HV_FIELD1);
        std::string f2 = hostVariable(fieldText(area.field2, sizeof area.field2), HV_FIELD2);
        std::string f3 = hostVariable(fieldText(area.field3, sizeof area.field3), HV_FIELD3);
        std::string f4 = hostVariable(fieldText(area.field4, sizeof area.field4), HV_FIELD4);
        std::string f5 = hostVariable(fieldText(area.field5, sizeof area.field5), HV_FIELD5);
        std::string f6 = hostVariable(fieldText(area.field6, sizeof area.field6), HV_FIELD6);
        std::string f7 = hostVariable(fieldText(area.field7, sizeof area.field7), HV_FIELD7);
        std::string f8 = hostVariable(fieldText(area.field8, sizeof area.field8), HV_FIELD8);
        std::string f9 = hostVariable(fieldText(area.field9, sizeof area.field9), HV_FIELD9);
        uint16_t sum = hostVariableChecksum({host, prog, action, f1, f2, f3, f4, f5, f6, f7, f8, f9, user, textVar});
        // The statement is built on the first pass and reused for later rows, so each call has to
        // bind all its parameters again.
        static rdx::Statement insert(
            "INSERT INTO QRXCLUALMF (HOST, PROGRAM, ACTION, FIELD1, FIELD2, FIELD3, FIELD4, FIELD5, FIELD6, FIELD7, "
            "FIELD8, FIELD9, USERID, TEXT, CHECKSUM) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        int position = 1;
        // The views point into the local variables above, which live until add_record has run the
        // insert. After the fourteen texts position is 15, the place of the checksum.
        for (const std::string* v : {&host, &prog, &action, &f1, &f2, &f3, &f4, &f5, &f6, &f7, &f8, &f9, &user, &textVar})
            insert.bindVarchar(position++, stored(*v));
        insert.bindInt16(position, static_cast<int16_t>(sum));
        rc = add_record("QRXCLUALMF", insert, commitNow);
        failure = "Error adding record to misc. table";
    } else {
        std::string prog = hostVariable(program, HV_PROGRAM);
        if (index < 64) {
            // The text is split at 16, 27 and 31, and up to 240 more characters go to TEXTREST. A
            // text of 300 characters gives parts of 16, 11, 4 and 240, and the last 29 are
            // dropped; one of 20 gives 16 and 4, and the other parts stay empty.
            std::string part1 = hostVariable(text.substr(0, std::min(text.size(), kCut1)), HV_PART1);
            std::string part2 = hostVariable(text.size() > kCut1 ? text.substr(kCut1, kCut2 - kCut1) : "", HV_PART2);
            std::string part3 = hostVariable(text.size() > kCut2 ? text.substr(kCut2, kCut3 - kCut2) : "", HV_PART3);
            std::string rest = hostVariable(text.size() > kCut3 ? text.substr(kCut3, kTextMax) : "", HV_TEXT);
            std::vector<std::string_view> checked = {host, prog, user, action, part1, part2, part3};
            // The rest counts in the checksum only when the text goes beyond 31 characters. For a
            // shorter text TEXTREST is bound empty and its 241 NULs are not summed, so a reader
            // must make the same distinction.
            if (text.size() > kCut3) checked.push_back(rest);
            uint16_t sum = hostVariableChecksum(checked);
            static rdx::Statement insert(
                "INSERT INTO QRXUALMF (HOST, PROGRAM, USERID, ACTION, TEXT1, TEXT2, TEXT3, CHECKSUM, TEXTREST) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bindVarchar(1, stored(host)).bindVarchar(2, stored(prog)).bindVarchar(3, stored(user));
            insert.bindVarchar(4, stored(action)).bindVarchar(5, stored(part1)).bindVarchar(6, stored(part2));
            insert.bindVarchar(7, stored(part3)).bindInt16(8, static_cast<int16_t>(sum)).bindVarchar(9, stored(rest));
            rc = add_record("QRXUALMF", insert, commitNow);
            failure = "Error adding record to message table";
        } else {
            uint16_t sum = hostVariableChecksum({host, prog, user, action, textVar});
            bool process = index < 80;
            static rdx::Statement insertPs(
                "INSERT INTO QRXUALPS (HOST, PROGRAM, USERID, ACTION, TEXT, CHECKSUM) VALUES (?, ?, ?, ?, ?, ?)");
            static rdx::Statement insertOf(
                "INSERT INTO QRXUALOF (HOST, PROGRAM, USERID, ACTION, TEXT, CHECKSUM) VALUES (?, ?, ?, ?, ?, ?)");
            rdx::Statement& insert = process ? insertPs : insertOf;
            insert.bindVarchar(1, stored(host)).bindVarchar(2, stored(prog)).bindVarchar(3, stored(user));
            insert.bindVarchar(4, stored(action)).bindVarchar(5, stored(textVar));
            // The 16 bits are kept and only read as signed: a sum of 40000 is bound as -25536. A
            // reader has to convert it back to unsigned before comparing.
            insert.bindInt16(6, static_cast<int16_t>(sum));
            rc = add_record(process ? "QRXUALPS" : "QRXUALOF", insert, commitNow);
            failure = process ? "Error adding record to process table" : "Error adding record to misc. table";
        }
    }
    if (rc != 0) {
        reportDiskFull(server, "user_log", rc);
        logRecord("user_log", 8, rc, "%s", failure);
    }
    return rc;
}

int32_t msg_log(const LogServer& server, const char* program, const char* buffer, size_t length, int flag,
                bool commitNow) {
    // This check must precede the subtraction below, which is unsigned and would wrap to a huge
    // length for a short buffer.
    if (length < ZARU_MSGLOG_TEXT_OFFSET) {
        logRecord("msg_log", 8, static_cast<long>(length), "MSG_LOG: Error adding Record to message table");
        return -1;
    }
    uint16_t textLength;
    memcpy(&textLength, buffer + ZARU_MSGLOG_LENGTH_OFFSET, sizeof textLength);
    // The length stated in the record is not relied on alone: if it says 500 but only 300 bytes
    // follow the offset, 300 are taken.
    size_t n = std::min<size_t>({textLength, length - ZARU_MSGLOG_TEXT_OFFSET, kMessageMax});
    std::string_view text(buffer + ZARU_MSGLOG_TEXT_OFFSET, n);
    uint8_t kind = static_cast<uint8_t>(buffer[QBUF_HEADER_KIND]);

    // Stays empty unless the header kind is 2, so for the other kinds the row has no sender,
    // receiver or sequence number.
    SwiftHeader swift;
    char kindCode = ' ';
    switch (kind) {
        case 1:
            debugLine(server, "Header SWIFT I\n");
            kindCode = 'S';
            break;
        case 2:
            debugLine(server, "Header SWIFT II\n");
            swift = parseSwiftHeader(text);
            kindCode = 'S';
            break;
        case 3:
            debugLine(server, "Header Telex\n");
            kindCode = 'T';
            break;
        case 4:
            debugLine(server, "Header user defined\n");
            kindCode = 'O';
            break;
        // An unknown header does not stop the record: it is stored with a blank as its kind.
        default:
            debugLine(server, "Header unknown\n");
            traceRecord("msg_log", 8, kind, "Unknown header detected, no values parsed...");
            break;
    }

    std::string host = hostVariable(server.hostName, HV_HOST);
    std::string prog = hostVariable(program, HV_PROGRAM);
    std::string sender = hostVariable(swift.sender, HV_SENDER);
    std::string receiver = hostVariable(swift.receiver, HV_RECEIVER);
    std::string sequence = hostVariable(swift.sequence, HV_SEQUENCE);
    std::string msgid = hostVariable(fieldText(buffer + QBUF_MSGID, 16), HV_MSGID);
    std::string flagVar = hostVariable(flag == 1 ? "I" : "", HV_FLAG);
    // The first 24 bytes of the row's host variables, then the message.
    std::string key = host + prog + sender;
    // The 24 bytes are the 9 of the host, the 9 of the program and the first 6 of the sender. The
    // message is summed at its real length, without padding, unlike the texts of the other tables.
    uint16_t sum = static_cast<uint16_t>(
        calccrc(reinterpret_cast<const unsigned char*>(key.data()), 1, 24) +
        calccrc(reinterpret_cast<const unsigned char*>(text.data()), 1, static_cast<unsigned>(text.size())));

    static rdx::Statement insert(
        "INSERT INTO MSGLOG (HOST, PROGRAM, SENDER, RECEIVER, SEQNUM, MESSAGE, MSGID, CHECKSUM, KIND, FLAG) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bindVarchar(1, stored(host)).bindVarchar(2, stored(prog)).bindVarchar(3, stored(sender));
    // The message goes in as a blob at its full length, so a NUL inside it does not end it as it
    // would in the text columns.
    insert.bindVarchar(4, stored(receiver)).bindVarchar(5, stored(sequence)).bindBlob(6, text);
    insert.bindVarchar(7, stored(msgid)).bindInt16(8, static_cast<int16_t>(sum));
    insert.bindChar(9, std::string(1, kindCode), 1).bindVarchar(10, stored(flagVar));
    // The message log is a copy of messages kept for good in their queues: a
    // row alone commits without waiting for the disk, and the next commit on
    // the log database that waits keeps it too.
    if (commitNow && !rdx::current().inWriteUnit()) rdx::current().nextUnitUnforced();
    int32_t rc = insert.execute();
    if (rc == 0 && commitNow) rc = rdx::current().commitUnforced();
    if (rc != 0) {
        sqlca ca = rdx::lastSqlca();
        if (commitNow) rdx::current().rollback();
        reportDiskFull(server, "msg_log", rc);
        logRecord("msg_log", 8, rc, "Error during insert table MSGLOG %s", errorTokens(ca).c_str());
        logRecord("msg_log", 8, rc, "MSG_LOG: Error adding Record to message table");
    }
    return rc;
}

// Only collects the row in memory under the sender's process id; custCommit writes it to the
// database. The result 0 therefore says nothing about storage.
int32_t custWrite(LogServer& server, int32_t pid, const char* program, const char* function, std::string_view text) {
    // A sender that ended without commit or rollback leaves nothing behind.
    QRXProcess process;
    // The sender's own entry is kept without asking. erase returns the next entry, so the loop has
    // no step of its own.
    for (auto it = server.pendingCust.begin(); it != server.pendingCust.end();)
        it = it->first != pid && process.isRunning(it->first) != 0 ? server.pendingCust.erase(it) : std::next(it);
    CustRow row;
    std::string host = hostVariable(server.hostName, HV_HOST);
    std::string prog = hostVariable(program, HV_PROGRAM);
    std::string func = hostVariable(function, HV_FUNCTION);
    std::string textVar = hostVariable(text.substr(0, std::min(text.size(), kTextMax)), HV_TEXT);
    // Summed while the variables still have their padding; the row then keeps just the texts, and
    // custCommit binds this value unchanged.
    row.checksum = static_cast<int16_t>(hostVariableChecksum({host, prog, func, textVar}));
    row.host = stored(host);
    row.program = stored(prog);
    row.function = stored(func);
    row.text = stored(textVar);
    server.pendingCust[pid].push_back(std::move(row));
    return 0;
}

// Writes the sender's rows as one unit, all or none. handle flushes its batch before calling this,
// since the commit or rollback here would otherwise also decide over log rows still waiting in the
// open unit.
int32_t custCommit(LogServer& server, int32_t pid) {
    static rdx::Statement insert(
        "INSERT INTO QRXCUSTLOG (HOST, PROGRAM, FUNCNAME, TEXT, CHECKSUM) VALUES (?, ?, ?, ?, ?)");
    int32_t rc = 0;
    auto pending = server.pendingCust.find(pid);
    const std::vector<CustRow> none;
    // A sender without collected rows is no error: nothing is inserted and the commit runs all the
    // same.
    for (const CustRow& row : pending != server.pendingCust.end() ? pending->second : none) {
        insert.bindVarchar(1, row.host).bindVarchar(2, row.program).bindVarchar(3, row.function);
        insert.bindVarchar(4, row.text).bindInt16(5, row.checksum);
        rc = insert.execute();
        if (rc != 0) break;
    }
    if (rc == 0) rc = rdx::current().commit();
    // The rows are dropped on failure as well, so a second commit request does not write them
    // again. The references into the list end here.
    server.pendingCust.erase(pid);
    if (rc != 0) {
        sqlca ca = rdx::lastSqlca();
        rdx::current().rollback();
        reportDiskFull(server, "custCommit", rc);
        logRecord("custCommit", 8, rc, "Error during add to table ZIBOL2.QRXCUSTLOG %s", errorTokens(ca).c_str());
    }
    return rc;
}

int32_t custRollback(LogServer& server, int32_t pid) {
    // Nothing of these rows has reached the database, so forgetting them is the whole rollback. An
    // unknown process id changes nothing.
    server.pendingCust.erase(pid);
    return 0;
}

}  // namespace logservr
