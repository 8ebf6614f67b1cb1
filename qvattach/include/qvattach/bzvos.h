// BZVOS: the attachment's process-wide operating-system services: the service
// name texts, loading the application API and the Vexline library by name,
// starting a program and waiting for it, the time base and small utilities.
// As a class it is the common base of the attachment's classes: its one field
// is the last system error code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BZVOS {
public:
    BZVOS() = default;
    virtual ~BZVOS() = default;
    int32_t lastError() const { return lastError_; }

    static void SetServiceName(const char* name);
    static const char* GetServiceName();
    static void SetServiceDisplayName(const char* name);
    static const char* GetServiceDisplayName();
    static void SetServiceBinaryPath(const char* path);
    static const char* GetServiceBinaryPath();
    static void CleanupMem();

    // An event for the attachment's wait sets (the handle QRXOSMultiSema::add takes):
    // flags bit 0 inheritable (its descriptor survives exec, see EventDescriptor),
    // bit 1 manual reset (the only kind there is: without it the call fails with
    // 87), bit 2 initially signalled. A name opens an existing event of that name.
    // None with the system error code in *error.
    static void* CreateEvent(int flags, const char* name, int32_t* error);
    // The number a child is given on its command line, or -1 when not inheritable.
    static int EventDescriptor(void* event);
    // The event a parent handed down by its number; none with *error set.
    static void* OpenInheritedEvent(int descriptor, int32_t* error);
    static void CloseEvent(void* event);

    // 0 already loaded, 1 loaded, 2 the library cannot be loaded.
    static int LoadApplAPI();
    // 0 already loaded, 1 loaded, 2 the library or its entry QVBACK cannot be found.
    // client: "qvic32" (the profile's QVClient "Y"), else "qvm".
    static int LoadQVLibrary(bool client);
    static void QVIACleanUpDLLs();
    // The entry of a loaded library by name, or null.
    static void* ApplAPIEntry(const char* name);
    static void* QVEntry(const char* name);
    static const std::vector<const char*>& ApplAPIEntryNames();
    static const std::vector<const char*>& QVEntryNames();
    // The name of the loaded Vexline library ("qvm" or "qvic32"), or empty.
    static std::string QVLibraryName();

    // Milliseconds (32-bit, wrapping) when ms, else seconds since 15000000 s after 1970-01-01 00:00 UTC.
    static uint32_t TimeBase(bool ms);
    // Starts the command line detached; checks every checkMs, at most seconds * 1000 / checkMs
    // times, whether it has ended. 0, or the system error code when it cannot start.
    int RunAndWait(const char* commandLine, int seconds, int checkMs = 2000, int* checks = nullptr);
    // Splits text into words at blanks outside double quotes; the result is the
    // leading values followed by the words after the first skip words. 1, or 0 when text is missing.
    static int SplitCommandLine(const std::vector<std::string>& leading, const char* text, int skip,
                                std::vector<std::string>* out);
    // The field trimmed through the library's trim entry into target (targetSize bytes), or "".
    static const char* TrimQVField(const char* field, int length, char* target, int targetSize);
    // 1 when the text is not empty and all digits.
    static int IsDecimal(const char* text);

protected:
    int32_t lastError_ = 0;
};
