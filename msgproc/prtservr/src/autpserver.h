// The pieces of the automatic print server that its tests call directly: the
// statements on the print definitions, the print record of one message, the
// recovery of a print file's last message number and the user-log text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qmanager/qmgtbuf.h"

constexpr char AUTP_COMPONENT[] = "ZUSYS";
constexpr char AUTP_PROGRAM[] = "prtservr";
constexpr int AUTP_LINE_WIDTH = 78;
constexpr int AUTP_USERLOG_MAX = 240;

// Separator kinds of the system data.
enum : uint16_t { AUTP_SEP_LINE_END = 0, AUTP_SEP_NEW_PAGE = 1, AUTP_SEP_DOTS = 2 };

// The print definitions of the control database: the automatic-print alarms
// ("QRXP" names) with their queues. Each returns the SQL code of its statement.
int32_t autp_sql_get_queue_count(int16_t* count);
int32_t autp_sql_open_queues();
// One row: queue name (8), printer (64) and start flag (12), trailing blanks kept.
int32_t autp_sql_fetch_queue(char* queue, char* printer, char* flag);
int32_t autp_sql_close_queues();

// "*** QUEUE: #NNNNNN ***" behind 48 blanks, with CR LF.
std::string AutpHeaderLine(const char* queue, unsigned long number);
// "------------------------>   End of Message   <---------------------#NNNNNN---"
// with CR LF; "000001" for a number of more than six digits.
std::string AutpEndLine(unsigned long number);
// The separator of the kind: CR LF CR LF, a form feed, a line of dots, or none.
std::string AutpSeparator(uint16_t kind);

// Writes the text (length bytes; up to its terminating zero when length is
// 0) as lines of at most 78 characters, every CR and LF run one line end, a
// zero byte as ".". Stamped: the last ten characters carry "#NNNNNN---"; a
// text too short for the stamp, and an unformatted one whose length was given
// and is not 0, get the end line instead. False after a failed write (message
// 238).
bool AutpWriteLines(std::FILE* file, const char* text, long length, bool stamped, unsigned long number);

// The number of the last message of a print file, from its ending: 0 when the
// file is missing or ends otherwise.
unsigned long AutpLastMessageNumber(const char* path);

// The user-log text of a printed message: message reference number, address,
// message type, " ", destination, " from queue ", queue; at most 240 bytes.
// *parsed receives the result of parse (0, 4 or 8).
std::string AutpUserLogText(const QMGTBUF* buffer, uint16_t category, const std::string& destination,
                            const char* queue, int32_t* parsed);
