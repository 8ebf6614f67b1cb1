// The user list's line format and the words of its column heading ("User",
// "User name", "Host", "Type") that stand over each of the line's fields.
#pragma once

constexpr char LGD_LINE_FORMAT[] = " %-10.10s  %-25.25s  %-15.15s %-15.15s";
constexpr int LGD_HEADING_WORDS[] = {1, 2, 1, 1};
