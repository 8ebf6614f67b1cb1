// The groups of the customization report that custrept writes into its report
// file. Each writes with the fixed line formats of the report; the indentation
// is taken as the first N characters of kReportBlanks ("%-.15s" and so on).
// The program has selected the second table area and loaded it, and is
// connected to the control database (or has tried to be: the component
// sections tell their own database errors).
#pragma once

#include <cstdio>

// Sixty blanks, the source of every indentation of the report.
extern const char kReportBlanks[];
// The page break between the groups and some sections.
inline constexpr char kReportPageBreak[] = "\f\n";

// Routing parameters: queues, fields, constants and routing conditions of the
// table area. false after a failure, whose text is written into the report (the
// report then ends with exit code 1).
bool ReportRoutingParameters(FILE* report);
// The system data box of the system configuration group; false as above.
bool ReportSystemData(FILE* report);

// The component sections, read from the control database: each writes its own
// failures into the report and never ends it.
void ReportZOV(FILE* report);
void ReportHostLink(FILE* report);
void ReportAutoPrint(FILE* report);
void ReportAlarms(FILE* report);

// Which groups a sections word selects: its exact text "1" to "7" (the sum of
// 1 routing, 2 component data, 4 system configuration); any other text
// selects none.
struct ReportGroups {
    bool routing = false;
    bool component = false;
    bool system = false;
};
ReportGroups ReportGroupsOf(const char* sections);

// The groups after the report's head: the routing parameters, then the
// component data and the system configuration, each of these after a page
// break when a group stands before it. false when a routing or system data
// failure ends the report.
bool ReportGroupsWrite(FILE* report, const ReportGroups& groups);
