// The message processing interface: run-time binding of the message
// processing library (procapi), its working storage in the named shared
// segment "ShrMemDDMclass" (guarded inside the library by "SemaDDMclass"),
// API instances on it, the formatted view of a queued message and the check
// of a message text, and the table of format functions of the format process.
//
// State is process-wide and unguarded: one thread at a time. Every call into
// the library first checks that its entry is bound, so a library that was
// refused, or that lacks an entry, is never called through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Results of QRX_MP_LoadDLL.
enum : uint16_t {
    QRX_MP_LOAD_DONE = 0,
    QRX_MP_LOAD_NO_MEMORY = 1,
    QRX_MP_LOAD_ALREADY = 2,  // already loaded, or the load was refused (access)
    QRX_MP_LOAD_FAILED = 3,
    QRX_MP_LOAD_ENTRY_MISSING = 4,
};

// Results of the storage, instance and format functions.
enum : int32_t { QRX_MP_OK = 0, QRX_MP_FAILED = 8, QRX_MP_ERROR = 12 };
// Results of QrxMPIfCheckMessage and the answer kinds it sets.
enum : uint16_t { QRX_MP_CHECKED = 0, QRX_MP_NOT_CHECKED = 1 };
enum : int16_t { QRX_MP_ANSWER_MAPPING = 2, QRX_MP_ANSWER_VIOLATIONS = 3 };

// The output of a format function: at most 39999 characters and a zero.
constexpr size_t QRX_MP_OUTPUT_SIZE = 40000;
constexpr size_t QRX_MP_TEXT_MAX = QRX_MP_OUTPUT_SIZE - 1;
constexpr size_t QRX_MP_ERROR_TEXT_SIZE = 200;
constexpr size_t QRX_MP_FUNCTION_NAME_SIZE = 20;
constexpr int QRX_MP_FUNCTIONS = 3;  // the table's entries, the ending one included

// The library's name as the loader takes it ($QRX_PATH/lib/libPROCAPI.so).
extern const char* const QRX_MP_LIBRARY;

// Loads the library and binds its eleven entries: 0 done; 1 no memory; 2
// already loaded, or the load was refused for lack of access (message 4092;
// nothing is bound then); 3 the library cannot be loaded (message 4091); 4 an
// entry is missing (message 4093 per missing entry; the library is unloaded).
uint16_t QRX_MP_LoadDLL();
// 1 when the library is loaded with every entry bound, else 0.
uint16_t QRX_MP_IsLoaded();
// Unloads the library and forgets every entry.
void QRX_MP_CleanUp();

// Creates and initialises the working storage (the format process): 0; 8; or
// the result of QRXDGetName for "ShrMemDDMclass".
int32_t QrxMPAllocateStorage();
// The working storage of this process, opened when not yet held; null on
// failure with the diagnosis text copied into error (at most size bytes).
void* QrxMPGetStorage(char* error, size_t size);
// Releases this process's view of the storage.
void QrxMPFreeStorage();
// Ends the working storage (the format process at its end): 0 or 8.
int32_t QrxMPDestroyStorage();

// An API instance on the storage held: 0; 12 (no storage, an instance exists,
// an entry is not bound, or the library gave none); 1, 3 or 4 from QRX_MP_LoadDLL.
int32_t QrxCreateMPApi(const char* unused);
void QrxDestroyMPApi();

// Format function 1: the formatted view of the message part of a queue buffer
// (source: QMGTQBUF_SIZE bytes) into output (QRX_MP_OUTPUT_SIZE bytes): 0, or
// 12 with the reason in output.
int32_t QrxMPFormatMsg(const void* source, char* output);
// Format function 0: copies the zero-terminated text at the start of source
// (at most QRX_MP_TEXT_MAX characters) into output; 0.
int32_t unformated(const void* source, char* output);

// Checks text against the rules (in a process other than the format process):
// 0 checked, with *kind 2 (not mappable: the mapping's text in answer), 3
// (violations in answer) or unchanged (none); 1 could not check. *length in:
// the capacity of answer; out: the length of the answer (for kind 3 the full
// length, which may exceed the capacity).
uint16_t QrxMPIfCheckMessage(const char* program, const char* text, char* answer, int32_t* length, int16_t* kind);

typedef int32_t (*QrxFormatFunction)(const void* source, char* output);
// Copies the format function table (ids 0, 1, 2; the third has no function and
// an empty name); 0.
int32_t RetrieveFormatFunctions(QrxFormatFunction functions[QRX_MP_FUNCTIONS], int32_t ids[QRX_MP_FUNCTIONS],
                                char names[QRX_MP_FUNCTIONS][QRX_MP_FUNCTION_NAME_SIZE]);

// The rule table file and the table directory for a "GXT_DIR" value: the value,
// "/" unless it ends with one, "TABLES/", and the file name.
void QrxMPRuleTablePaths(const char* gxtDir, const char* fileName, std::string* file, std::string* directory);
