// The queue list's row format and the words of its column heading ("Message
// queue", "Printer or file", "No messages", "Status") that stand over each of
// the row's fields.
#pragma once

constexpr char PRINTOPR_ROW_FORMAT[] = "%-9.8s      %-46.46s %10d  %-10s ";
constexpr int PRINTOPR_HEADING_WORDS[] = {2, 3, 2, 1};
