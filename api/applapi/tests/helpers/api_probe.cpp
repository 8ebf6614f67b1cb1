// A program on the application API, for the end-to-end tests, driven line by
// line on its standard input; every command answers one line that starts
// with its word. A value "-" stands for none (a null pointer), "=" for an
// empty text; "rep:C:N" for N times the character C.
//   setappl NAME | attach USER PW TYPE | attachreq USER PW TYPE NAME | detach
//   create | wnum FIELD N | wtext FIELD VALUE | whead NAME=VALUE,...
//   rtext FIELD | rnum FIELD | rhead
//   keyread QUEUE TYPE KEY LOCK | keynext LOCK | first|last|next|prev QUEUE LOCK
//   whereis TYPE KEY | text | failalloc | quit
//   settext VALUE ("\n" for CR LF) | swift MT DIR N (a FIN text of N characters)
//   add QUEUE | routeadd QUEUE | put | routeput | delete | free | clear
//   check | checkswift | query QUEUE | queryex QUEUE
//   createsem NAME | opensem NAME | closesem H | setsem H | clearsem H
//   wait MS H... (the elapsed milliseconds too) | trace N | wtrace VALUE
//   wtraceliteral (a 300-character literal) | wlog VALUE SEV FLAG | right INDEX
// The text of a read is printed with CR LF as "\n".
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "applapi/applapi.h"
#include "msgfrmts/ctldata.h"

namespace applapi {
// Declared by hand, so the signature here must match the definition that the probe is linked with.
void failNextBufferAllocation();
}

namespace {

// Flushes after each line: stdout is block-buffered on a pipe, and a test waiting for the answer
// would otherwise hang.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The value of a token; null for "-".
const char* value(const std::string& token, std::string* keep) {
    // Null leaves keep untouched. In "rep:A:9" the character stands at index 4 and the count
    // starts at index 6, so the result is nine times A; a token of six characters or fewer has no
    // count and is taken as it stands.
    if (token == "-") return nullptr;
    if (token == "=") {
        keep->clear();
    } else if (token.rfind("rep:", 0) == 0 && token.size() > 6) {
        *keep = std::string(std::stoul(token.substr(6)), token[4]);
    } else {
        *keep = token;
    }
    // The pointer belongs to keep and is valid only while that string lives unchanged, so each
    // argument of a call needs a string of its own.
    return keep->c_str();
}

// Stops at the null byte or after n characters, whichever comes first, so a field without a
// terminator can be printed too. An answer has to stay on one line: CR is dropped and LF becomes a
// backslash and an n.
std::string printable(const char* text, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && text[i] != '\0'; ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n')
            out += "\\n";
        else
            out += text[i];
    }
    return out;
}

// Place and size of one header field, so that whead and rhead can reach it by its name.
struct HeadField {
    const char* name;
    size_t offset;
    size_t width;
};

// Builds an entry from the member itself, so name, offset and width follow any change of TXHEADER.
#define HEAD(f) {#f, offsetof(TXHEADER, f), sizeof(TXHEADER::f)}
// The order here is the order in which rhead prints. A field missing from the table can be neither
// set nor shown by the probe.
const HeadField kHead[] = {HEAD(testkey_val), HEAD(sender_addr0),   HEAD(receiver_addr0), HEAD(dial_up1),
                           HEAD(type),        HEAD(timed_time),     HEAD(timed_date),     HEAD(ref_text),
                           HEAD(note),        HEAD(spare_1),        HEAD(spare_2)};
#undef HEAD

// The text buffer handed out by QRXCreate and the read calls. The probe writes into it but does
// not free it, and it keeps the last pointer when a message ends, so a non-null value does not
// prove that a message is current.
char* current = nullptr;
// Set by the read calls only; create, settext and swift leave it as it was.
unsigned short currentLength = 0;

// The length is shown after a successful read only, because after a failed one the variable may
// still hold that of an earlier message.
std::string readResult(const std::string& word, unsigned short rc) {
    std::string line = word + " rc=" + std::to_string(rc);
    if (rc == 0) line += " len=" + std::to_string(currentLength);
    return line;
}

}  // namespace

// Announces itself with its pid, then answers one command per line until quit or the end of the
// input. The API session, current and currentLength carry over from one command to the next.
int main() {
    std::printf("ready pid=%d\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        // Tokens are split at white space, so no value can contain a blank.
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        // A blank line gets no answer, so a driver must not wait for one.
        if (cmd.empty()) continue;
        // Fresh for each line. A token left out stays empty and reaches the API as an empty text,
        // not as null; only "-" gives null. The k strings keep the converted values alive during
        // the call.
        std::string a, b, c, d, ka, kb, kc, kd;
        if (cmd == "setappl") {
            in >> a;
            say("setappl rc=" + std::to_string(QRXSetAppl(value(a, &ka))));
        } else if (cmd == "attach") {
            in >> a >> b >> c;
            say("attach rc=" + std::to_string(QRXAttach(value(a, &ka), value(b, &kb), value(c, &kc))));
        } else if (cmd == "attachreq") {
            in >> a >> b >> c >> d;
            say("attachreq rc=" +
                std::to_string(QRXAttachReq(value(a, &ka), value(b, &kb), value(c, &kc), value(d, &kd))));
        } else if (cmd == "detach") {
            say("detach rc=" + std::to_string(QRXDetach()));
        } else if (cmd == "create") {
            unsigned short rc = QRXCreate(&current);
            std::string out = "create rc=" + std::to_string(rc);
            void* mrn = nullptr;
            // The number is read back only after a successful create. If that read fails, the
            // answer is rc=0 without an mrn.
            if (rc == 0 && QRXReadField(FLD_MRN, &mrn) == 0) out += " mrn=" + std::string(static_cast<char*>(mrn));
            say(out);
        } else if (cmd == "wnum") {
            int field = 0;
            long n = 0;
            in >> field >> n;
            // The field is 16 bits wide, so larger numbers wrap: 65537 would arrive as 1. The
            // limits under test, such as 28001, fit.
            uint16_t v = static_cast<uint16_t>(n);
            say("wnum rc=" + std::to_string(QRXWriteField(static_cast<unsigned short>(field), &v)));
        } else if (cmd == "wtext") {
            int field = 0;
            in >> field >> a;
            say("wtext rc=" + std::to_string(QRXWriteField(static_cast<unsigned short>(field), value(a, &ka))));
        } else if (cmd == "whead") {
            in >> a;
            TXHEADER h;
            // Fields not named in the command go out empty, and a short value is ended by the
            // zeros behind it.
            std::memset(&h, 0, sizeof h);
            std::istringstream pairs(a);
            std::string pair;
            // Pairs are split at commas, so a value cannot contain one.
            while (std::getline(pairs, pair, ',')) {
                size_t eq = pair.find('=');
                std::string v;
                // Called for what it leaves in v, so "rep:S:35" works inside a header as well.
                value(pair.substr(eq + 1), &v);
                // A name that is not in the table is skipped without a word, and a value longer
                // than its field is cut at the field's width.
                for (const HeadField& f : kHead)
                    if (pair.compare(0, eq, f.name) == 0)
                        std::memcpy(reinterpret_cast<char*>(&h) + f.offset, v.data(), std::min(v.size(), f.width));
            }
            say("whead rc=" + std::to_string(QRXWriteField(FLD_TXHEAD, &h)));
        } else if (cmd == "rtext" || cmd == "rnum" || cmd == "rhead") {
            // rhead has its field fixed; the other two read it from the command.
            int field = cmd == "rhead" ? FLD_TXHEAD : 0;
            if (cmd != "rhead") in >> field;
            void* area = nullptr;
            unsigned short rc = QRXReadField(static_cast<unsigned short>(field), &area);
            std::string out = cmd + " rc=" + std::to_string(rc);
            // 2000 is enough for the longest text that the field tests write, 1999 characters.
            if (rc == 0 && cmd == "rtext") out += " value=" + printable(static_cast<char*>(area), 2000);
            if (rc == 0 && cmd == "rnum") {
                uint16_t v;
                // Copied bytewise, as the area comes back as a plain pointer with no promise of
                // alignment for a number.
                std::memcpy(&v, area, sizeof v);
                out += " value=" + std::to_string(v);
            }
            if (rc == 0 && cmd == "rhead") {
                // The area beyond the API's 587 bytes shows what a caller
                // with a whole record would see of the spare fields.
                const char* h = static_cast<char*>(area);
                // Each field is printed up to its own width, so one that is filled to the end does
                // not run on into the next.
                for (const HeadField& f : kHead)
                    out += std::string(" ") + f.name + "=" + printable(h + f.offset, f.width);
            }
            say(out);
        } else if (cmd == "keyread") {
            int type = 0, lock = 0;
            in >> a >> type >> b >> lock;
            // Zeroed first, so a short key is followed by null bytes. A key longer than the field
            // is cut, and one of exactly its size has no terminator.
            QRX_KEY key{};
            value(b, &kb);
            std::memcpy(key.key, kb.data(), std::min(kb.size(), sizeof key.key));
            unsigned short rc = QRXKeyRead(value(a, &ka), static_cast<unsigned short>(type), key,
                                           static_cast<unsigned short>(lock), &current, &currentLength);
            say(readResult("keyread", rc));
        } else if (cmd == "keynext") {
            int lock = 0;
            in >> lock;
            say(readResult("keynext", QRXKeyNext(static_cast<unsigned short>(lock), &current, &currentLength)));
        } else if (cmd == "first" || cmd == "last" || cmd == "next" || cmd == "prev") {
            int lock = 0;
            in >> a >> lock;
            // The four calls share one signature, so a single pointer serves them all. The last
            // branch needs no test, since the condition above admits only prev besides the three
            // named.
            auto call = cmd == "first" ? QRXFirstEntry
                        : cmd == "last" ? QRXLastEntry
                        : cmd == "next" ? QRXNextEntry
                                        : QRXPreviousEntry;
            say(readResult(cmd, call(value(a, &ka), static_cast<unsigned short>(lock), &current, &currentLength)));
        } else if (cmd == "whereis") {
            int type = 0;
            in >> type >> b;
            QRX_KEY key{};
            value(b, &kb);
            std::memcpy(key.key, kb.data(), std::min(kb.size(), sizeof key.key));
            // Starts at 0, so the answer has a defined location even when the call fails without
            // setting one.
            unsigned short location = 0;
            unsigned short rc = QRXWhereIs(static_cast<unsigned short>(type), key, &location);
            say("whereis rc=" + std::to_string(rc) + " loc=" + std::to_string(location));
        } else if (cmd == "text") {
            // Looks into the buffer directly, without an API call, so it also shows what is there
            // when the API would refuse a read.
            say("text value=" + (current ? printable(current, QRX_API_TEXT_SIZE) : std::string("<none>")));
        } else if (cmd == "failalloc") {
            // Only arms the failure; the rc=0 is the probe's own, and the effect has to be looked
            // for in a later command.
            applapi::failNextBufferAllocation();
            say("failalloc rc=0");
        } else if (cmd == "settext") {
            in >> a;
            value(a, &ka);
            // The inserted CR LF holds no backslash, so the search from the start comes to an end.
            for (size_t at; (at = ka.find("\\n")) != std::string::npos;) ka.replace(at, 2, "\r\n");
            // Writes straight into the API's buffer; no write call is made, and the next add, put
            // or check finds the text there. The terminator is copied along, and the size limit
            // bounds the copy.
            if (current) std::memcpy(current, ka.c_str(), std::min(ka.size() + 1, size_t(QRX_API_TEXT_SIZE)));
            // The rc is the probe's own: 0 says that a buffer was there, -1 that no call has
            // handed one out yet.
            say(std::string("settext rc=") + (current ? "0" : "-1"));
        } else if (cmd == "swift") {
            // A FIN text of exactly N characters: basic, application and text block.
            std::string mt, dir;
            size_t n = 0;
            in >> mt >> dir >> n;
            // For an input message of a three-character type this is 29 + 21 + 9 = 59 characters,
            // and the tail adds 4.
            std::string head = "{1:F01BANKDEFFAXXX0000000000}{2:" + dir + mt +
                               (dir == "I" ? "BANKDEFFXXXXN}" : "1200261217BANKDEFFAXXX00000000002612171200N}") +
                               "{4:\r\n:20:";
            std::string tail = "\r\n-}";
            // Field 20 is filled up with X: for 1927 characters that is 1927 - 63 = 1864 of them.
            // The comparison keeps the unsigned subtraction from wrapping; a smaller N gives the
            // bare frame, which is longer than asked.
            std::string t = head + std::string(n > head.size() + tail.size() ? n - head.size() - tail.size() : 0, 'X') + tail;
            if (current) std::memcpy(current, t.c_str(), std::min(t.size() + 1, size_t(QRX_API_TEXT_SIZE)));
            // The length of the text as built, answered even when there was no buffer to copy it
            // to.
            say("swift rc=0 len=" + std::to_string(t.size()));
        } else if (cmd == "add" || cmd == "routeadd") {
            in >> a;
            auto call = cmd == "add" ? QRXAdd : QRXRouteAdd;
            say(cmd + " rc=" + std::to_string(call(value(a, &ka))));
        } else if (cmd == "put" || cmd == "routeput" || cmd == "delete" || cmd == "free" || cmd == "clear") {
            // These calls take no argument: they work on the message that the session holds from
            // an earlier read or create.
            auto call = cmd == "put" ? QRXPut : cmd == "routeput" ? QRXRoutePut : cmd == "delete" ? QRXDelete
                        : cmd == "free" ? QRXFree : QRXClear;
            say(cmd + " rc=" + std::to_string(call()));
        } else if (cmd == "check" || cmd == "checkswift") {
            unsigned short result = 0;
            unsigned short rc = cmd == "check" ? QRXCheck(&result) : QRXCheckSwiftMsg(&result);
            // Both numbers are needed, since a check that ran with rc=0 may still have found a
            // fault.
            say(cmd + " rc=" + std::to_string(rc) + " result=" + std::to_string(result));
        } else if (cmd == "query") {
            in >> a;
            // This call counts in 16 bits, at most 32767, while the Ex call below has 32 bits.
            int16_t n = 0;
            unsigned short rc = QRXQueryQueue(value(a, &ka), &n);
            say("query rc=" + std::to_string(rc) + " count=" + std::to_string(n));
        } else if (cmd == "queryex") {
            in >> a;
            int32_t n = 0;
            unsigned short rc = QRXQueryQueueEx(value(a, &ka), &n);
            say("queryex rc=" + std::to_string(rc) + " count=" + std::to_string(n));
        } else if (cmd == "createsem" || cmd == "opensem") {
            in >> a;
            // The handle is printed so that the driver can hand it back to closesem, setsem,
            // clearsem and wait.
            uint32_t h = 0;
            unsigned short rc = cmd == "createsem" ? QRXCreateSem(&h, value(a, &ka)) : QRXOpenSem(&h, value(a, &ka));
            say(cmd + " rc=" + std::to_string(rc) + " h=" + std::to_string(h));
        } else if (cmd == "closesem" || cmd == "setsem" || cmd == "clearsem") {
            uint32_t h = 0;
            in >> h;
            auto call = cmd == "closesem" ? QRXCloseSem : cmd == "setsem" ? QRXSetSem : QRXClearSem;
            say(cmd + " rc=" + std::to_string(call(h)));
        } else if (cmd == "wait") {
            int32_t ms = 0;
            // Handles not given stay 0. The loop reads three at most, so the fourth argument is 0
            // in each call.
            uint32_t h[4] = {};
            in >> ms;
            // The reading happens in the condition, which ends the loop at the first missing
            // handle; the body has nothing to do.
            for (int i = 0; i < 3 && in >> h[i]; ++i) {
            }
            // 99 lies outside the four list positions, so it shows in the answer when the call has
            // not set an index.
            unsigned short index = 99;
            // The steady clock is not moved by changes of the system time, so the measured wait
            // can be compared with the timeout.
            const auto start = std::chrono::steady_clock::now();
            unsigned short rc = QRXWaitSemList(&index, ms, h[0], h[1], h[2], h[3]);
            const long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - start).count());
            say("wait rc=" + std::to_string(rc) + " index=" + std::to_string(index) + " ms=" + std::to_string(elapsed));
        } else if (cmd == "trace") {
            int on = 0;
            in >> on;
            say("trace rc=" + std::to_string(QRXTrace(static_cast<unsigned short>(on))));
        } else if (cmd == "wtrace") {
            in >> a;
            say("wtrace rc=" + std::to_string(QRXWriteTrace(value(a, &ka))));
        } else if (cmd == "wtraceliteral") {
            // In read-only memory: a write into it would end the program.
            static const char* const literal =
                "L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789"
                "L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789"
                "L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789L123456789";
            unsigned short rc = QRXWriteTrace(literal);
            // The length is taken after the call, so it would also show a literal that had been
            // shortened.
            say("wtraceliteral rc=" + std::to_string(rc) + " length=" + std::to_string(std::strlen(literal)));
        } else if (cmd == "wlog") {
            std::string sev, flag;
            in >> a >> sev >> flag;
            // With severity or flag left out, index 0 of the empty string is a null character, and
            // that is what the API gets.
            say("wlog rc=" + std::to_string(QRXWriteLog(value(a, &ka), sev[0], flag[0])));
        } else if (cmd == "right") {
            // The -1 marks an answer that the call did not fill in.
            int32_t index = 0, answer = -1;
            in >> index;
            unsigned short rc = QRXCheckUserRight(index, &answer);
            say("right rc=" + std::to_string(rc) + " answer=" + std::to_string(answer));
        } else if (cmd == "quit") {
            // Answers before leaving, so a driver that waits for a line gets one. QRXDetach is not
            // called: a session still attached ends with the process.
            say("quit rc=0");
            break;
        } else {
            // The API's codes are unsigned, so -1 cannot be mistaken for one of them.
            say(cmd + " rc=-1 unknown");
        }
    }
    return 0;
}
