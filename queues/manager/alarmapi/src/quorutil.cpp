// The small functions of the alarm command API that the server and its stop tool
// share: the result record, the process's output and trace modes, logging and
// tracing, the stopwatch, the program-name helpers and the record builders.
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "alarmapi/quor.h"
#include "loglibry/loglibry.h"
#include "quorintern.h"

namespace {

// Output mode shared by the whole process: log_reason and trace_log print when it is
// QUOR_OUTPUT_SCREEN and otherwise call QRXLog. Both modes change only through query_or_set_mode.
int g_output = QUOR_OUTPUT_LOG;
// trace_log does not look at this switch, so a caller that wants tracing to be switchable asks
// QUOR_QUERY_TRACE first, as alrm::trace does.
int g_trace = QUOR_TRACE_ON;
// Tells whether g_watch holds a reading yet; without it the first stopwatch call would return the
// seconds since 1970 instead of 0.
bool g_watchStarted = false;
long g_watch = 0;

// Copies text into a field of width bytes, NUL-padded; a text as long as the
// field fills it without a zero.
void copyText(char* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    // strnlen stops at the field width, so a longer text is cut and not refused: "ABCDEFGHIJKL" in
    // the nine-byte queue field leaves "ABCDEFGHI". A null text leaves the field all zero.
    if (text) std::memcpy(field, text, strnlen(text, width));
}

// The builders below all begin here, so a record can be reused without keeping anything of its
// last command. The sender stays zero, as no builder fills it.
void start(quor_command* c, int32_t command) {
    c_clear(c);
    c->command = command;
}

}  // namespace

void r_clear(quor_reason* reason) { std::memset(reason, 0, sizeof *reason); }

// The parameter names give the meaning of data1 to data4, which log_reason prints as class, sub
// error, procedure and instance. data5 is zeroed so that a reused record keeps no old value there.
void r_set(int16_t code, int16_t klass, int16_t subError, int16_t procedure, int16_t instance, quor_reason* reason) {
    reason->code = code;
    reason->data1 = klass;
    reason->data2 = subError;
    reason->data3 = procedure;
    reason->data4 = instance;
    reason->data5 = 0;
}

// Looks nothing up: the location and the reason are both zeroed and the result is QUOR_OK. Both
// pointers must be valid.
int16_t check_lan(quor_location* location, quor_reason* reason) {
    std::memset(location, 0, sizeof *location);
    r_clear(reason);
    return QUOR_OK;
}

// Reads neither argument, so null is accepted for both.
int execute_locally(const quor_location*, const quor_command*) { return 1; }

// Setting a mode returns the one it replaces, so a caller can put it back later. An unknown mode
// changes nothing and is returned itself: 17 gives 17.
int query_or_set_mode(int mode) {
    int previous;
    switch (mode) {
        case QUOR_OUTPUT_LOG:
        case QUOR_OUTPUT_SCREEN: previous = g_output; g_output = mode; return previous;
        case QUOR_TRACE_ON:
        case QUOR_TRACE_OFF: previous = g_trace; g_trace = mode; return previous;
        case QUOR_QUERY_OUTPUT: return g_output;
        case QUOR_QUERY_TRACE: return g_trace;
        default: return mode;
    }
}

void log_reason(const char* program, int messageNumber, const quor_reason* r) {
    char function[32], codes[64];
    // Procedure 128 and instance 2 give " (Fn# 128: 2)". The leading blank belongs to the text,
    // which is why the screen format below has none after its colon.
    std::snprintf(function, sizeof function, " (Fn# %3d:%2d)", r->data3, r->data4);
    std::snprintf(codes, sizeof codes, ": (%3d, %3d, %3d, %3d, %3d)", r->code, r->data1, r->data2, r->data3, r->data4);
    if (g_output == QUOR_OUTPUT_SCREEN) {
        std::printf("\nW   Program                    : %s\n", program);
        std::printf("W   Function                   :%s\n", function);
        std::printf("W   Msg.-No.                   : %d\n", messageNumber);
        std::printf("W   reason.code   (quor error) : %d\n", r->code);
        std::printf("W         .data1  (class)      : %d\n", r->data1);
        std::printf("W         .data2  (sub error)  : %d\n", r->data2);
        std::printf("W         .data3  (procedure)  : %d\n", r->data3);
        std::printf("W         .data4  (instance)   : %d\n", r->data4);
        std::fflush(stdout);
        return;
    }
    // The class also picks the level argument: QUOR_ERROR and above pass 1, lower classes pass 4.
    QRXLog("ZUSYS", r->data1, r->code, "msgcatplug.dll", messageNumber, QRX_LOG_TRACE, r->data1 >= QUOR_ERROR ? 1 : 4,
           "alarmapi", program, function, __FILE__, __LINE__, nullptr, codes);
}

void trace_log(const char* program, int functionNumber, const char* text) {
    char function[32];
    std::snprintf(function, sizeof function, " (Fn# %3d)", functionNumber);
    if (g_output == QUOR_OUTPUT_SCREEN) {
        std::printf("\nT   Program  : %s\n", program);
        std::printf("T   Function :%s\n", function);
        std::printf("T   %s\n", text);
        std::fflush(stdout);
        return;
    }
    // The text is passed as an argument of "%s" and not as the format, because it can hold alarm
    // data in which a percent sign must stay a plain character.
    QRXLog("ZUSYS", 0, 0, nullptr, 0, QRX_LOG_TRACE, 4, program, function, "", __FILE__, __LINE__, "%s", text);
}

long stopwatch(void) {
    timeval now;
    gettimeofday(&now, nullptr);
    // Only whole seconds are compared, so calls at 10.9 and 11.1 seconds give 1. Each call also
    // becomes the start of the next interval.
    long elapsed = g_watchStarted ? now.tv_sec - g_watch : 0;
    g_watchStarted = true;
    g_watch = now.tv_sec;
    return elapsed;
}

void show_command(const quor_command* c) {
    std::printf("   command.type     : %d\n", static_cast<int>(c->command));
    // The precision bounds the output to the field, since a sender or receiver that fills its
    // field has no ending zero.
    std::printf("          .sender   : %.*s\n", static_cast<int>(sizeof c->sender), c->sender);
    std::printf("          .receiver : %.*s\n", static_cast<int>(sizeof c->receiver), c->receiver);
    std::fflush(stdout);
}

// The destination must have room for QUOR_FULL_NAME_SIZE bytes, as all of them are zeroed first;
// that zeroing also ends the string.
void CreateFullProgName(char* destination, const char* directory, const char* name) {
    constexpr size_t kDirectory = 78;
    std::memset(destination, 0, QUOR_FULL_NAME_SIZE);
    // n counts the directory characters used: up to the first blank, the end of the text or the
    // limit. "d x" counts as "d", while " dir" or a null directory counts as empty and leaves the
    // name alone.
    size_t n = 0;
    while (directory && n < kDirectory && directory[n] != '\0' && directory[n] != ' ') ++n;
    if (n > 0) std::memcpy(destination, directory, n);
    if (!name) name = "";
    // The test for n > 0 comes first because destination[n - 1] does not exist for an empty
    // directory. "dir\" with "prg" and "dir" with "\prg" both give "dir\prg".
    if (n > 0 && destination[n - 1] != '\\' && name[0] != '\\') destination[n++] = '\\';
    // One byte is held back for the ending zero. After 78 directory characters and the separator n
    // is 79, so QUOR_FULL_NAME_SIZE - 80 characters of the name fit.
    std::memcpy(destination + n, name, strnlen(name, QUOR_FULL_NAME_SIZE - 1 - n));
}

void ParseFullProgName(const char* fullName, char* directory, char* name) {
    std::string full(fullName, strnlen(fullName, QUOR_FULL_NAME_SIZE - 1));
    size_t slash = full.rfind('\\');
    if (slash == std::string::npos) {
        std::strcpy(name, full.c_str());
        // The directory is left as the caller set it, so a default placed there before the call
        // survives a bare name.
        return;
    }
    // The last backslash goes into neither part: "dir\" gives the directory "dir" and an empty
    // name.
    std::strcpy(name, full.c_str() + slash + 1);
    std::memcpy(directory, full.data(), slash);
    directory[slash] = '\0';
}

void c_clear(quor_command* command) { std::memset(command, 0, sizeof *command); }

void quor_attach(quor_command* c) { start(c, QUOR_ATTACH); }
void quor_detach(quor_command* c) { start(c, QUOR_DETACH); }
void quor_stop_shell(quor_command* c) { start(c, QUOR_STOP_SHELL); }

void quor_popup(quor_command* c, const char* receiver, const char* text) {
    start(c, QUOR_POPUP);
    copyText(c->receiver, sizeof c->receiver, receiver);
    copyText(c->u.popup.text, sizeof c->u.popup.text, text);
}

void quor_queue_put(quor_command* c, const char* receiver, const char* queue, const char* data) {
    start(c, QUOR_QUEUE_PUT);
    copyText(c->receiver, sizeof c->receiver, receiver);
    copyText(c->u.queue_put.queue, sizeof c->u.queue_put.queue, queue);
    copyText(c->u.queue_put.data, sizeof c->u.queue_put.data, data);
}

void quor_raise_alarm(quor_command* c, const char* receiver, const char* alarm, const char* data) {
    start(c, QUOR_RAISE_ALARM);
    copyText(c->receiver, sizeof c->receiver, receiver);
    copyText(c->u.raise_alarm.alarm, sizeof c->u.raise_alarm.alarm, alarm);
    copyText(c->u.raise_alarm.data, sizeof c->u.raise_alarm.data, data);
}

void quor_switch_alarm(quor_command* c, const char* receiver, const char* alarm, int16_t enabled) {
    start(c, QUOR_SWITCH_ALARM);
    copyText(c->receiver, sizeof c->receiver, receiver);
    copyText(c->u.switch_alarm.alarm, sizeof c->u.switch_alarm.alarm, alarm);
    c->u.switch_alarm.enabled = enabled;
}

void quor_alert_program(quor_command* c, const char* receiver, const char* program, const char* directory,
                        int16_t startFlag, char option, const char* eventSem, const char* text1, const char* text2,
                        const char* text3, const char* alarm, const char* data) {
    start(c, QUOR_ALERT_PROGRAM);
    auto& a = c->u.alert_program;
    copyText(c->receiver, sizeof c->receiver, receiver);
    copyText(a.program, sizeof a.program, program);
    copyText(a.directory, sizeof a.directory, directory);
    // The start flag and the option are stored as they come; only the texts around them are cut to
    // their fields.
    a.start = startFlag;
    a.option = option;
    copyText(a.event_sem, sizeof a.event_sem, eventSem);
    copyText(a.text1, sizeof a.text1, text1);
    copyText(a.text2, sizeof a.text2, text2);
    copyText(a.text3, sizeof a.text3, text3);
    copyText(a.alarm, sizeof a.alarm, alarm);
    copyText(a.data, sizeof a.data, data);
}
