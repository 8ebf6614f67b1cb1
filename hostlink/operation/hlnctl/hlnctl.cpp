// hlnctl: the operator's control command of the host link. One command per
// call on the ACT that hldmon holds: change the operating state of ASPs and the
// connection data of partner nodes, set traces and the daemon's timers, reset
// error and rate information, and ask the daemon to end. "sc" reads commands
// from standard input and runs each in its own hlnctl child, so that a
// child's failure does not end the conversation. The displays, the analysis
// and the configuration export are in hlnshow.cpp; the probes and the partner
// ASP commands run the outbound P1 processor in this process.
//
// Every command that changes the ACT or asks a partner to change its ASPs is
// for administrators only (the caller's account as the kernel gives it), as
// is the export; each accepted change goes to the user log with the user, the
// command and its parameters.
#include <netdb.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include "basetool/cmdargs.h"
#include "daemnapi/daemnapi.h"
#include "dmnobjts/dmnobjts.h"
#include "hlnkcomn/act.h"
#include "hlnkcomn/pdu.h"
#include "hlnkcomn/probe.h"
#include "hlnkprot/ozwp1o.h"
#include "hlnkprot/ozwtco.h"
#include "hlnshow.h"
#include "loglibry/zaru.h"
#include "osfacet/setidguard.h"
#include "osfacet/signals.h"
#include "usrclss/user.h"

namespace {

// Runs one operator command against the shared control table. The main function attaches the
// table, and dispatch picks a handler by the letters of the first argument. A handler that changes
// something checks its parameters and the caller's authority, looks up the ASP or node entry,
// writes straight into the shared memory, signals the daemon where it must react at once, and then
// logs. The handlers share the argument vector, the folded resource name and the current entry as
// globals, so a lookup has to come before any use of them. Conversation mode keeps this state
// fresh by giving each command a process of its own.
const char* kUsage =
    "Usage: hlnctl [command [parameter [parameter]]]\n"
    "Lists, changes and controls the host link's application control table (ACT).\n"
    "Without a command the command summary is printed; 'hlnctl hx' lists every command.\n";

// Longest conversation line and word.
constexpr size_t kLineMax = 259;
// Both limits are inclusive, since the tests use "greater than": a line of 259 characters and a
// word of 83 still pass, while 260 and 84 are refused.
constexpr size_t kWordMax = 83;
// Action index of the user log rows of ACT changes ("CC").
constexpr int kUserLogAction = 7;
// The exit status when the command failed or could not run.
constexpr int EXIT_COMMAND_FAILED = 1;

// Points into the memory shared with the daemon once main has attached it. The handlers use it
// without a null check, because main leaves before dispatch when attaching fails.
ACT_HEADER* act = nullptr;
int gArgc = 0;
char** gArgv = nullptr;
// Set by findAsp and findIsc and null until then. Use these two only after the matching lookup
// returned true, since a failed lookup leaves a null pointer behind.
ACT_ASP_ENTRY* curAsp = nullptr;
ACT_ISC_ENTRY* curIsc = nullptr;
// Holds the name from the latest takeName call, eight characters and a terminator. Each lookup
// overwrites it, so a handler that works with two names must copy the first one away before it
// folds the second.
char resName[9] = "";

// A missing argument reads as an empty string, so callers can look at the first character or
// compare the text without checking the argument count.
const char* arg(int i) { return i < gArgc ? gArgv[i] : ""; }
// Gives one letter of the command word, or a zero byte past its end. Handlers rely on that zero to
// tell "lx" from "lxi" and to find a missing fourth character; for "sta2", letter(3) is '2'.
char letter(int i) {
    const char* c = arg(1);
    return std::strlen(c) > static_cast<size_t>(i) ? c[i] : '\0';
}

// Clears the whole field before copying, so no tail of a longer old value stays in the shared
// table. At most width - 1 bytes are copied and the last one stays zero: with a width of 9, a name
// of 12 characters keeps its first 8. The width must be at least 1.
void setText(char* field, size_t width, const char* value) {
    std::memset(field, 0, width);
    std::memcpy(field, value, std::min(std::strlen(value), width - 1));
}

// The resource name as the lookups compare it: 8 characters, upper case.
void takeName(const char* name) {
    size_t i = 0;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 may be. With this loop "nodeb" becomes "NODEB", and
    // "asplongname" becomes "ASPLONGN".
    for (; i < 8 && name[i] != '\0'; ++i) resName[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    resName[i] = '\0';
}

// Folds the name, looks it up and leaves the entry in curAsp for the caller. On a miss the error
// line has already been written with the folded name, so a caller simply returns.
bool findAsp(const char* name) {
    takeName(name);
    curAsp = ozwlae(resName, act);
    if (curAsp == nullptr) hlnshow::failLine("\nHLNCTL_lae No ACT ASP entry found for local ASP %s\n\n", resName);
    return curAsp != nullptr;
}

// The partner node twin of findAsp. It replaces both curIsc and resName even when the lookup
// fails, which matters to a command that looks up two nodes in a row.
bool findIsc(const char* name) {
    takeName(name);
    curIsc = ozwlce(resName, act);
    if (curIsc == nullptr) hlnshow::failLine("\nHLNCTL_lce No ACT ISC entry found for partner node %s\n\n", resName);
    return curIsc != nullptr;
}

// --- administrators and the user log ---

QRXUUser* caller = nullptr;

// Answers false when there is no caller object or when that object is not valid, so an account
// that could not be determined has no administrator rights.
bool isAdmin() { return caller != nullptr && caller->isOk() && caller->isTypeAdmin(); }

// Refuses a change command of a caller who is no administrator.
bool mayChange() {
    // Handlers call this ahead of the lookup in the same condition. A caller without authority
    // therefore gets the refusal and no answer about whether the named entry exists.
    if (isAdmin()) return true;
    hlnshow::failLine("\nHLNCTL_adm Administrator authority is required to change the ACT (%s)\n\n", arg(1));
    return false;
}

void logChange() {
    std::string text = "hlnctl";
    // At most three arguments are logged, in the spelling the user typed. "hlnctl chc nodeb host1"
    // is logged as exactly that text, even though the change itself was made to NODEB.
    for (int i = 1; i < gArgc && i < 4; ++i) text += std::string(" ") + gArgv[i];
    // Logging comes after the change has been made. If the log row cannot be written, the caller
    // gets an error line, but the table keeps its new value.
    if (userlog(kUserLogAction, "ZLINK", "hlnctl", caller != nullptr ? caller->id() : "", text.c_str()) != 0)
        hlnshow::failLine("HLNCTL_log The change could not be written to the user log\n");
}

// --- telling the daemon ---

void tellDaemon() {
    // The alarm carries no data of its own. Whatever the daemon is to find in the table has to be
    // stored before this call, and a failed signal does not take the stored request back.
    if (localSignals->kill(static_cast<long>(act->daemonPid), QRX_SIG_ALARM) == QRX_SIG_FAILED) {
        // The error number is fetched once and kept, so both lines below report the same one
        // whatever the output calls do in between.
        const int e = static_cast<int>(localSignals->getLastError());
        hlnshow::failLine("HLNCTL_sal Send SIGALRM to HLDMON failed, errno=%d\n", e);
        std::printf("HLNCTL_sal Errno %d : %s\n", e, std::strerror(e));
    }
}

// --- help texts ---

void summary() {
    // These rows are text only and dispatch does not read them. A new command needs its branch in
    // the dispatch path as well as rows here, in the extended list and in its family's help.
    static const char* rows[][2] = {
        {"analyze", "a, aih"},
        {"analyze process err", "asa asp_nm, ara asp_nm, arc p_node, aic p_node"},
        {"change TCP/IP parms", "chc pn hn, cpc pn p#, ccc pn p#"},
        {"change SNA parms", "cdc pn dn, ctc pn tp"},
        {"change other parms", "cfc pn ff, cgc pn dn"},
        {"configuration export", "cx, cx fn"},
        {"display parameters", "dpa asp_nm, dpc p_node, dph"},
        {"display status", "dsa asp_nm, dsc p_node, dsd, dsh"},
        {"display explanation", "dxd diag_code"},
        {"end acc conv mode", "x, end"},
        {"help", "h, ha, hc, hd, hl, hm, hp, hr, hs, hx"},
        {"list ACT and ec", "l, la, laa, lc, le"},
        {"list msg xfer rates", "lx, lxi, lxo, lxr"},
        {"l-ASP operating", "mda, mea, mha, mka, msa"},
        {"p-ASP operating", "pda, pea, pha, pka, psa"},
        {"send T- or R-Probe", "pta asp_nm, pra asp_nm"},
        {"reset", "re, rta, rtc, rtd, rtp, rx"},
        {"set trace info", "sta, stc, std, stp, stx"},
        {"set trace wrap limit", "swa, swc, swp"},
        {"start or set", "sc, srt, sst"},
        {"terminate daemon", "trm HLDMON, trm daemon"},
    };
    std::printf("\nHLNCTL_hlp Summary of HLNCTL commands:\n\n");
    for (const auto& r : rows) std::printf("HLNCTL_hlp %-22s: %s\n", r[0], r[1]);
    std::printf("\nHLNCTL_hlp To get extended help information, enter   hlnctl hx | pg\n\n");
}

void extendedHelp() {
    static const char* rows[][3] = {
        {"a", "", "lists ASPs and partner nodes with error information"},
        {"asa", "asp_nm", "error analysis of the sending ASP"},
        {"ara", "asp_nm", "error analysis of the receiving ASP"},
        {"arc", "p_node", "error analysis of the routing process"},
        {"aic", "p_node", "error analysis of the inbound process"},
        {"aih", "", "analysis of unsolicited inbound errors"},
        {"ccc", "pn [p#]", "sets the TCP/IP MSC port, or makes it inoperable"},
        {"cdc", "pn [dn]", "sets or removes the SNA symbolic destination"},
        {"cfc", "pn ff", "sets the ISC flag byte"},
        {"cgc", "pn [gn]", "sets or erases the gateway node"},
        {"chc", "pn [hn]", "sets or removes the TCP/IP host name"},
        {"cpc", "pn [p#]", "sets the TCP/IP message port, or makes it inoperable"},
        {"ctc", "pn [tp]", "sets or removes the partner TP name"},
        {"cx", "[fn]", "exports the ACT configuration"},
        {"dpa", "asp_nm", "displays the parameters of an ASP entry"},
        {"dpc", "p_node", "displays the parameters of an ISC entry"},
        {"dph", "", "displays the ACT header information"},
        {"dsa", "asp_nm", "displays the status of an ASP entry"},
        {"dsc", "p_node", "displays the status of an ISC entry"},
        {"dsd", "", "displays the daemon's activity trace"},
        {"dsh", "", "displays the status of the ACT header"},
        {"dxd", "diag_code", "explains a diagnostic code"},
        {"h..", "", "help texts (h, ha, hc, hd, hl, hm, hp, hr, hs, hx)"},
        {"l..", "", "lists (l, la, laa, lc, le)"},
        {"lx.", "", "message transfer rates (lx, lxi, lxo, lxr)"},
        {"mda", "asp_nm", "disables the receiving ASP"},
        {"mea", "asp_nm", "enables the receiving ASP"},
        {"mha", "asp_nm", "sets the sending ASP into HOLD status"},
        {"mka", "asp_nm", "requests the start of the sending ASP"},
        {"msa", "asp_nm", "sets the sending ASP into NOHOLD status and starts it"},
        {"p.a", "asp_nm", "partner ASP operating (pda, pea, pha, pka, psa)"},
        {"pra", "asp_nm", "sends an R-Probe to the partner ASP"},
        {"pta", "asp_nm", "sends a T-Probe to the partner ASP"},
        {"re", "", "resets all error information in the ACT"},
        {"rta", "asp_nm", "switches the trace of the sending ASP off"},
        {"rtc", "", "switches the trace of HLTCIN off"},
        {"rtd", "", "resets the trace directory path"},
        {"rtp", "", "switches the trace of HLAPIN off"},
        {"rx", "", "resets the transfer rate counters"},
        {"sc", "", "starts (or, inside it, ends) the conversation mode"},
        {"srt", "seconds", "sets the daemon's retry time interval (0...3600)"},
        {"sst", "seconds", "sets the daemon's sleep time interval (1...3600)"},
        {"sta?", "asp_nm", "sets the trace level of the sending ASP (0,1,2,3,9)"},
        {"stc?", "", "sets the trace level of HLTCIN"},
        {"std", "path", "sets the trace directory path"},
        {"stp?", "", "sets the trace level of HLAPIN"},
        {"stx?", "", "switches the daemon's external trace off (0) or on"},
        {"swa?", "asp_nm", "sets the trace file wrap limit of the sending ASP"},
        {"swc?", "", "sets the trace file wrap limit of HLTCIN"},
        {"swp?", "", "sets the trace file wrap limit of HLAPIN"},
        {"trm", "HLDMON", "asks the daemon to end (also: trm daemon)"},
        {"x", "", "ends the conversation mode (also: end)"},
    };
    std::printf("\nHLNCTL_hlx The commands supported by HLNCTL are:\n\n");
    for (const auto& r : rows) std::printf("HLNCTL_hlx %-5s %-10s %s\n", r[0], r[1], r[2]);
    std::printf("\nHLNCTL_hlx Command names must be entered in lower case letters\n");
    std::printf("HLNCTL_hlx Resource names are translated to upper case letters\n\n");
}

void helpOf(char family) {
    // Serves both the h commands and handlers that answer an incomplete or unknown command with
    // their family's text. A zero byte or a letter without a case leads to the summary, so callers
    // may pass a letter that has no help of its own.
    switch (family) {
    case 'a':
        std::printf("\nHLNCTL_hla Help information regarding the HLNCTL analyze command:\n\n"
                    "  send message process       asa asp_nm\n"
                    "  receive message process    ara asp_nm\n"
                    "  inbound message process    aic p_node\n"
                    "  message routing process    arc p_node\n"
                    "  inbound conversation       aih\n"
                    "  a lists every ASP and partner node with error information.\n\n");
        break;
    case 'c':
        std::printf("\nHLNCTL_hlc Help information regarding the HLNCTL change command:\n\n"
                    "  chc pn [hn]   TCP/IP host name of partner node pn (none: removed)\n"
                    "  cpc pn [p#]   TCP/IP message port, 1000...32000 (none: inoperable)\n"
                    "  ccc pn [p#]   TCP/IP MSC port, 1000...32000 (none: inoperable)\n"
                    "  cdc pn [dn]   SNA symbolic destination name (none: removed)\n"
                    "  ctc pn [tp]   partner TP name (none: the SI profile's is used)\n"
                    "  cfc pn ff     ISC flag byte in two hexadecimal characters\n"
                    "  cgc pn [gn]   gateway node on the route to pn (none: erased)\n"
                    "  cx [fn]       exports the ACT configuration\n\n");
        break;
    case 'd':
        std::printf("\nHLNCTL_hld Help information regarding the HLNCTL display command:\n\n"
                    "  Classes: ACT header (h), ASP entry (a), ISC entry (c), diagnostic code and daemon (d).\n"
                    "  Kinds: parameters (dp.), status (ds.), explanation (dxd).\n"
                    "  dpa asp_nm, dpc p_node, dph, dsa asp_nm, dsc p_node, dsd, dsh, dxd diag_code\n\n");
        break;
    case 'l':
        std::printf("\nHLNCTL_hll Help information regarding the HLNCTL list command:\n\n"
                    "  l the whole ACT, la the ASP entries, laa the active ASPs, lc the ISC entries,\n"
                    "  le the error classes; lx, lxi, lxo, lxr the average message transfer rates in\n"
                    "  messages per hour, saved in the ACT at the end of an application support or\n"
                    "  routing process.\n\n");
        break;
    case 'm':
        std::printf("\nHLNCTL_hlm Help information regarding ASP operating commands:\n\n"
                    "  Local ASP:   mda (disable), mea (enable), mha (hold), mka (kickoff), msa (start)\n"
                    "  Partner ASP: pda (disable), pea (enable), pha (hold), pka (kickoff), psa (start)\n\n");
        break;
    case 'p':
        std::printf("\nHLNCTL_hpr Help information regarding the HLNCTL send probe command \n"
                    "  pta asp_nm   T-Probe: tests the conversation to the partner ASP\n"
                    "  pra asp_nm   R-Probe: asks the partner ASP for its status\n"
                    "  A fourth character 1 or 2 (pta1, pra2) sets the trace level of the probe.\n\n");
        break;
    case 'r':
        std::printf("\nHLNCTL_hll Help information regarding the HLNCTL reset command:\n\n"
                    "  re all error information, rx the transfer rate counters,\n"
                    "  rta asp_nm, rtc, rtp trace off (level 0) for an ASP, HLTCIN, HLAPIN,\n"
                    "  rtd the trace directory path (traces disabled).\n\n");
        break;
    case 's':
        std::printf("\nHLNCTL_hll Help information regarding the HLNCTL set command:\n\n"
                    "  sta? asp_nm, stc?, stp?: trace level by the fourth character: 0 off, 1 minimum,\n"
                    "    2 medium, 3 maximum, 9 time trace\n"
                    "  swa? asp_nm, swc?, swp?: trace file wrap limit 0...9 (fourth character)\n"
                    "  stx?: external daemon trace, 0 temporarily disabled, else active\n"
                    "  std path: trace directory, an existing directory under the log directory ending in /\n"
                    "  sst seconds, srt seconds: daemon sleep and retry interval; sc conversation mode\n\n");
        break;
    case 'x': extendedHelp(); break;
    default: summary(); break;
    }
}

// --- ASP operating ---

void aspOperating() {
    if (gArgc < 3) {
        hlnshow::failLine("\nHLNCTL_mop Specify local ASP name with this command");
        helpOf('m');
        return;
    }
    const char op = letter(1);
    // strchr also finds the terminating zero of its string, so a missing second letter would count
    // as a match without the extra test. The switch below relies on this check: past it, op is one
    // of the five letters and a case always runs.
    if (std::strchr("dehks", op) == nullptr || op == '\0') {
        helpOf('m');
        return;
    }
    // Authority is tested first, then the name. When either fails, its message is already out, and
    // neither the table nor the user log is touched.
    if (!mayChange() || !findAsp(arg(2))) return;
    switch (op) {
    case 'd':
        // The disabled flag concerns the receiving side of the ASP and inHold the sending side.
        // The two are independent, so mda leaves a hold in place and msa does not enable a
        // disabled receiver.
        curAsp->disabled = 1;
        std::printf("\nHLNCTL_mda Receiving ASP %s has been disabled\n\n", resName);
        break;
    case 'e':
        curAsp->disabled = 0;
        std::printf("\nHLNCTL_mea Receiving ASP %s has been enabled\n\n", resName);
        break;
    case 'h':
        curAsp->inHold = 1;
        std::printf("\nHLNCTL_mha Sending ASP %s has been set to HOLD\n\n", resName);
        break;
    case 'k':
        // Kickoff requests a start but leaves inHold as it is, while the 's' case also clears the
        // hold. The request is stored before the alarm, so the woken daemon can find it.
        curAsp->startRequest = 1;
        tellDaemon();
        std::printf("\nHLNCTL_mka Start of sending ASP %s has been requested\n\n", resName);
        break;
    case 's':
        // Both fields are written before the daemon is signalled. With the alarm first, it could
        // look at the entry while the hold was still set and the start not yet requested.
        curAsp->inHold = 0;
        curAsp->startRequest = 1;
        tellDaemon();
        std::printf("\nHLNCTL_msa Sending ASP %s has been set to NOHOLD\n", resName);
        std::printf("HLNCTL_msa Start of sending ASP %s has been requested\n\n", resName);
        break;
    }
    logChange();
}

// --- partner node changes ---

// A port 1000...32000, else -1.
long portOf(const char* text) {
    char* end = nullptr;
    errno = 0;
    // errno is cleared beforehand because strtol sets it on overflow but does not reset it on
    // success. The end pointer rejects text without digits and text with a tail: "1414" gives
    // 1414, while "999", "32001" and "1414x" give -1.
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < 1000 || v > 32000) return -1;
    return v;
}

// Handles the three-letter commands c?c, where the middle letter selects the field of the partner
// node's entry. A missing or empty last parameter clears the field, except for the flag byte,
// which needs a value. Cases that succeed leave by break and reach the log call at the end; cases
// that fail return before it.
void changeNode() {
    const char c2 = letter(1);
    // The command must be exactly three letters and end in 'c'. The zero test is needed because
    // strchr would accept a missing second letter as a match for the end of its list.
    if (letter(2) != 'c' || std::strchr("cdfghpt", c2) == nullptr || c2 == '\0' || letter(3) != '\0') {
        helpOf('c');
        return;
    }
    if (gArgc < 3) {
        static const char* asks[][2] = {
            {"d", "\nHLNCTL_cdc Specify partner node and SNA symbolic destination name"},
            {"t", "\nHLNCTL_ctc Specify partner node and partner TP name"},
            {"f", "\nHLNCTL_cfc Specify partner node and two hexadecimal characters"},
            {"g", "\nHLNCTL_cgc Specify partner and gateway node names with cgc command"},
            {"h", "\nHLNCTL_chc Specify partner node and TCP/IP host name"},
            {"p", "\nHLNCTL_cpc Specify partner node and TCP/IP port number"},
            {"c", "\nHLNCTL_ccc Specify partner node and TCP/IP port number"},
        };
        for (const auto& a : asks)
            if (a[0][0] == c2) hlnshow::failLine("%s", a[1]);
        helpOf('c');
        return;
    }
    if (!mayChange() || !findIsc(arg(2))) return;
    // The folded node name is saved here because the cases below call takeName or findIsc again
    // for the second parameter, which overwrites resName. Without the copy the messages would show
    // the new value in place of the node.
    char node[9];
    std::strcpy(node, resName);
    // An empty argument counts the same as a missing one, so a script that passes "" for the last
    // parameter also clears the field.
    const bool value = gArgc > 3 && arg(3)[0] != '\0';
    switch (c2) {
    case 'd':
        if (!value) {
            setText(curIsc->symbolicDestination, sizeof curIsc->symbolicDestination, "");
            std::printf("\nHLNCTL_cdc SNA connection to partner node %s is removed\n\n", node);
        } else {
            // The destination goes through takeName, so it is stored in upper case and cut to
            // eight characters like a resource name. From here on resName is the destination and
            // the node's name is in the local copy.
            takeName(arg(3));
            setText(curIsc->symbolicDestination, sizeof curIsc->symbolicDestination, resName);
            std::printf("\nHLNCTL_cdc %s is now the SNA symbolic destination of partner node %s\n\n", resName, node);
        }
        break;
    case 't':
        if (!value) {
            setText(curIsc->tpName, sizeof curIsc->tpName, "");
            std::printf("\nHLNCTL_ctc Partner TP name in SI profile of node %s will be used\n\n", node);
        } else {
            takeName(arg(3));
            setText(curIsc->tpName, sizeof curIsc->tpName, resName);
            std::printf("\nHLNCTL_ctc %s will now be used as the TP name of partner node %s\n\n", resName, node);
        }
        break;
    case 'f': {
        if (!value) {
            hlnshow::failLine("\nHLNCTL_cfc Specify ACT ISC flags in two hex characters\n\n");
            return;
        }
        const char* v = arg(3);
        // Both characters are checked before anything is converted. A value of one character fails
        // at its terminating zero, so nothing behind the end of the argument is read.
        for (int i = 0; i < 2; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(v[i]))) {
                hlnshow::failLine("\nHLNCTL_cfc '%c' is not a hexadecimal character\n\n", v[i]);
                return;
            }
        // The two characters are copied into a terminated string of their own, so strtoul converts
        // just those: "1f" sets the byte to 0x1F, which is printed as 1F.
        const char two[3] = {v[0], v[1], '\0'};
        curIsc->iscFlags = static_cast<unsigned char>(std::strtoul(two, nullptr, 16));
        std::printf("\nHLNCTL_cfc ACT ISC flag byte for node %s has been set to %2.2X\n\n", node, curIsc->iscFlags);
        break;
    }
    case 'g': {
        if (!value) {
            setText(curIsc->gatewayNode, sizeof curIsc->gatewayNode, "");
            std::printf("\nHLNCTL_cgc Gateway node name of partner node %s is erased\n\n", node);
            break;
        }
        // The entry to be changed must be kept before the next lookup, because findIsc moves
        // curIsc to the gateway's entry. Writing through curIsc afterwards would change the wrong
        // node. The lookup also ensures that a gateway has an entry in this table.
        ACT_ISC_ENTRY* partner = curIsc;
        if (!findIsc(arg(3))) return;
        // Both names have been folded by takeName at this point, so a plain comparison is enough:
        // "nodeb" as the gateway of "NODEB" is recognised as the same node.
        if (std::strcmp(resName, node) == 0) {
            hlnshow::failLine("\nHLNCTL_cgc Partner and gateway node names must be different\n\n");
            return;
        }
        setText(partner->gatewayNode, sizeof partner->gatewayNode, resName);
        std::printf("\nHLNCTL_cgc Node %s is now a gateway for partner node %s\n\n", resName, node);
        break;
    }
    case 'h': {
        if (!value) {
            setText(curIsc->hostName, sizeof curIsc->hostName, "");
            std::printf("\nHLNCTL_chc TCP/IP connection to partner node %s is removed\n\n", node);
            break;
        }
        char host[65];
        // The host name is cut to 64 characters here, and this copy is the one that gets resolved,
        // stored and shown.
        setText(host, sizeof host, arg(3));
        addrinfo hints{};
        // Only an IPv4 result is asked for, so a name that resolves to IPv6 addresses alone is
        // reported as invalid. The entry is written after the lookup succeeds, and a failed one
        // leaves the old host name in place.
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0) {
            hlnshow::failLine("\nHLNCTL_chc Partner host %s is invalid\n\n", host);
            return;
        }
        // The resolved address is not kept; the lookup only proves that the name can be resolved
        // now. The entry stores the name, and the list from getaddrinfo has to be released here.
        freeaddrinfo(found);
        setText(curIsc->hostName, sizeof curIsc->hostName, host);
        // The port comes from the entry and is not changed by this command. After an earlier cpc
        // without a number the line shows port 0.
        std::printf("\nHLNCTL_chc Port %d at %s is now the TCP/IP address of node %s\n\n", curIsc->msgPort, host, node);
        break;
    }
    case 'p':
    case 'c': {
        // One case serves both ports of the entry: the reference makes the later assignments hit
        // msgPort for cpc and mscPort for ccc.
        uint16_t& port = c2 == 'p' ? curIsc->msgPort : curIsc->mscPort;
        const char* cmd = c2 == 'p' ? "cpc" : "ccc";
        if (!value) {
            // Zero is the stored sign for an inoperable connection. It cannot clash with a real
            // setting, because portOf accepts nothing below 1000.
            port = 0;
            std::printf("\nHLNCTL_%s TCP/IP %sconnection to partner node %s is now inoperable\n\n", cmd,
                        c2 == 'p' ? "" : "MSC ", node);
            break;
        }
        const long v = portOf(arg(3));
        if (v < 0) {
            hlnshow::failLine("\nHLNCTL_%s Port number %s is invalid, it must be 1000...32000\n\n", cmd, arg(3));
            return;
        }
        // The cast loses nothing, as portOf has limited the value to 32000, which fits 16 bits.
        port = static_cast<uint16_t>(v);
        std::printf("\nHLNCTL_%s Port %d at %s is now the TCP/IP %saddress of node %s\n\n", cmd, port, curIsc->hostName,
                    c2 == 'p' ? "" : "MSC ", node);
        break;
    }
    }
    logChange();
}

// --- set commands ---

// The decimal number of text modulo 65536; 0 for a text that is no number.
// A decimal number and nothing else.
bool isNumber(const char* text) {
    // Stricter than the strto functions, which accept leading blanks and a sign: "-1", "+5", " 7"
    // and an empty text are all refused here.
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

// Zero stands both for the number 0 and for text that cannot be converted, including text with a
// tail such as "10s". The sst command may treat it as invalid, because its range starts at 1; srt
// allows 0 and therefore has to ask isNumber first.
unsigned seconds(const char* text) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') return 0;
    return static_cast<unsigned>(v % 65536);
}

// A level is always one of 0, 1, 2, 3 and 9. A missing fourth character or one without a case
// gives 1, so plain "sta" sets the minimum level. The message tables depend on this set of values.
unsigned char levelOf(char c) {
    switch (c) {
    case '0': return 0;
    case '2': return 2;
    case '3': return 3;
    case '9': return 9;
    default: return 1;
    }
}

// The trace directory: at most 32 characters ending with "/", and an existing
// directory under the instance's log directory that is no symbolic link.
bool traceDirectoryAllowed(const char* path) {
    // The limit of 32 counts the closing slash and leaves room for the terminator in the 33 bytes
    // that setCommand fills.
    const size_t n = std::strlen(path);
    if (n == 0 || n > 32 || path[n - 1] != '/') return false;
    const char* logText = QRXDQueryText(8);
    if (logText == nullptr || *logText == '\0') return false;
    std::error_code ec;
    // The log directory is resolved first, so links on the way to it do not spoil the prefix
    // comparison below. A missing or empty log setting refuses any path.
    const std::filesystem::path logDir = std::filesystem::weakly_canonical(logText, ec);
    if (ec) return false;
    // The closing slash has to go before lstat, since a path ending in a slash makes the system
    // follow a link in the last position. With the slash left on, a link to a directory would look
    // like a directory.
    std::string trimmed(path, n - 1);
    struct stat st {};
    if (lstat(trimmed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const std::filesystem::path real = std::filesystem::canonical(trimmed, ec);
    if (ec) return false;
    // Every component must be the canonical one: no link anywhere on the way.
    if (real != std::filesystem::path(trimmed).lexically_normal()) return false;
    // The slash added to both sides keeps a neighbour with the same beginning out: "/i/logs2/"
    // does not start with "/i/logs/", though "/i/logs2" does start with "/i/logs". The size test
    // then excludes the log directory itself, where both strings are equal.
    const std::string l = logDir.string() + "/", r = real.string() + "/";
    return r.size() > l.size() && r.compare(0, l.size(), l) == 0;
}

// Selects by the second and third letter; a fourth one, where present, carries the value. Each
// branch stores its setting directly in the table, and a refused command returns before the log
// call.
void setCommand() {
    const char c2 = letter(1), c3 = letter(2);
    if (c2 == 'c' && c3 == '\0') return;  // "sc" is handled by the caller
    if (c2 == 'r' && c3 == 't') {
        if (gArgc < 3) {
            hlnshow::failLine("\nHLNCTL_srt Specify the new ACD retry time as srt command parameter\n\n");
            return;
        }
        // Needed because seconds gives 0 for bad text and 0 is a legal retry time. Without this
        // test, "srt abc" would set the interval to 0 where it now reports an error.
        if (!isNumber(arg(2))) {
            hlnshow::failLine("\nHLNCTL_srt ACD retry time parameter %s is invalid", arg(2));
            hlnshow::failLine("\nHLNCTL_srt Specify a number between 0 and 3600 as command parameter\n\n");
            return;
        }
        const unsigned v = seconds(arg(2));
        if (v > 3600) {
            hlnshow::failLine("\nHLNCTL_srt Maximum ACD retry time interval is 3600 seconds\n\n");
            return;
        }
        if (!mayChange()) return;
        act->retryInterval = static_cast<uint16_t>(v);
        std::printf("\nHLNCTL_srt The ACD retry time interval is set to %u seconds\n\n", v);
        logChange();
        return;
    }
    if (c2 == 's' && c3 == 't') {
        if (gArgc < 3) {
            hlnshow::failLine("\nHLNCTL_sst Specify the new ACD sleep time as sst command parameter\n\n");
            return;
        }
        const unsigned v = seconds(arg(2));
        if (v == 0) {
            hlnshow::failLine("\nHLNCTL_sst ACD sleep time parameter %s is invalid", arg(2));
            std::printf("\nHLNCTL_sst Specify a number between 1 and 3600 as command parameter\n\n");
            return;
        }
        if (v > 3600) {
            hlnshow::failLine("\nHLNCTL_sst Maximum ACD sleep time interval is 3600 seconds\n\n");
            return;
        }
        if (!mayChange()) return;
        // The new interval is stored before the alarm below goes out, so a daemon that wakes up
        // reads the new value and not the old one.
        act->sleepInterval = static_cast<uint16_t>(v);
        std::printf("\nHLNCTL_sst The ACD sleep time interval is set to %u seconds", v);
        std::printf("\nHLNCTL_sst An alarm is sent to the ZIBOL Link daemon\n\n");
        localSignals->kill(static_cast<long>(act->daemonPid), QRX_SIG_ALARM);
        logChange();
        return;
    }
    if (c2 == 't') {
        const char c4 = letter(3);
        if (c3 == 'a') {
            if (gArgc < 3) {
                hlnshow::failLine("\nHLNCTL_str Specify local ASP name with sta command\n");
                helpOf('s');
                return;
            }
            if (!mayChange() || !findAsp(arg(2))) return;
            curAsp->traceLevel = levelOf(c4);
            // The texts are ordered by level, with the time trace in the last place. Level 9 is
            // mapped to index 4 and levels 0 to 3 index directly; a new value in levelOf would
            // need a text and a mapping here and in the table for the two programs below.
            static const char* texts[] = {"\nHLNCTL_str Trace for ASP %s has been switched off\n\n",
                                          "\nHLNCTL_str Minimum trace level has been set for ASP %s\n\n",
                                          "\nHLNCTL_str Medium trace level has been set for ASP %s\n\n",
                                          "\nHLNCTL_str Maximum trace level has been set for ASP %s\n\n",
                                          "\nHLNCTL_str Time trace level has been set for ASP %s\n\n"};
            const unsigned char l = curAsp->traceLevel;
            std::printf(texts[l == 9 ? 4 : l], resName);
        } else if (c3 == 'c' || c3 == 'p') {
            if (!mayChange()) return;
            // The reference picks the level field of HLTCIN or HLAPIN in the table header. These
            // two are set per host link and not per ASP, which is why no name is asked for.
            unsigned char& level = c3 == 'c' ? act->tciTraceLevel : act->tpiTraceLevel;
            level = levelOf(c4);
            static const char* kinds[] = {"trace has been switched off", "minimum trace level has been set",
                                          "medium trace level has been set", "maximum trace level has been set",
                                          "time trace level has been set"};
            std::printf("\nHLNCTL_str %s %s\n\n", c3 == 'c' ? "HLTCIN" : "HLAPIN", kinds[level == 9 ? 4 : level]);
        } else if (c3 == 'd') {
            if (gArgc < 3) {
                hlnshow::failLine("\nHLNCTL_str Specify trace directory path name with std command\n");
                helpOf('s');
                return;
            }
            if (!mayChange()) return;
            if (!traceDirectoryAllowed(arg(2))) {
                hlnshow::failLine("\nHLNCTL_str Trace directory path must be smaller than 33 characters");
                std::printf("\nHLNCTL_str ... and end with a slash (/ on UXQ, \\ on NT)\n");
                std::printf("HLNCTL_str It must be an existing directory under the log directory, not a link\n\n");
                return;
            }
            // The old path is printed before setText overwrites it, as it is not kept anywhere in
            // this process.
            std::printf("\nHLNCTL_str Old trace directory path name was %s",
                        act->traceDirectory[0] ? act->traceDirectory : "empty");
            // The width of 33 matches the longest path the check lets through: 32 characters and
            // the terminating zero, so an accepted path is never cut.
            setText(act->traceDirectory, 33, arg(2));
            std::printf("\nHLNCTL_str New trace directory path name  is %s\n\n", act->traceDirectory);
        } else if (c3 == 'x') {
            if (!mayChange()) return;
            // State '0' is final for this command: it reports that and returns without a change or
            // a log row. Otherwise the state only moves between '1' for temporarily disabled and
            // '2' for active, so stx cannot bring about '0' itself.
            if (act->extTraceState == '0') {
                std::printf("\nHLNCTL_str HLDMON external trace is permanently disabled\n\n");
                return;
            }
            // A '0' as fourth character selects the disabled state. Anything else, including no
            // character at all, activates the trace, so plain "stx" switches it on.
            act->extTraceState = c4 == '0' ? '1' : '2';
            std::printf(c4 == '0' ? "\nHLNCTL_str HLDMON external trace has been temporarily disabled\n\n"
                                  : "\nHLNCTL_str HLDMON external trace has been activated\n\n");
        } else {
            helpOf('s');
            return;
        }
        logChange();
        return;
    }
    if (c2 == 'w' && (c3 == 'a' || c3 == 'c' || c3 == 'p')) {
        const char c4 = letter(3);
        // Unlike the trace level there is no default here: a missing fourth character is a zero
        // byte, lies below '0' and is refused. "swa5" gives a wrap limit of 5.
        if (c4 < '0' || c4 > '9') {
            hlnshow::failLine("\nHLNCTL_stw Specify the trace file wrap limit as the fourth character\n");
            std::printf("HLNCTL_stw of the ACC command code (0...9).\n");
            helpOf('s');
            return;
        }
        const int wrap = c4 - '0';
        if (c3 == 'a') {
            if (gArgc < 3) {
                hlnshow::failLine("\nHLNCTL_stw Specify local ASP name with swa command\n");
                helpOf('s');
                return;
            }
            if (!mayChange() || !findAsp(arg(2))) return;
            curAsp->traceWrap = static_cast<unsigned char>(wrap);
            std::printf("\nHLNCTL_stw Trace file wrap limit for ASP %s has been set to %d\n\n", resName, wrap);
        } else {
            if (!mayChange()) return;
            (c3 == 'c' ? act->tciTraceWrap : act->tpiTraceWrap) = static_cast<unsigned char>(wrap);
            std::printf("\nHLNCTL_stw %s trace file wrap limit has been set to %d\n\n", c3 == 'c' ? "HLTCIN" : "HLAPIN",
                        wrap);
        }
        logChange();
        return;
    }
    helpOf('s');
}

// --- reset commands ---

void resetErrors() {
    // Clears the error fields in the header first, then in each ASP entry and each partner node
    // entry. A new error field in one of these structures has to be added here, or it would
    // survive the re command.
    act->inApplRc = act->inApplRs = act->inApplErr = 0;
    act->inTcpRc = act->inTcpRs = act->inTcpErr = 0;
    act->inP1Rc = act->inP1Rs = 0;
    for (int i = 0; i < act->aspCount; ++i) {
        ACT_ASP_ENTRY* a = ozwAspAt(act, i);
        a->sendStatus = 0;
        a->recvStatus = 0;  // the word before the ASO status code
        a->asoRc = a->asoRs = a->p2oRc = a->p2oRs = a->p1oRc = a->p1oRs = 0;
        a->asiRc = a->asiRs = a->p2iRc = a->p2iRs = a->p1iRc = a->p1iRs = 0;
        // The marks are cleared through the same functions that set them and not by writing the
        // fields here. The probe releases its ASP with the same ozwMarkSending call.
        ozwMarkSending(a, false);
        ozwMarkReceiving(a, false);
    }
    for (int i = 0; i < act->iscCount; ++i) {
        ACT_ISC_ENTRY* c = ozwIscAt(act, i);
        c->outApplRc = c->outApplRs = c->outApplErr = 0;
        c->outTcpRc = c->outTcpRs = c->outTcpErr = 0;
        c->inApplRc = c->inApplRs = c->inApplErr = 0;
        c->inTcpRc = c->inTcpRs = c->inTcpErr = 0;
        c->errReportRc = 0;
        // Zeroing the first byte is enough to make the diagnostic text empty for code that reads
        // it as a string; the remaining bytes keep their old content.
        c->errReportDiag[0] = 0;
        c->inApplRouteRc = c->inApplRouteRs = c->inApplRouteErr = 0;
        c->inTcpRouteRc = c->inTcpRouteRs = c->inTcpRouteErr = 0;
        c->p1RouteRc = c->p1RouteRs = 0;
        c->outApplRouteRc = c->outApplRouteRs = c->outApplRouteErr = 0;
        c->outTcpRouteRc = c->outTcpRouteRs = c->outTcpRouteErr = 0;
        c->routeErrReportRc = 0;
        c->routeErrReportDiag[0] = 0;
        c->routingActive = 0;  // the byte after the routing second counter
    }
    std::printf("\nHLNCTL_rei All error information in the ACT is reset\n\n");
}

// Branches that made a change run on to the single log call at the end, while refused or
// incomplete commands return before it. A new branch has to follow the same pattern, so that the
// log holds accepted resets only.
void resetCommand() {
    const char c2 = letter(1), c3 = letter(2);
    if (c2 == 'e') {
        if (!mayChange()) return;
        resetErrors();
    } else if (c2 == 'x') {
        if (!mayChange()) return;
        for (int i = 0; i < act->aspCount; ++i) {
            ACT_ASP_ENTRY* a = ozwAspAt(act, i);
            // Messages and seconds are cleared together because a rate is the quotient of the two.
            // Clearing just one would make the next rate combine old and new activity; with both
            // at zero, rateLine reports that no information is available.
            a->messagesSent = a->secondsSending = a->messagesReceived = a->secondsReceiving = 0;
        }
        for (int i = 0; i < act->iscCount; ++i) {
            ACT_ISC_ENTRY* c = ozwIscAt(act, i);
            c->messagesRouted = c->secondsRouting = 0;
        }
        std::printf("\nHLNCTL_rxi Message transfer information for lx has been reset\n\n");
    } else if (c2 == 't' && c3 == 'a') {
        if (gArgc < 3) {
            hlnshow::failLine("\nHLNCTL_rtr Specify local ASP name with rta command\n");
            helpOf('r');
            return;
        }
        if (!mayChange() || !findAsp(arg(2))) return;
        curAsp->traceLevel = 0;
        std::printf("\nHLNCTL_rtr Trace for ASP %s has been switched off\n\n", resName);
    } else if (c2 == 't' && (c3 == 'c' || c3 == 'p')) {
        if (!mayChange()) return;
        (c3 == 'c' ? act->tciTraceLevel : act->tpiTraceLevel) = 0;
        std::printf("\nHLNCTL_rtr %s trace has been switched off\n\n", c3 == 'c' ? "HLTCIN" : "HLAPIN");
    } else if (c2 == 't' && c3 == 'd') {
        if (!mayChange()) return;
        std::printf("\nHLNCTL_rtr Trace directory path name reset, ozw traces disabled");
        // The path is shown while it is still there, since the memset after it wipes the field. An
        // empty path is printed as the word "empty".
        std::printf("\nHLNCTL_rtr Trace directory path name was %s\n\n",
                    act->traceDirectory[0] ? act->traceDirectory : "empty");
        std::memset(act->traceDirectory, 0, sizeof act->traceDirectory);
    } else {
        helpOf('r');
        return;
    }
    logChange();
}

// --- termination ---

void terminate() {
    // Authority is checked before the name, so a caller without it learns nothing about which
    // names are accepted. This command prints its own refusal and does not use mayChange.
    if (!isAdmin()) {
        hlnshow::failLine("\nHLNCTL_trm UXQ root user authority is required to\n");
        std::printf("           terminate the ZIBOL Link Daemon.\n\n");
        return;
    }
    const char* name = arg(2);
    if (*name == '\0') {
        hlnshow::failLine("\nHLNCTL_trm Provide the name of the resource to be terminated\n\n");
        return;
    }
    // The comparison is exact and the name is not folded by takeName: "HLDMON" and "daemon" are
    // accepted, while "hldmon" is not.
    if (std::strcmp(name, "HLDMON") != 0 && std::strcmp(name, "daemon") != 0) {
        hlnshow::failLine("\nHLNCTL_trm Resource name %s is invalid\n\n", name);
        return;
    }
    // The request must be in the table before the alarm, so that the daemon finds it on waking. A
    // running conversation tests the same field after each child and ends itself when it is set.
    act->terminate = 's';
    tellDaemon();
    std::printf("\nHLNCTL_trm HLDMON termination requested\n\n");
    logChange();
}

// --- conversation mode ---

// Splits line into at most three words; false (with a message) when a word is
// too long.
bool splitLine(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    size_t i = 0;
    // Reading stops after the third word, so further words on the line are dropped without a
    // message. A blank line gives an empty list and still counts as success; the conversation
    // turns that into its "?" command.
    while (words->size() < 3) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        if (j - i > kWordMax) {
            hlnshow::failLine("HLNCTL_cvm A word of more than %zu characters is not accepted\n", kWordMax);
            return false;
        }
        words->push_back(line.substr(i, j - i));
        i = j;
    }
    return true;
}

// The next command line: false at end of input (taken as "x").
bool readCommand(std::vector<std::string>* words, std::string* line) {
    for (;;) {
        std::printf("\nhlnctl ");
        // The prompt does not end in a newline, so without the flush it could stay in the buffer
        // while the program already waits for input.
        std::fflush(stdout);
        if (!std::getline(std::cin, *line)) {
            // End of input is delivered as an ordinary "x", so the conversation loop ends by its
            // normal path and need not look at the return value.
            words->assign({"x"});
            return false;
        }
        if (line->size() > kLineMax) {
            hlnshow::failLine("HLNCTL_cvm An input line of more than %zu characters is not accepted\n", kLineMax);
            // A line that is too long, or one with a word that is too long, is reported and the
            // prompt appears again. The caller therefore never receives a partly split command.
            continue;
        }
        if (splitLine(*line, words)) return true;
    }
}

// Repeats the cycle of reading a line, adjusting its words, starting a child with them and waiting
// for it. The child attaches the table for itself, while this process only watches two table
// fields to learn whether the conversation may go on.
void conversation() {
    QRXOSProcess process;
    std::printf("\nHLNCTL_cvm ACC conversation mode started\n");
    std::printf("HLNCTL_cvm Enter ACC commands, type 'x' or 'end' to exit\n");
    char self[PATH_MAX] = "";
    // The link in /proc names the running program itself, so children run the same binary whatever
    // the search path says. readlink does not add a terminator, which is why one byte is held back
    // and the zero is set by hand.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) self[n] = '\0';
    std::vector<std::string> w;
    std::string line;
    bool first = true;
    for (;;) {
        readCommand(&w, &line);
        if (w.empty()) {
            std::printf("HLNCTL ?\n");
            // The "?" is sent through a child like any command. The dispatch there has no case for
            // it, so a blank line brings up the command summary.
            w.assign({"?"});
        }
        // Inside a conversation "sc" means leaving it. As every word that begins with "sc" is
        // turned into "x" here, no child starts a second conversation inside the first.
        if (w[0].rfind("sc", 0) == 0) w[0] = "x";
        // From the second turn on, words after a help, list, "?" or exit command are dropped,
        // since none of these takes a parameter.
        if (!first && std::strchr("?hlx", w[0][0]) != nullptr) w.resize(1);
        // The table is shared memory that can lose its content between two commands. If its name
        // no longer begins with OZWACT, the command just typed is replaced by "x" and not run.
        if (!first && std::strncmp(act->name, "OZWACT", 6) != 0) {
            w.assign({"x"});
            hlnshow::failLine("\nHLNCTL_cvm ACT is not accessible, ACC conv end forced\n\n");
        }
        first = false;
        while (w.size() < 3) w.push_back("");
        std::printf("HLNCTL %-3s %s %s\n", w[0].c_str(), w[1].c_str(), w[2].c_str());
        // Any word that begins with 'x' ends the conversation, but "end" has to match exactly.
        // This comes after the echo, so the last command is still shown.
        if (w[0][0] == 'x' || w[0] == "end") break;
        std::string args = w[0];
        for (int i = 1; i < 3; ++i)
            if (!w[i].empty()) args += " " + w[i];
        // The buffer is emptied before the child starts, so the echo line stands ahead of the
        // child's own output when both write to the same place.
        std::fflush(stdout);
        if (process.start(self, args.c_str()) != 0) {
            hlnshow::failLine("HLNCTL_cvm Execl error, last error is %ld\n\n", process.getLastError());
            std::exit(0);
        }
        if (process.getChildPid() == 0) {
            hlnshow::failLine("HLNCTL_cvm Getting process child ID failed, last error %ld\n\n", process.getLastError());
            std::exit(0);
        }
        long code = 0;
        process.wait(code);
        // After a child has run "trm", or someone else has requested termination, the daemon is
        // going to end and its table with it, so no further command is read.
        if (act->terminate == 's') break;
    }
    std::printf("HLNCTL_cvm ACC conversation mode ended\n\n");
}

// --- lists ---

void headerList() {
    std::printf("\nHLNCTL_lth The length of the ACT header is %d bytes\n", static_cast<int>(sizeof(ACT_HEADER)));
    std::printf("HLNCTL_lth The ACT name             is %s\n", act->name);
    std::printf("HLNCTL_lth The local node name      is %s\n", act->localNode);
    std::printf("HLNCTL_lth To display ACT header parameters, enter dph\n");
    // Only return codes are looked at here, and the lists of ASPs and nodes do the same: an entry
    // counts as having error information when at least one of its layers has a nonzero code.
    if (act->inApplRc != 0 || act->inTcpRc != 0 || act->inP1Rc != 0) {
        std::printf("\nHLNCTL_lth The ACT header contains error information\n");
        std::printf("HLNCTL_lth To display the error information, enter dsh\n");
    }
}

// Each entry is printed with the command that leads on from it: dsa when one of the six return
// codes is set, otherwise dpa. The operator can copy the rest of the line as the next command.
void aspList() {
    std::printf("\nHLNCTL_lta The length of an ACT ASP entry is %d bytes\n", static_cast<int>(sizeof(ACT_ASP_ENTRY)));
    if (act->aspCount == 0) {
        std::printf("HLNCTL_lta There is no ASP entry in this ACT\n");
        return;
    }
    std::printf("HLNCTL_lta There are ASP entries in the ACT for:\n");
    for (int i = 0; i < act->aspCount; ++i) {
        const ACT_ASP_ENTRY* a = ozwAspAt(act, i);
        if (a->asoRc != 0 || a->p2oRc != 0 || a->p1oRc != 0 || a->asiRc != 0 || a->p2iRc != 0 || a->p1iRc != 0)
            std::printf("           Local ASP %-8s ==> display error information: dsa %s\n", a->localAsp, a->localAsp);
        else
            std::printf("           Local ASP %-8.8s --> %-8.8s   dis parameters: dpa %s\n", a->localAsp, a->partnerNode,
                        a->localAsp);
    }
}

void activeList() {
    std::printf("\nHLNCTL_laa Scanning the ACT for active ASPs\n");
    bool any = false;
    for (int i = 0; i < act->aspCount; ++i) {
        const ACT_ASP_ENTRY* a = ozwAspAt(act, i);
        // Sending and receiving are tested separately, so an ASP that is active both ways appears
        // on two lines. The flag behind the loop is set by either one.
        if (a->sendActive) std::printf("\nHLNCTL_laa Sending   ASP  %-8s is active", a->localAsp);
        if (a->recvActive) std::printf("\nHLNCTL_laa Receiving ASP  %-8s is active", a->localAsp);
        any = any || a->sendActive || a->recvActive;
    }
    if (!any) std::printf("\nHLNCTL_laa No active ASP found in the ACT");
    std::printf("\n");
}

void iscList() {
    std::printf("\nHLNCTL_ltc The length of an ACT ISC entry is %d bytes\n", static_cast<int>(sizeof(ACT_ISC_ENTRY)));
    if (act->iscCount == 0) {
        std::printf("HLNCTL_ltc There is no ISC entry in this ACT\n");
        return;
    }
    std::printf("HLNCTL_ltc There are ISC entries in the ACT for:\n");
    for (int i = 0; i < act->iscCount; ++i) {
        const ACT_ISC_ENTRY* c = ozwIscAt(act, i);
        // The five codes cover outbound, inbound and routing P1 errors of the node. A nonzero one
        // turns the suggested command from dpc into dsc.
        if (c->outApplRc != 0 || c->outTcpRc != 0 || c->inApplRc != 0 || c->inTcpRc != 0 || c->p1RouteRc != 0)
            std::printf("           P-node    %-8.8s ==> display error information: dsc %s\n", c->partnerNode,
                        c->partnerNode);
        else
            std::printf("           P-node    %-8.8s     display p-node parameters: dpc %s\n", c->partnerNode,
                        c->partnerNode);
    }
}

void errorClasses() {
    std::printf("\nHLNCTL_lec The ZIBOL Link error classes are:\n\n");
    static const struct {
        int number;
        const char* program;
    } layers[] = {{1, "OZWASO"}, {2, "OZWP2O"}, {3, "OZWP1O"}, {4, "OZWTPO"}, {5, "OZWTCO"},
                  {11, "HLAPIN"}, {12, "HLTCIN"}, {13, "OZWP1I"}, {14, "OZWP2I"}, {15, "OZWASI"}};
    for (const auto& l : layers) {
        std::printf("  %2d  Error code provided by %s\n", l.number, l.program);
        if (l.number == 5 || l.number == 15) std::printf("\n");
    }
    std::printf("  %2d  Formal PDU data element error reported by ozwcde()\n", 21);
    std::printf("  %2d  ZIBOL Link data element identifier (see ozwpdu.h)\n\n", 22);
    std::printf("  %2d  APPC services return code (see /usr/include/cmc.h)\n", 31);
    std::printf("  %2d  UXQ SNA services error number (see /usr/include/luxsna.h)\n", 32);
    std::printf("  %2d  UXQ services error number (see /usr/include/sys/errno.h)\n\n", 33);
}

// One rate line: messages times 3600 by seconds, in 32 bits as stored.
void rateLine(const char* prefix, const char* kind, const char* name, uint32_t messages, uint32_t secs) {
    // Zero seconds must be caught before the division, and zero messages would only yield a rate
    // of 0. As an example, 50 messages in 120 seconds give 180000 / 120 = 1500 messages per hour.
    if (messages == 0 || secs == 0)
        std::printf("%s  %s %-8s %s:             no transfer rate info available\n", prefix, kind, name,
                    kind[0] == 'A' ? " " : "");
    else
        std::printf("%s  %s %-8s %s:          %5d messages per hour\n", prefix, kind, name, kind[0] == 'A' ? " " : "",
                    static_cast<int>(static_cast<uint32_t>(messages * 3600u) / secs));
}

// Takes 'o' for sending, 'i' for receiving and treats any other letter as routing. The first two
// walk the ASP entries and the third the partner nodes, because routing counters are kept per
// node.
void rates(char which) {
    if (which == 'o' || which == 'i') {
        const char* prefix = which == 'o' ? "HLNCTL_lxo" : "HLNCTL_lxi";
        std::printf("\n%s %s ASP average message transfer rates are:\n", prefix, which == 'o' ? "Sending" : "Receiving");
        for (int i = 0; i < act->aspCount; ++i) {
            const ACT_ASP_ENTRY* a = ozwAspAt(act, i);
            if (which == 'o') rateLine(prefix, "ASP", a->localAsp, a->messagesSent, a->secondsSending);
            else rateLine(prefix, "ASP", a->localAsp, a->messagesReceived, a->secondsReceiving);
        }
    } else {
        std::printf("\nHLNCTL_lxr Routing process average message transfer rates are:\n");
        for (int i = 0; i < act->iscCount; ++i) {
            const ACT_ISC_ENTRY* c = ozwIscAt(act, i);
            rateLine("HLNCTL_lxr", "Node", c->partnerNode, c->messagesRouted, c->secondsRouting);
        }
    }
}

void listCommand() {
    const char c2 = letter(1), c3 = letter(2);
    if (c2 == '\0') {
        headerList();
        aspList();
        iscList();
    } else if (c2 == 'a') {
        if (c3 == 'a') activeList();
        else aspList();
    } else if (c2 == 'c' && c3 == '\0') {
        iscList();
    } else if (c2 == 'e' && c3 == '\0') {
        errorClasses();
    } else if (c2 == 'x' && (c3 == '\0' || ((c3 == 'i' || c3 == 'o' || c3 == 'r') && letter(3) == '\0'))) {
        if (c3 == '\0') {
            rates('o');
            rates('i');
            rates('r');
        } else {
            rates(c3);
        }
    } else {
        helpOf('l');
        return;
    }
    std::printf("\n");
}

// --- displays, analysis and export ---

// The parameter of a command that needs one, or null after the command's
// request for it and its family's help.
const char* nameParameter(const char* request, char family) {
    // An empty argument is treated as missing. Callers must test the result for null before the
    // lookup, as findAsp and findIsc read the name without a check.
    if (gArgc >= 3 && arg(2)[0] != '\0') return arg(2);
    std::printf("%s", request);
    helpOf(family);
    return nullptr;
}

void displayCommand() {
    const char c2 = letter(1), c3 = letter(2);
    // The whole command word is compared here and not just its letters, so a longer word such as
    // "dphx" ends in the help. The size test does the same for the four commands that are chosen
    // by letter.
    const std::string code(arg(1));
    if (code == "dph") {
        hlnshow::headerParameters(act);
    } else if (code == "dsh") {
        hlnshow::headerStatus(act);
    } else if (code == "dsd") {
        hlnshow::daemonTrace(act);
    } else if (code == "dxd") {
        if (gArgc < 3 || arg(2)[0] == '\0') {
            hlnshow::failLine("\nHLNCTL_xdc Enter a diagnostic code as dxd command parameter");
            helpOf('d');
        }
        hlnshow::explainCode(arg(2), arg(3));
    } else if ((c2 == 'p' || c2 == 's') && c3 == 'a' && code.size() == 3) {
        const char* name = nameParameter(c2 == 'p' ? "\nHLNCTL_dsa Specify local ASP name with dpa command"
                                                   : "\nHLNCTL_ssa Specify local ASP name with dsa command",
                                         'd');
        // The null test has to stand first: the short-circuit keeps a missing name from reaching
        // the lookup, which would read through the pointer.
        if (name == nullptr || !findAsp(name)) return;
        if (c2 == 'p') hlnshow::aspParameters(act, curAsp);
        else hlnshow::aspStatus(act, curAsp);
    } else if ((c2 == 'p' || c2 == 's') && c3 == 'c' && code.size() == 3) {
        const char* name = nameParameter(c2 == 'p' ? "\nHLNCTL_dsc Specify partner node name with dpc command"
                                                   : "\nHLNCTL_ssc Specify partner node name with dsc command",
                                         'd');
        if (name == nullptr || !findIsc(name)) return;
        if (c2 == 'p') hlnshow::iscParameters(act, curIsc);
        else hlnshow::iscStatus(act, curIsc);
    } else {
        helpOf('d');
    }
}

// Commands for one entry first ask for the name, then look it up, and only then hand the entry to
// the analysis in hlnshow. Because the names are matched as whole words, "asax" leads to the help
// and not to an analysis.
void analysisCommand() {
    const std::string code(arg(1));
    if (code == "a") {
        hlnshow::scan(act);
    } else if (code == "aih") {
        hlnshow::unsolicited(act);
    } else if (code == "asa" || code == "ara") {
        const char* name = nameParameter(code == "asa" ? "\nHLNCTL_asa Specify local ASP name with asa command"
                                                       : "\nHLNCTL_ara Specify local ASP name with ara command",
                                         'a');
        if (name == nullptr || !findAsp(name)) return;
        if (code == "asa") hlnshow::sending(act, curAsp);
        else hlnshow::receiving(act, curAsp);
    } else if (code == "arc" || code == "aic") {
        const char* name = nameParameter(code == "arc" ? "\nHLNCTL_arc Specify partner node name with arc command"
                                                       : "\nHLNCTL_aic Specify partner node name with aic command",
                                         'a');
        if (name == nullptr || !findIsc(name)) return;
        if (code == "arc") hlnshow::routing(act, curIsc);
        else hlnshow::inbound(act, curIsc);
    } else {
        helpOf('a');
    }
}

void exportCommand() {
    if (!isAdmin()) {
        hlnshow::failLine("\nHLNCTL_cxi UXQ root user authority is required to export\n");
        std::printf("           the configuration parameters in the ZIBOL Link ACT.\n\n");
        return;
    }
    // Without a name, or with an empty one, the export goes to ozwact.cfg; as this is a relative
    // name, the file belongs to the caller's current directory.
    const char* file = gArgc >= 3 && arg(2)[0] != '\0' ? arg(2) : "ozwact.cfg";
    if (std::strlen(file) > hlnshow::kExportNameMax) {
        std::printf("\nHLNCTL_cxi Configuration file name is longer than %zu characters: %.83s...\n\n",
                    hlnshow::kExportNameMax, file);
        return;
    }
    hlnshow::exportConfiguration(act, file);
}

// --- probes and partner ASP operations ---

// Probe function letters (EBCDIC).
constexpr unsigned char kRProbe = 0xD9, kTProbe = 0xE3;

// The ASO status code of a failed probe from the report's return code digits
// (EBCDIC), one more when the partner answered with an error report.
uint16_t probeStatus(const ERR_REPORT& report, bool fromPartner) {
    const unsigned char d0 = report.rc[0], d1 = report.rc[1];
    // The two digits are compared as EBCDIC codes, where '0' is 0xF0. The digits 04 give status 4,
    // 12 gives 12 and any others give 8; with an error report from the partner, 12 becomes 13.
    const uint16_t code = d0 == 0xF0 && d1 == 0xF4 ? 4 : d0 == 0xF1 && d1 == 0xF2 ? 12 : 8;
    return static_cast<uint16_t>(code + (fromPartner ? 1 : 0));
}

// The ASP a running probe marks busy: an interrupted probe clears the mark,
// so that the daemon can start the ASP's sender again.
volatile unsigned char* probing = nullptr;

void onProbeSignal(int sig) {
    // After releasing the ASP, the handler restores the default action and raises the same signal
    // again. The process thus still ends by that signal, and its parent sees the true cause and
    // not a normal exit.
    if (probing != nullptr) *probing = 0;
    signal(sig, SIG_DFL);
    raise(sig);
}

// A CONNECT.Request with the probe function and a DISCONNECT.Request from the
// current ASP to its partner ASP; the outcome goes into the ASP entry, as the
// displays and the analysis show it.
void probe(unsigned char function) {
    ACT_ASP_ENTRY* a = curAsp;
    // The sender's flag marks the ASP busy for the time of the probe.
    if (a->sendActive) {
        std::printf("HLNCTL_prb ASP %s is active, send probe request rejected\n\n\n", resName);
        return;
    }
    ozwMarkSending(a, true);
    // The address is stored before the handlers go in below, so an interrupt during the probe
    // always finds the byte it has to clear.
    probing = &a->sendActive;
    struct sigaction onSignal {}, previous[4];
    onSignal.sa_handler = onProbeSignal;
    const int interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    // The previous actions are saved one by one, so the loop at the end can put back exactly what
    // was there, including a signal that had been ignored.
    for (int i = 0; i < 4; ++i) sigaction(interrupts[i], &onSignal, &previous[i]);
    a->sendStatus = 0;
    // Old results of the sending layers are cleared first. A confirmed probe then leaves zeros
    // behind, and the analysis cannot mix codes of an earlier failure with this one.
    a->asoRc = a->asoRs = a->p2oRc = a->p2oRs = a->p1oRc = a->p1oRs = 0;
    const char c4 = letter(3);
    SP_PARM_AREA sp{};
    sp.spId = OZW_SP_CONNECT_REQ;
    sp.act = act;
    sp.localAsp = a;
    std::memcpy(sp.partnerNodeName, a->partnerNode, 8);
    sp.transport = a->prefConnection;
    // Only '1' and '2' as fourth character switch the probe trace on, and it then goes to standard
    // output. The partner commands pass through here too, so "pda1" is traced like "pta1".
    sp.traceLevel = c4 == '1' ? 1 : c4 == '2' ? 2 : 0;
    sp.traceFile = sp.traceLevel != 0 ? stdout : nullptr;
    P1_PARM_AREA p1{};
    p1.envelopeId = 0x0100;
    std::memcpy(p1.origAsp, a->localAsp, 8);
    std::memcpy(p1.origNode, act->localNode, 8);
    std::memcpy(p1.origMtp, a->localMtp, 8);
    std::strcpy(p1.origSystem, "N410");
    std::memcpy(p1.recipAsp, a->partnerAsp, 8);
    std::memcpy(p1.recipNode, a->partnerNode, 8);
    std::memcpy(p1.recipMtp, a->partnerMtp, 8);
    p1.probeCode = function;
    // A partner's report may be longer than its fixed head.
    union {
        ERR_REPORT report;
        unsigned char room[OZW_TCO_REPORT_ROOM];
    } r{};
    std::printf("HLNCTL_prb Probe is sent to partner ASP %s at %s\n", p1.recipAsp, p1.recipNode);
    // Puts the announcement out before the P1 call, which may wait for the partner for some time.
    std::fflush(stdout);
    uint32_t result = 0;
    ozwp1o(&sp, &p1, nullptr, nullptr, &r.report, &result);
    if (result == 0) {
        std::printf("\nHLNCTL_prb Probe was confirmed\n\n");
        // On success only the diagnostic text is written; the status and the return codes keep the
        // zeros set at the start.
        setText(a->sendDiag, sizeof a->sendDiag, "CON CF");
    } else {
        hlnshow::failLine("\nHLNCTL_prb Probe error reported\n\n");
        // 80: the analysis goes on to the next lower layer.
        a->asoRc = a->asoRs = a->p2oRc = 80;
        // The result has 32 bits and the field 16, so only the low half is kept: 0x00010005 is
        // stored as 5.
        a->p2oRs = static_cast<uint16_t>(result & 0xFFFF);
        // The six diagnostic bytes carry no terminator of their own, so they are copied into a
        // zeroed buffer of seven. ozweta then converts them in place before they go into the entry
        // as a string.
        char diag[7] = {};
        std::memcpy(diag, r.report.diag, 6);
        ozweta(diag, diag);
        setText(a->sendDiag, sizeof a->sendDiag, diag);
        a->sendStatus = probeStatus(r.report, sp.errReportReceived != 0);
    }
    // The disconnect is sent after success and failure alike. It reuses the result variable and
    // the report area, so everything needed from the connect must have been stored in the entry
    // before this point.
    sp.spId = OZW_SP_DISCONNECT_REQ;
    ozwp1o(&sp, &p1, nullptr, nullptr, &r.report, &result);
    std::fflush(stdout);
    // The order matters: the ASP is released, then the old handlers return, and only then is the
    // pointer dropped. While onProbeSignal is installed, it therefore always finds a valid
    // address.
    ozwMarkSending(a, false);
    for (int i = 0; i < 4; ++i) sigaction(interrupts[i], &previous[i], nullptr);
    probing = nullptr;
}

void probeCommand() {
    const char c2 = letter(1);
    // The dispatch sends only 'r' and 't' here, so everything that is not an R-Probe is a T-Probe.
    const bool rProbe = c2 == 'r';
    std::printf(rProbe ? "\nHLNCTL_pra Send R-Probe requested\n" : "\nHLNCTL_pta Send T-Probe requested\n");
    if (gArgc < 3 || arg(2)[0] == '\0') {
        hlnshow::failLine("HLNCTL_prb Specify local ASP name with send probe command\n");
        helpOf('p');
        return;
    }
    if (!mayChange() || !findAsp(arg(2))) return;
    probe(rProbe ? kRProbe : kTProbe);
    logChange();
}

// Asks the partner to operate its own ASP by sending the function byte the way a probe sends its
// letter, in the probe code of a connect request. The local entry named by the user supplies the
// partner's ASP and node. The outcome lands in that local entry, just as for a probe.
void partnerOperation() {
    static const struct {
        char letter;
        unsigned char function;
        const char* message;
    } operations[] = {
        {'d', 0xC4, "\nHLNCTL_pda Disable receiving ASP %s in %s requested\n"},
        {'e', 0xC5, "\nHLNCTL_pea Enable receiving ASP %s in %s requested\n"},
        {'h', 0xC8, "\nHLNCTL_pha Hold sending ASP %s in %s requested\n"},
        {'k', 0xD2, "\nHLNCTL_pka Kickoff sending ASP %s in %s requested\n"},
        {'s', 0xE2, "\nHLNCTL_psa Start sending ASP %s in %s requested\n"},
    };
    if (gArgc < 3 || arg(2)[0] == '\0') {
        hlnshow::failLine("\nHLNCTL_pop Specify local ASP name with this command");
        helpOf('m');
        return;
    }
    if (!mayChange() || !findAsp(arg(2))) return;
    const char c2 = letter(1);
    // The lookup comes after the authority and name checks, so an unknown letter, as in "pxa",
    // gets the help only when both have passed.
    const auto* op = std::find_if(std::begin(operations), std::end(operations), [&](const auto& o) { return o.letter == c2; });
    if (op == std::end(operations)) {
        helpOf('m');
        return;
    }
    // Nine zeroed bytes take the eight copied ones, so the names end in a zero even when they fill
    // their whole width in the entry.
    char partnerAsp[9] = {}, partnerNode[9] = {};
    std::memcpy(partnerAsp, curAsp->partnerAsp, 8);
    std::memcpy(partnerNode, curAsp->partnerNode, 8);
    std::printf(op->message, partnerAsp, partnerNode);
    probe(op->function);
    logChange();
}

// --- dispatch ---

void dispatch() {
    const char c1 = letter(0), c2 = letter(1), c3 = letter(2);
    // The first letter selects the family and the handlers judge the rest. "x" and "end" have no
    // case, because they are used up inside the conversation loop; given directly on the command
    // line they count as unknown commands.
    switch (c1) {
    case 'a': analysisCommand(); return;
    case 'c':
        if (c2 == 'x') exportCommand();
        else changeNode();
        return;
    case 'd': displayCommand(); return;
    // Only letters with a help text are passed on. The zero test keeps a plain "h" from matching
    // the end of the list, and "h" alone leads to the summary.
    case 'h': helpOf(c2 != '\0' && std::strchr("acdlmprsx", c2) != nullptr ? c2 : '\0'); return;
    case 'm': aspOperating(); return;
    case 'p':
        if (c2 == 'r' || c2 == 't') probeCommand();
        else if (c2 != '\0' && c3 == 'a') partnerOperation();
        else helpOf('p');
        return;
    case 'r': resetCommand(); return;
    case 's':
        // Only the exact word "sc" starts the conversation; a longer one goes to setCommand, which
        // answers with the help.
        if (c2 == 'c' && c3 == '\0') conversation();
        else setCommand();
        return;
    case 't':
        if (c2 == 'r' && c3 == 'm' && letter(3) == '\0') terminate();
        else if (c2 == 'r') helpOf('x');
        else summary();
        return;
    case 'l': listCommand(); return;
    default:
        summary();
        // The summary alone would look like success to a script. Noting the failure makes main
        // return a nonzero status for an unknown command.
        hlnshow::noteFailure();
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QRXOSStartGuard(argv[0]);  // installed setgid: first, before anything reads the environment
    // The usage text is handled before the table is attached and so works without a daemon. The
    // command's own help, such as "hx", is reached only through dispatch and needs the table.
    if (CmdWantsHelp(argc, argv)) {
        CmdPrintUsage(kUsage);
        return 0;
    }
    if (CmdRefusesOptions("hlnctl", argc, argv, kUsage, {})) return CMD_EXIT_USAGE;
    gArgc = argc;
    gArgv = argv;
    caller = new QRXUUser();
    // The short-circuit keeps the order: the instance has to be open before the table can be
    // attached. The null test also covers an attach call that reports success without giving an
    // address.
    if (QRXDOpen() != 0 || AttachACT(&act) != 0 || act == nullptr) {
        // The variable may be unset, and a null pointer must not be passed to a %s conversion,
        // hence the empty text in its place.
        const char* ipc = std::getenv("QRXD_IPC_DIR");
        std::printf("\nHLNCTL_int OZWACT shared memory region is not available.");
        std::printf("\nHLNCTL_int IPC directory name is %s\n", ipc != nullptr ? ipc : "");
        std::printf("\nHLNCTL_int If a ZIBOL Link daemon is active, kill it.");
        std::printf("\nHLNCTL_int Enter 'hldmon' to start the ZIBOL Link daemon.\n\n");
        std::fflush(stdout);
        // No command ran: a failure for a script, with the cause where it looks.
        CmdSayFailure("hlnctl", "the host link's ACT is not available (no host link daemon hldmon runs in "
                                "instance \"%s\"); start hldmon", ipc != nullptr ? ipc : "");
        delete caller;
        return EXIT_COMMAND_FAILED;
    }
    if (argc < 2) summary();
    else dispatch();
    std::fflush(stdout);
    DetachACT(act);
    delete caller;
    // Handlers return nothing, so their failures are collected in hlnshow and read here once,
    // after the output is flushed and the table detached. The result decides between status 0 and
    // EXIT_COMMAND_FAILED.
    if (!hlnshow::commandFailed()) return 0;
    CmdSayFailure("hlnctl", "the command \"%s\" failed (see the lines above; hlnctl hx lists the commands)",
                  arg(1));
    return EXIT_COMMAND_FAILED;
}
