// The return codes of the application API with their symbolic names and texts,
// as REXX procedures see them in QRXerrno and through QRXGetErrorText.
#include "rxcodes.h"

namespace rexxbndg {

namespace {

// Each row pairs a code with the name and text that returnCode hands out. The rows stand in rising
// order of code, but the search does not rely on it: codes have gaps, so a row's index is not its
// code (20 sits at index 13, right after 12). Position matters only for the last row, which is the
// fallback. A new code therefore goes above the 65535 row; placed below it, the new row would
// become the answer to every unlisted code.
const ReturnCode kCodes[] = {
    {0, "NO_ERROR", "Function completed successfully."},
    {1, "ERR_SYSTEM_NOT_UP", "The ZIBOL instance has not been started."},
    {2, "ERR_SYSTEM", "An error occurred in the ZIBOL instance."},
    {3, "ERR_ATTACH_FAILED", "An application is already attached with the same name."},
    {4, "ERR_DETACH_FAILED", "Detach failed because of an internal error."},
    {5, "ERR_NOT_ATTACHED", "The application program is not attached to the ZIBOL instance."},
    {6, "ERR_OUT_OF_MEMORY", "The API could not allocate the memory required for processing."},
    {7, "ERR_WRITE_TRACE", "An error occurred while writing to the trace file."},
    {8, "ERR_ROUTING", "The router could not identify a destination queue for the message."},
    {9, "ERR_NO_FREE_SLOT", "All slots to attach to ZIBOL Base services are currently in use."},
    {10, "ERR_SIGNON_FAILED", "The application program cannot signon to the ZIBOL Control Process."},
    {11, "ERR_PROCESS_EXCEEDED", "The requested amount of processes could not be supplied."},
    {12, "ERR_WRITE_LOG", "An error occured while writing diagnosis information."},
    {20, "ERR_APPLICATION_SET", "The application name is already set."},
    {22, "ERR_NO_API_QUEUE", "There is no predefined queue belonging to the API purpose group."},
    {23, "ERR_NO_API_QUEUE_ASSIGNED", "There is no API queue assigned to the available API access right."},
    {31, "ERR_SEMAPHORE_NO_AUTHORITY", "The semaphore identifier could not be removed because the calling process does not have the necessary permission."},
    {36, "ERR_SEMAPHORE_REMOVED", "The semaphore waiting for is removed from the system."},
    {100, "ERR_TOO_MANY_SEMAPHORES", "The system reaches the amount of semaphores concurrently being existent."},
    {101, "ERR_NO_QUEUE_NAME", "The specified queue name is empty or too long."},
    {102, "ERR_INVALID_QUEUE_NAME", "The named queue does not belong to the API purpose group or the user has no right to use the named queue."},
    {103, "ERR_NO_KEY", "The specified key is empty or has an incorrect length."},
    {104, "ERR_INVALID_MRN", "The MRN specified as the key has an invalid format."},
    {105, "ERR_INVALID_ISN", "The ISN specified as the key has an invalid format."},
    {106, "ERR_INVALID_ID", "The application identifier begins with an illegal prefix."},
    {107, "ERR_NOT_SWITCH", "A value other than ON or OFF has been passed."},
    {108, "ERR_INVALID_KEYTYPE", "The specified key type is out of range."},
    {109, "ERR_NO_PASSWD", "The specified password has a wrong length."},
    {110, "ERR_NO_AUTHORIZATION", "An attempt was made to attach to ZIBOL, but an authorization problem occurred."},
    {111, "ERR_TRACE_OFF", "API trace not turned on."},
    {112, "ERR_INVALID_FIELDTYPE", "The specified field type is out of range."},
    {113, "ERR_INVALID_FIELD", "The specified field does not match the rules."},
    {114, "ERR_FIELD_PROTECTED", "The field of information associated with a message is protected."},
    {115, "ERR_SWIFT_HEAD", "The header of the message does not match the rules for SWIFT headers."},
    {116, "ERR_TELEX_HEAD", "The header of the message does not match the rules for telex headers."},
    {117, "ERR_NETWORK", "The MSG_NET field does not contain a valid network identifier."},
    {118, "ERR_NO_USERID", "The string passed to the function as user ID is not valid."},
    {119, "ERR_NO_FUNCID", "The string passed to the function as function ID is not valid."},
    {121, "ERR_SEMAPHORE_TIMEOUT", "The waiting time is passed."},
    {123, "ERR_INVALID_SEMAPHORE_NAME", "The semaphore name is an invalid file name."},
    {183, "ERR_SEMAPHORE_ALREADY_EXISTS", "The Semaphore already exists."},
    {187, "ERR_SEMAPHORE_NOT_EXISTS", "The semaphore to be opened does not exist."},
    {201, "ERR_NO_MSG_LOCKED", "No message has been locked by the application."},
    {202, "ERR_NO_MSG_CREATED", "No message has been previously created by the application."},
    {203, "ERR_NO_MSG", "No message has been retrieved by the application program."},
    {204, "ERR_MSG_INUSE", "The message is either locked by the application or a created message already exists in the message space."},
    {207, "ERR_CRC_CHECK", "The application detected a CRC error on the Control database."},
    {214, "ERR_USERID_NOT_FOUND", "The supplied user ID is not defined in ZIBOL."},
    {216, "ERR_RIGHTS_NOT_APPROVED", "The API access rights assigned to the user are still not approved."},
    {217, "ERR_NO_RIGHTS", "The user is not authorized to execute an API application program."},
    {255, "ERR_SEMAPHORE_FAILED", "The semaphore call failed with an internal error."},
    {301, "ERR_MSG_LOCKED", "The message found has already been locked."},
    {302, "ERR_MSG_NOT_FOUND", "No matching message could be found."},
    {303, "ERR_CHECK_MSG", "A message processing error occured while checking the message."},
    {304, "NO_CHECK_ERR", "No checking error was found."},
    {305, "ERR_MSG_SYNTAX", "A syntactical error was found in the message."},
    {306, "ERR_MSG_SEMANTIC", "A semantical error was found in the message."},
    {406, "ERR_WRONG_PASSWD", "The specified password does not match with your ZIBOL password."},
    {407, "ERR_USERID_REVOKED", "The specified user ID is revoked from the ZIBOL instance."},
    {410, "ERR_NO_PASSWD_SET", "No initial password is defined for this user in the user maintenance task."},
    {414, "ERR_GET_PSW", "Reading the user's locally defined password information fails because the ZIBOL instance does not have root user authority."},
    {415, "ERR_WRONG_UXQ_PSW", "The specified password does not match with your system password."},
    {416, "ERR_NOTIFY_FAILED", "Cannot get ZIBOL logon User ID and password."},
    {417, "ERR_NO_NOTIFY", "The QRXAttach was done with wrong function ID."},
    {418, "ERR_CKRIGHT_FAILED", "The QRXCheckUserRight function failed due to an internal error."},
    {65535, "UNKNOWN", "Unknown return value."},
};

}  // namespace

// Gives the row for a code and has no failure result: a caller gets a valid reference even for a
// code that is not listed. The row is static and constant, so the reference and its strings stay
// valid while the program runs, and nobody frees them. For 302 the row says ERR_MSG_NOT_FOUND; for
// 999 it says UNKNOWN and its code member is 65535, not 999, so a caller that wants to report the
// number must keep the one it passed in.
const ReturnCode& returnCode(unsigned long code) {
    // Taken from the array itself, so adding a row needs no second change. This works only where
    // kCodes is visible as an array; through a pointer the division would give a meaningless
    // number.
    constexpr std::size_t count = sizeof kCodes / sizeof kCodes[0];
    // The bound stops one row short, because the last row is the fallback and needs no comparison.
    // Should a code be listed twice, the upper row wins and the lower one is never returned.
    for (std::size_t i = 0; i + 1 < count; ++i)
        if (kCodes[i].code == code) return kCodes[i];
    // Reached in two cases with the same answer: an unlisted code such as 999, which has been
    // compared with every ordinary row down to 418, and 65535 itself, whose row the loop leaves
    // out.
    return kCodes[count - 1];
}

// Counts rows, including the UNKNOWN row, so the ordinary codes are one fewer. It is no upper
// bound for code values: the codes run up to 418 with gaps, far beyond the number of rows. It has
// to be computed in this file because the array has internal linkage and its size cannot be taken
// elsewhere.
std::size_t returnCodeCount() { return sizeof kCodes / sizeof kCodes[0]; }

}  // namespace rexxbndg
