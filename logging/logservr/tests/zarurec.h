// Records of the log server protocol built as the logging library sends them,
// for the tests and their helper programs (program "feeder", function "feed",
// the sender's process id, request id 0 until set).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loglibry/zaru.h"

namespace zarurec {

inline void setText(char* field, size_t size, const std::string& text) {
    memset(field, 0, size);
    memcpy(field, text.data(), std::min(text.size(), size - 1));
}

inline QRXLogHeader& header(std::vector<char>& record) { return *reinterpret_cast<QRXLogHeader*>(record.data()); }

inline std::vector<char> plain(uint8_t type, size_t dataLength = 0) {
    std::vector<char> record(sizeof(QRXLogHeader) + dataLength, 0);
    QRXLogHeader& h = header(record);
    h.kind = type;
    std::string length = std::to_string(record.size());
    setText(h.length, sizeof h.length, length);
    memcpy(h.origin, "LOCAL", 5);
    h.pid = getpid();
    setText(h.program, sizeof h.program, "feeder");
    setText(h.function, sizeof h.function, "feed");
    return record;
}

// A user log record; program and the fields go into the area (structured rows).
inline std::vector<char> userLog(int index, const std::string& user, const std::string& text,
                                 const std::string& program = "", const std::string& field1 = "",
                                 const std::string& field6 = "") {
    std::vector<char> record = plain(ZARU_USER_LOG, sizeof(ZaruUserLogArea) + text.size() + 1);
    auto* area = reinterpret_cast<ZaruUserLogArea*>(record.data() + sizeof(QRXLogHeader));
    area->actionIndex = static_cast<uint8_t>(index);
    setText(area->actionCode, sizeof area->actionCode, ZaruActionCode(index));
    setText(area->userId, sizeof area->userId, user);
    setText(area->program, sizeof area->program, program);
    setText(area->field1, sizeof area->field1, field1);
    setText(area->field6, sizeof area->field6, field6);
    memcpy(record.data() + sizeof(QRXLogHeader) + sizeof(ZaruUserLogArea), text.data(), text.size());
    header(record).userLogPid = getpid();
    return record;
}

// A message log record: the queue message buffer up to the text.
inline std::vector<char> messageLog(int kind, int flag, const std::string& msgid, const std::string& text) {
    std::vector<char> record = plain(ZARU_MESSAGE_LOG, ZARU_MSGLOG_TEXT_OFFSET + text.size());
    char* buffer = record.data() + sizeof(QRXLogHeader);
    uint16_t length = static_cast<uint16_t>(text.size());
    memcpy(buffer + ZARU_MSGLOG_LENGTH_OFFSET, &length, 2);
    memcpy(buffer + ZARU_MSGLOG_TEXT_OFFSET, text.data(), text.size());
    memcpy(buffer + 29, msgid.data(), std::min<size_t>(msgid.size(), 16));
    buffer[238] = static_cast<char>(kind);
    header(record).function[0] = static_cast<char>(flag);
    return record;
}

inline std::vector<char> custWrite(const std::string& function, const std::string& text) {
    std::vector<char> record = plain(ZARU_CUST_WRITE, text.size() + 1);
    setText(header(record).function, sizeof header(record).function, function);
    memcpy(record.data() + sizeof(QRXLogHeader), text.data(), text.size());
    return record;
}

}  // namespace zarurec
