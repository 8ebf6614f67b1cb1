// The card list's line format and the words of its two column headings that
// stand over each of the line's fields: "Set", "Destination", "Set Status",
// "ICC Number", "ICC Type" in the first, from its first field, and "Primary
// User Name", "ICC Status" in the second, from its sixth.
#pragma once

constexpr char CARD_LINE_FORMAT[] = "%-2.2s   %-8.8s   %-14.14s   %-19.19s   %-4.4s   %-20.20s   %-15.15s";
constexpr int CARD_HEADING_WORDS[] = {1, 1, 2, 2, 2};
constexpr int CARD_HEADING2_FIRST_FIELD = 5;
constexpr int CARD_HEADING2_WORDS[] = {3, 2};
