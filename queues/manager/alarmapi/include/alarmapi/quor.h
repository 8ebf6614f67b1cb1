// The alarm command API (Quorvel): alarm commands from any program of the instance
// to the alarm command server, through a ring of 30 command slots in the named
// shared segment "QUOR_SM" with the resource semaphores "QUOR_SEM_READ" (available
// while a slot is filled) and "QUOR_SEM_WRITE" (available while a slot is free).
//
// Clients call quor: ATTACH opens the ring, DETACH closes it, every other command
// is queued. The server uses create_q, read_q and close_q on a handle of its own.
// Every call fills a quor_reason and returns its class: 0 done, 4 warning, 8 error.
// Texts are zero-terminated; the record builders fill a text field completely, and
// then without a zero, when the text is as long as the field.
//
// The library's modes and its client handle are per process; the functions are
// meant for one thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the ring's records are little-endian");

// Commands (quor_command.command).
enum : int32_t {
    QUOR_ATTACH = 1,
    QUOR_DETACH = 2,
    QUOR_ALERT_PROGRAM = 3,
    QUOR_POPUP = 4,
    QUOR_QUEUE_PUT = 5,
    QUOR_RAISE_ALARM = 6,
    QUOR_SWITCH_ALARM = 7,
    QUOR_STOP_SHELL = 8,
};

// Classes (quor_reason.data1 and the result of every call).
enum : int16_t { QUOR_OK = 0, QUOR_WARNING = 4, QUOR_ERROR = 8 };

// Reason codes (quor_reason.code) and the sub error of a time-out.
enum : int16_t {
    QUOR_RS_DATABASE = 803,         // server: sub error = SQL code
    QUOR_RS_OS_CALL = 804,          // sub error = the operating-system layer's code
    QUOR_RS_ALREADY = 811,          // already created or attached
    QUOR_RS_NOT_CREATED = 812,      // not created or not attached
    QUOR_RS_NO_ALARM = 813,         // server: no alarm record
    QUOR_RS_UNKNOWN_COMMAND = 814,  // server
    QUOR_SUB_TIMEOUT = 121,
};

// Procedure numbers (quor_reason.data3; also the function numbers of trace_log).
enum : int16_t {
    QUOR_FN_ATTACH = 101,
    QUOR_FN_CLOSE = 104,
    QUOR_FN_CREATE = 105,
    QUOR_FN_DISPATCH = 108,
    QUOR_FN_QUOR = 109,
    QUOR_FN_MAIN_LOOP = 110,
    QUOR_FN_ALERT_PROGRAM = 112,
    QUOR_FN_QUEUE_PUT = 118,
    QUOR_FN_RAISE_ALARM = 119,
    QUOR_FN_SWITCH_ALARM = 120,
    QUOR_FN_READ = 124,
    QUOR_FN_WRITE = 128,
    QUOR_FN_DETACH = 132,
};

// Modes of query_or_set_mode.
enum : int {
    QUOR_OUTPUT_LOG = 0,
    QUOR_OUTPUT_SCREEN = 1,
    QUOR_QUERY_OUTPUT = 2,
    QUOR_TRACE_ON = 3,
    QUOR_TRACE_OFF = 4,
    QUOR_QUERY_TRACE = 5,
};

enum : int32_t {
    QUOR_SLOTS = 30,
    QUOR_WRITE_TIMEOUT = 60000,  // ms that quor waits for a free slot
    QUOR_FULL_NAME_SIZE = 160,   // room of a full program name (CreateFullProgName)
};

#define QUOR_SEGMENT_ALIAS "QUOR_SM"
#define QUOR_READ_SEM_ALIAS "QUOR_SEM_READ"
#define QUOR_WRITE_SEM_ALIAS "QUOR_SEM_WRITE"

#pragma pack(push, 1)

// One alarm command; the fields of different commands share bytes 48 to 374.
struct quor_command {
    int32_t command;
    char reserved4[8];
    char sender[18];    // shown by show_command; no builder fills it
    char receiver[18];  // commands 3 to 7
    union {
        struct {
            char queue[9];
            char data[65];
        } queue_put;
        struct {
            char alarm[9];
            char data[65];
        } raise_alarm;
        struct {
            char alarm[9];
            char unused57;
            int16_t enabled;
        } switch_alarm;
        struct {
            char text[65];
        } popup;
        struct {
            char program[13];
            char directory[65];
            int16_t start;  // 0: start no program
            char option;
            char event_sem[65];
            char text1[65];
            char text2[9];
            char text3[33];
            char alarm[9];
            char data[65];
        } alert_program;
        char raw[327];
    } u;
    char reserved375;
};

// The segment "QUOR_SM". The read and write indices are equal both when the ring
// is empty and when it is full; the semaphores tell the two apart.
struct quor_queue {
    quor_command slot[QUOR_SLOTS];
    int32_t read_index;   // next slot to read, 0 to 29
    int32_t write_index;  // next slot to write, 0 to 29
};

// The result of every call.
struct quor_reason {
    int16_t code;   // reason code; 0 when no error
    int16_t data1;  // class: 0, 4 or 8
    int16_t data2;  // sub error: result of the failing operating-system or database call
    int16_t data3;  // procedure
    int16_t data4;  // instance: step within the procedure
    int16_t data5;  // always 0
};

// Where commands are executed; always this node.
struct quor_location {
    char unused0[12];
    char node[18];
    char unused30[2];
    int32_t value;
};

#pragma pack(pop)

// A process's view of the ring.
struct quor_handle {
    quor_queue* queue;  // the segment's address
    int32_t open;       // 1 created or attached
    void* read_sem;
    void* write_sem;
    void* shm;
};

static_assert(sizeof(quor_command) == 376);
static_assert(offsetof(quor_command, sender) == 12);
static_assert(offsetof(quor_command, receiver) == 30);
static_assert(offsetof(quor_command, u.queue_put.queue) == 48);
static_assert(offsetof(quor_command, u.queue_put.data) == 57);
static_assert(offsetof(quor_command, u.raise_alarm.data) == 57);
static_assert(offsetof(quor_command, u.switch_alarm.enabled) == 58);
static_assert(offsetof(quor_command, u.popup.text) == 48);
static_assert(offsetof(quor_command, u.alert_program.program) == 48);
static_assert(offsetof(quor_command, u.alert_program.directory) == 61);
static_assert(offsetof(quor_command, u.alert_program.start) == 126);
static_assert(offsetof(quor_command, u.alert_program.option) == 128);
static_assert(offsetof(quor_command, u.alert_program.event_sem) == 129);
static_assert(offsetof(quor_command, u.alert_program.text1) == 194);
static_assert(offsetof(quor_command, u.alert_program.text2) == 259);
static_assert(offsetof(quor_command, u.alert_program.text3) == 268);
static_assert(offsetof(quor_command, u.alert_program.alarm) == 301);
static_assert(offsetof(quor_command, u.alert_program.data) == 310);
static_assert(offsetof(quor_command, reserved375) == 375);
static_assert(sizeof(quor_queue) == 11288);
static_assert(offsetof(quor_queue, read_index) == 11280);
static_assert(offsetof(quor_queue, write_index) == 11284);
static_assert(sizeof(quor_reason) == 12);
static_assert(offsetof(quor_reason, data5) == 10);
static_assert(offsetof(quor_location, node) == 12);
static_assert(offsetof(quor_location, value) == 32);

extern "C" {

// The client entry: ATTACH (attaching again is no error), DETACH, or any other
// command queued with a wait of QUOR_WRITE_TIMEOUT ms for a free slot. A nonzero
// class is logged (message 1432 of msgcatplug).
int16_t quor(const quor_command* command, quor_reason* reason);

// Server side: creates the segment and both semaphores for the instance's group,
// the ring empty. Failures 804/8; the instance says which step (2 segment, 3 and
// 4 READ semaphore, 5 WRITE semaphore), also when the daemon gave no name.
int16_t create_q(quor_handle* handle, quor_reason* reason);
// Client side: opens the segment and semaphores the server created (804/8 when
// they are not there: instance 2 segment, 3 READ, 4 WRITE).
int16_t attach_q(quor_handle* handle, quor_reason* reason);
// Queues command, waiting up to timeout ms (-1 without limit) for a free slot.
// A time-out gives 804/4 with sub error 121; the command is then not written.
int16_t write_q(quor_handle* handle, const quor_command* command, long timeout, quor_reason* reason);
// Takes the oldest command into buffer, waiting without limit; wait is not read.
int16_t read_q(quor_handle* handle, quor_command* buffer, int wait, quor_reason* reason);
// Server side: releases the segment and closes both semaphores.
int16_t close_q(quor_handle* handle, quor_reason* reason);
// Client side: as close_q for an attached handle.
int16_t detach_q(quor_handle* handle, quor_reason* reason);

void r_clear(quor_reason* reason);
void r_set(int16_t code, int16_t klass, int16_t subError, int16_t procedure, int16_t instance, quor_reason* reason);
// Clears location and reason; always 0.
int16_t check_lan(quor_location* location, quor_reason* reason);
// 1: commands run on this node.
int execute_locally(const quor_location* location, const quor_command* command);

// 0 or 1 set the output mode (log, screen), 3 or 4 the trace mode (on, off), each
// returning the previous value; 2 and 5 return the output and trace mode; any
// other number is returned as it is. The modes start as log and on.
int query_or_set_mode(int mode);
// The reason as a log entry (message messageNumber of msgcatplug) or, in output
// mode 1, as lines on standard output.
void log_reason(const char* program, int messageNumber, const quor_reason* reason);
// A trace text as a log entry or, in output mode 1, as lines on standard output.
void trace_log(const char* program, int functionNumber, const char* text);
// Seconds of the time of day since the previous call (0 at the first).
long stopwatch(void);
// Prints the command's type, sender and receiver.
void show_command(const quor_command* command);

// destination (QUOR_FULL_NAME_SIZE bytes) = directory up to its first blank (78
// bytes at most), a backslash unless the result is empty or either side brings
// one, then name (cut to the room).
void CreateFullProgName(char* destination, const char* directory, const char* name);
// Splits fullName at its last backslash into directory and name (each at least
// QUOR_FULL_NAME_SIZE bytes); without a backslash all goes to name and directory
// is not written.
void ParseFullProgName(const char* fullName, char* directory, char* name);

// The record builders: each zeroes the record, sets the command and copies every
// text cut to its field.
void c_clear(quor_command* command);
void quor_attach(quor_command* command);
void quor_detach(quor_command* command);
void quor_stop_shell(quor_command* command);
void quor_popup(quor_command* command, const char* receiver, const char* text);
void quor_queue_put(quor_command* command, const char* receiver, const char* queue, const char* data);
void quor_raise_alarm(quor_command* command, const char* receiver, const char* alarm, const char* data);
void quor_switch_alarm(quor_command* command, const char* receiver, const char* alarm, int16_t enabled);
void quor_alert_program(quor_command* command, const char* receiver, const char* program, const char* directory,
                        int16_t start, char option, const char* eventSem, const char* text1, const char* text2,
                        const char* text3, const char* alarm, const char* data);

}  // extern "C"
