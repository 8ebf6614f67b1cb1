// The message processing library: the eleven entries that the message
// processing interface loads by name from libPROCAPI.so, with the types they
// take. The library keeps rule tables (field names and mandatory fields per
// message type) in a working storage that its creator places in a shared
// segment; API handles are made on that storage in any process that maps it.
//
// Rule table file (text, one entry a line, "#" starts a comment):
//   FIELD <tag> <field name>
//   MANDATORY <message type> <tag> <tag> ...
// The storage holds offsets only, never addresses, since every process maps it
// elsewhere; it is guarded by the named semaphore given at initialisation.
//
// Test knob: PROCAPI_PRINT_LENGTH=<n> makes every printed text exactly n
// characters long (padded with "." or cut), so that callers can test their
// length limits.
#pragma once

#include <cstdint>

extern "C" {

// The message descriptor of GxtMPAPIMapMessageFromNet: the four lengths, then
// the four addresses (pointer-sized: they are addresses in the caller's
// process). An empty host link or telex environment is passed as null.
struct GxtMPMessageDescriptor {
    int32_t textLength;
    int32_t dataEnvLength;
    int32_t zlinkEnvLength;
    int32_t telexEnvLength;
    const char* text;
    const char* dataEnv;
    const char* zlinkEnv;
    const char* telexEnv;
};

// Results of the mapping entries besides success (any other value).
enum : int32_t { GXT_MAP_FAILED = 0, GXT_MAP_WARNINGS = 4, GXT_MAP_OK = 1 };

// Size in bytes of the working storage for the rules of ruleFile; 0 when the
// file cannot be read or holds an entry it does not understand.
uint32_t GxtMPAPIGetLengthOfWorkingStorage(const char* ruleFile);
// Loads the rules of tableDir + ruleFile into storage (size bytes) and records
// the semaphore that guards it: non-zero, or 0 with the reason in error.
int32_t GxtMPAPIInitializeWorkingStorage(void* storage, uint32_t size, const char* tableDir,
                                         const char* semaphoreName, const char* ruleFile, char* error,
                                         int32_t errorSize);
// Marks the storage unused: non-zero, or 0 with the reason in error.
int32_t GxtMPAPITerminateWorkingStorage(void* storage, char* error, int32_t errorSize);
// An API handle on an initialised storage, or null with the reason in error.
void* GxtMPAPICreateForLocalBatch(void* storage, char* error, int32_t errorSize);
// The same for interactive use (present for callers that bind it).
void* GxtMPAPICreate(void* storage, char* error, int32_t errorSize);
void GxtMPAPIDestroy(void* handle);
// Maps a message text for checking: 0 (reason in error), 4 (mapped with
// warnings, also in error), 1.
int32_t GxtMPAPIMapFromNet(void* handle, const char* text, const char* options, char* error, int32_t errorSize);
// Checks the mapped message against the mandatory fields of its type and
// writes the violations, CR LF-separated, into answer: *length in the
// capacity, out the full length of the answer (which may exceed the capacity;
// only the capacity is written). 0 when the check ran, 8 without a mapped message.
int32_t GxtMPAPICheckMessage(void* handle, char* answer, int32_t* length);
// Maps a queued message for printing: 0 (reason in mapText), 4 (warnings in
// mapText), 1.
int32_t GxtMPAPIMapMessageFromNet(void* handle, const GxtMPMessageDescriptor* message, char* mapText,
                                  int32_t mapTextSize);
// Prints the mapped message into a text that the library allocates (*printed;
// give it back with GxtMPAPIFree): non-zero, or 0 with the reason in error.
int32_t GxtMPAPIPrintMessage(void* handle, char** printed, int32_t format, int32_t warnings, const char* mapText,
                             int32_t reserved1, int32_t reserved2, int32_t reserved3, const char* options,
                             const char* queue, const char* createTime, char* error, int32_t errorSize);
void GxtMPAPIFree(char* text);

}  // extern "C"

// The entry types, for callers that bind the entries by name.
using GxtMPAPIGetLengthOfWorkingStorage_t = decltype(&GxtMPAPIGetLengthOfWorkingStorage);
using GxtMPAPIInitializeWorkingStorage_t = decltype(&GxtMPAPIInitializeWorkingStorage);
using GxtMPAPITerminateWorkingStorage_t = decltype(&GxtMPAPITerminateWorkingStorage);
using GxtMPAPICreateForLocalBatch_t = decltype(&GxtMPAPICreateForLocalBatch);
using GxtMPAPICreate_t = decltype(&GxtMPAPICreate);
using GxtMPAPIDestroy_t = decltype(&GxtMPAPIDestroy);
using GxtMPAPIMapFromNet_t = decltype(&GxtMPAPIMapFromNet);
using GxtMPAPICheckMessage_t = decltype(&GxtMPAPICheckMessage);
using GxtMPAPIMapMessageFromNet_t = decltype(&GxtMPAPIMapMessageFromNet);
using GxtMPAPIPrintMessage_t = decltype(&GxtMPAPIPrintMessage);
using GxtMPAPIFree_t = decltype(&GxtMPAPIFree);
