// msgtally: the message tally report. It sums the message counters of the
// control database (table QRXMSGCC: a date and four counters per row) over a
// period and writes the result as message 5000 of msgcatmain into the
// diagnosis log. The log server reports the monthly average of the last year
// once at its start.
#pragma once

#include <cstdint>
#include <ctime>

// The result of the last report.
extern uint32_t ulMsgAverage;

enum : int {
    MSGTALLY_MONTH_TOTAL = 0,    // from the first of this month to today
    MSGTALLY_YEAR_AVERAGE = 1,   // the monthly average from this day last year to today
};

// Reports for today (local time). The result goes into ulMsgAverage and the
// diagnosis log; failures into the trace and the diagnosis log.
void Report(int mode);
// The same for the given day (tm_year, tm_mon and tm_mday are used).
void ReportAt(int mode, const struct tm& today);

// Months covered by a yearly average whose first counter row is dated
// firstDate (YYYY-MM-DD), today being month (1-12) and day: this month minus
// the first row's, one more when the first row's day lies before today's, and
// 12 more when that is not above 0; so between 1 and 12.
int MsgTallyMonths(const char* firstDate, int month, int day);
