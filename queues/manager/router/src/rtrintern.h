// Inside the router: the routing trace that collects text and writes it as
// diagnosis records, and the evaluation of one rule against a message.
#pragma once

#include <cstdint>
#include <string>

#include "ctltabls/btrecords.h"
#include "qmanager/qmgtbuf.h"

namespace qrouter {

// Text of a fixed-width field: up to its first zero, at most width bytes.
std::string fieldText(const char* field, size_t width);

// The routing trace: lines are collected and written under a title as one
// diagnosis record. A line holds at most 200 bytes and a record 1000; longer text
// is cut. With the trace off nothing is kept or written.
class RouteTrace {
public:
    explicit RouteTrace(bool on) : on_(on) {}
    void add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the collected text (a final line end removed, except under
    // "Ends ERROR") and starts a new record.
    void write(const char* title);

private:
    bool on_;
    std::string text_;
};

// Evaluates the rules of one message. Names are looked up in table 3 through the
// control table library; the message's fields are read within their widths.
class RuleEvaluator {
public:
    RuleEvaluator(const QMGTBUF& buffer, RouteTrace& trace) : buffer_(buffer), trace_(trace) {}
    // 1 the rule holds, 0 it does not, or minus a router code. A failing
    // condition leaves its "Error:" line in the trace.
    int rule(const BTRouteRec& record);

private:
    struct Condition;
    int condition(const BTRouteCond& cond, Condition& c);
    const QMGTBUF& buffer_;
    RouteTrace& trace_;
};

// The connector text of the trace.
const char* connectorText(uint16_t connector);

}  // namespace qrouter
