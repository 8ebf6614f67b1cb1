// The explanation tables of the host link's error classes and the two
// functions that read them.
#include "hlnkcomn/explain.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// One explained code of an error class. The code is decimal here, while ozwxdc reads it as two
// hexadecimal digits: row 80 answers to "50". The last field names the class in which the
// accompanying reason code is looked up, and 0 means that the reason code has no explanation.
struct ExplainRow {
    uint16_t code;
    const char* text;
    uint16_t next;
};

// One diagnostic code of a partner system. ozwxdc compares in capitals and with at most six
// characters, so a row with small letters or a longer code would not be found by an exact
// comparison.
struct PartnerRow {
    const char* code;
    const char* text;
    bool prefix;  // compared on the first four characters only
};

// Return codes under the letters AS. Rows 15 and 21 share a text but differ in where the reason
// leads: "AS0F02" takes reason 2 as a system error through class 33, while "AS1520" stays in class
// 1, where reason 32 is the failed CRC check of the control file. A row may therefore name its own
// class.
const ExplainRow kClass1[] = {
    {1, "Sending ASP started with an invalid number of parameters", 0},
    {2, "Set QRXD_IPC_DIR environment var. failed", 0},
    {3, "Service function from ZIBOL daemon failed", 0},
    {4, "Sending ASP name not found in the ACT", 0},
    {5, "The ZIBOL Link ACT is not accessible", 0},
    {10, "Register signal handler failed", 33},
    {11, "Get OS user name failed", 33},
    {12, "Initialize run invalid semaphore failed", 33},
    {13, "Initialize control file semaphore failed", 33},
    {14, "Control file semaphore request failed", 33},
    {15, "Load control file failed", 33},
    {16, "Open ZIBOL Link log file failed", 33},
    {17, "Load ASP user exit module failed", 33},
    {20, "Sending ASP startup failed", 1},
    {21, "Load control file failed", 1},
    {22, "Get control file failed", 1},
    {23, "Attach to quorvel failed", 1},
    {24, "Initialize of qmgt server attach failed", 1},
    {25, "Logging facility inoperable", 1},
    {30, "Write to ZIBOL P-log failed", 0},
    {31, "Write to ZIBOL U-log failed", 0},
    {32, "CRC check of control file failed", 0},
    {33, "Size of control file is invalid", 0},
    {34, "Control file content is invalid", 0},
    {35, "ASP send queue differs from last abnormal terminated run", 0},
    {36, "Inconsistent information in ASP control record (lc!=ip)", 0},
    {37, "Quorvel function failed", 0},
    {38, "Quorvel alarm is empty", 0},
    {40, "Allocate main storage failed", 0},
    {41, "Clear of run invalid semaphore failed", 33},
    {42, "Wait of run invalid semaphore failed", 33},
    {43, "Clear of cntrl file semaphore failed", 33},
    {44, "Count number of messages in send queue failed", 0},
    {45, "Set quorvel alarm flag failed", 1},
    {48, "Get of message for send failed", 1},
    {49, "Update ASP control record failed", 0},
    {50, "Route message failed", 0},
    {51, "Build application message failed", 1},
    {52, "Build status report failed", 1},
    {53, "Error returned from user exit module", 1},
    {60, "In process message not found", 0},
    {61, "Free message failed", 0},
    {62, "Convert message text to EBCDIC failed", 0},
    {64, "ASP user exit module function 'ReadyToSend' failed", 0},
    {65, "ASP user exit module function 'Outgoing' failed", 0},
    {66, "ASP user exit module function 'GenerateSR' failed", 0},
    {70, "Attach to QMGT server failed", 1},
    {71, "Get QMGT control shared memory failed", 0},
    {72, "Create QMGT client shared memory failed", 0},
    {73, "Shared memory error", 0},
    {74, "Get group name failed", 0},
    {75, "Get QMGT shared memory Id failed", 0},
    {76, "QMGT control semaphore error", 0},
    {77, "QMGT server request failed", 0},
    {78, "ZIBOL daemon error", 0},
    {80, "Cannot establish a connection to the partner ASP", 2},
    {81, "Send application message failed", 2},
    {82, "Send status report failed", 2},
    {84, "Disconnect from partner ASP failed", 2},
    {85, "Disconnect from quorvel failed", 1},
    {90, "Signal received requesting process termination", 0},
    {91, "Sending ASP is already active", 0},
    {92, "ZIBOL shutdown has been initiated", 0},
};
const ExplainRow kClass2[] = {
    {4, "Invalid service primitive identifier", 0},
    {5, "ZIBOL Link Windows NT services are not available", 0},
    {15, "Load security user exit program failed", 33},
    {16, "Security user exit program failed", 23},
    {35, "The P2 pa contains not a msg heading nor a status report", 0},
    {80, "CONNECT.Request error reported by OZWP1O", 3},
    {81, "SUBMIT.Request error reported by OZWP1O", 3},
    {84, "DISCONNECT.Request error reported by OZWP1O", 3},
};
// Return codes under the letters MS. The same request has a row for each transport: 80, 81 and 84
// lead to class 4 for HLAPOU, and 90, 91 and 94 to class 5 for OZWTCO. "MS5A28" is thus return
// code 90 with reason 40 from class 5, the failed creation of a TCP/IP socket. Row 10 stays in
// class 3, where 11 and 12 tell what is missing.
const ExplainRow kClass3[] = {
    {4, "Invalid service primitive identifier", 0},
    {5, "ZIBOL Link Windows NT services are not available", 0},
    {10, "ISC information for the partner node is missing", 3},
    {11, "ISC entry for the partner node is missing in the ACT", 0},
    {12, "Host name and PLU name in ACT ISC entry are empty", 0},
    {15, "Load SNA APPC services program (hlapou) failed", 33},
    {31, "Formal error in message content", 21},
    {80, "CONNECT.Request error reported by HLAPOU", 4},
    {81, "SendPDU.Request error reported by HLAPOU", 4},
    {84, "DISCONNECT.Request error reported by HLAPOU", 4},
    {90, "CONNECT.Request error reported by OZWTCO", 5},
    {91, "SendPDU.Request error reported by OZWTCO", 5},
    {94, "DISCONNECT.Request error reported by OZWTCO", 5},
};
// Return codes under the letters TS. The APPC calls, rows 40 to 49, take their reason from class
// 31: "TS28FF" is 40, the failed initialization of the conversation, with 255, the timeout. Row 35
// leads to class 22, which prints the reason as a data element identifier, so "TS2317" ends in
// X'xx17'.
const ExplainRow kClass4[] = {
    {4, "Invalid service primitive identifier", 0},
    {5, "ZIBOL Link Windows NT services are not available", 0},
    {7, "Unidentified error report received from the partner TP", 4},
    {8, "SIGUSR1 signal received from SNA services", 31},
    {30, "Formal error in message envelope", 21},
    {31, "Formal error in message content", 21},
    {33, "Formal error in body part header", 21},
    {35, "Message content is invalid", 22},
    {36, "Body part header is missing", 0},
    {37, "Body part descriptor is missing", 0},
    {38, "Body part data segment identifier is invalid", 22},
    {39, "Body part data length mismatch", 0},
    {40, "Initialize APPC conversation failed", 31},
    {41, "Set conversation security password failed", 31},
    {42, "Allocate APPC conversation failed", 31},
    {43, "Send data without confirmation failed", 31},
    {44, "Send data with confirmation failed", 31},
    {45, "Request confirmation without data failed", 31},
    {46, "Send Probe PDU failed", 31},
    {47, "Send application message failed", 31},
    {48, "Send status report failed", 31},
    {49, "Deallocate APPC conversation failed", 31},
    {99, "Error reported by the partner process", 4},
};
// Return codes under the letters TO. Where a socket call failed the reason is a socket error of
// class 37: "TO293D" is 41, the failed connect, with 61, the refused connection. Rows 44 and 46 to
// 48 stay in class 5 and name the step that failed, such as reason 45 for the confirmation that
// could not be received.
const ExplainRow kClass5[] = {
    {4, "Invalid service primitive identifier", 0},
    {5, "ZIBOL Link daemon not available (shared memory not found)", 0},
    {7, "Unidentified error report received from the partner TP", 0},
    {8, "Connection to partner host is broken", 33},
    {10, "Partner host name not found in /etc/hosts", 37},
    {30, "Formal error in message envelope", 21},
    {31, "Formal error in message content", 21},
    {33, "Formal error in body part header", 21},
    {35, "Message content is invalid", 22},
    {36, "Body part header is missing", 0},
    {37, "Body part descriptor is missing", 0},
    {38, "Body part data segment identifier is invalid", 22},
    {39, "Body part data length mismatch", 0},
    {40, "Create TCP/IP Socket failed", 37},
    {41, "Connect to partner host failed", 37},
    {42, "Send data without confirmation failed", 37},
    {43, "Send data with confirmation failed", 37},
    {44, "Send request for confirmation failed", 5},
    {45, "Receive confirmation info failed", 37},
    {46, "Send Probe failed", 5},
    {47, "Send application message failed", 5},
    {48, "Send status report failed", 5},
    {49, "Partner did not respond in time", 33},
    {99, "Error reported by the partner process", 0},
};
// Return codes under the letters TR. Rows 86 to 88 hand over to class 13: "TR5628" is 86, the
// PROBE error reported by OZWP1I, with reason 40, the missing originator address. Rows 40, 43 and
// 45 take their reason from the APPC codes of class 31.
const ExplainRow kClass11[] = {
    {5, "ZIBOL Link Windows NT services are not available", 0},
    {8, "SIGUSR1 or SIGSEGV received, process abend requested", 33},
    {9, "Conversation security violation detected", 11},
    {10, "Invalid message envelope received", 22},
    {11, "Invalid PDU segment received after a valid envelope", 22},
    {12, "Duplicate message content received", 0},
    {13, "Body part header is missing", 0},
    {14, "Body part data length mismatch", 0},
    {15, "Body part data segment type mismatch", 0},
    {16, "Unsolicited body part data segment received", 0},
    {20, "Envelope identifier of complete PDU is invalid", 22},
    {21, "Content identifier of complete PDU is invalid", 22},
    {22, "Body data missing from complete PDU", 0},
    {23, "Body type of complete PDU is invalid", 22},
    {30, "Formal error in message envelope", 21},
    {31, "Formal error in message heading", 21},
    {32, "Formal error in status report", 21},
    {33, "Formal error in body part header", 21},
    {34, "Formal error in body part data segment", 21},
    {40, "CPI-C accept conversation failed", 31},
    {43, "CPI-C Confirm request failed", 31},
    {45, "CPI-C Receive data failed", 31},
    {50, "Confirmation requested within a PDU", 0},
    {51, "Invalid set of conversation control indicators", 0},
    {70, "Remote login is not permitted for this user account", 33},
    {86, "Process inbound PROBE error reported by OZWP1I", 13},
    {87, "Process inbound message PDU error reported by OZWP1I", 13},
    {88, "Disconnect error reported by OZWP1I", 13},
    {99, "Inbound SNA APPC TP environment error", 33},
};
// Return codes under the letters TI. Much of it equals class 11, but the two cannot share a table:
// 45 is a failed CPI-C receive there and invalid data here. Rows 9 and 49 stay in this class for
// the detail. "TI093D" is the security violation with reason 61, the missing security information,
// and "TI3128" is the incomplete probe envelope with reason 40, the missing originator address.
const ExplainRow kClass12[] = {
    {5, "ZIBOL Link deamon not available (shared memory not found)", 33},
    {8, "SIGSEGV received, process abend requested", 33},
    {9, "Conversation security violation detected", 12},
    {10, "Invalid message envelope received", 22},
    {11, "Invalid PDU segment received after a valid envelope", 22},
    {12, "Duplicate message content received", 0},
    {13, "Body part header is missing", 0},
    {14, "Body part data length mismatch", 0},
    {15, "Body part data segment type mismatch", 0},
    {16, "Unsolicited body part data segment received", 0},
    {20, "Envelope identifier of complete PDU is invalid", 22},
    {21, "Content identifier of complete PDU is invalid", 22},
    {22, "Body data missing from complete PDU", 0},
    {23, "Body type of complete PDU is invalid", 22},
    {30, "Formal error in message envelope", 21},
    {31, "Formal error in message heading", 21},
    {32, "Formal error in status report", 21},
    {33, "Formal error in body part header", 21},
    {34, "Formal error in body part data segment", 21},
    {40, "Originator address missing from probe envelope", 0},
    {41, "Originator node name missing from probe envelope", 0},
    {42, "Recipient address missing from probe envelope", 0},
    {43, "Recipient node name missing from probe envelope", 0},
    {44, "Incomplete data element received", 0},
    {45, "Invalid data received", 22},
    {46, "Read data failed", 37},
    {48, "Expected data element data not received", 0},
    {49, "Mandatory information missing from probe envelope", 12},
    {50, "Send data failed", 37},
    {51, "Write confirmation trailer failed", 37},
    {52, "Write error data failed", 37},
    {61, "Conversation security information missing", 0},
    {62, "Conversation security user id missing", 0},
    {63, "Password encryption method info missing", 0},
    {64, "Password encryption method info is invalid", 0},
    {65, "Conversation security user password missing", 0},
    {66, "Password encryption control information missing", 0},
    {67, "Client user not defined in the Windows NT user data base", 0},
    {68, "Encrypted Windows NT user password is not accessible", 0},
    {69, "Incorrect client user password specified", 0},
    {70, "Client user has no home directory specified", 0},
    {86, "Process inbound PROBE error reported by OZWP1I", 13},
    {87, "Process inbound message PDU error reported by OZWP1I", 13},
    {88, "Disconnect error reported by OZWP1I", 13},
    {99, "Inbound TCP/IP TP environment error", 33},
};
// Return codes under the letters MR. Rows 10 and 35 find their detail in this class: "MR2328" is
// 35, the incomplete envelope, with 40, the missing originator address. Rows 85, 86 and 88 go
// inward to class 14, and the rows from 80 to 84 and 90 to 94 go to the transports in classes 4
// and 5.
const ExplainRow kClass13[] = {
    {4, "Invalid service primitive identifier", 0},
    {5, "ZIBOL Link Windows NT services are not available", 0},
    {10, "Recipient node is not the local ZIBOL Link node", 13},
    {11, "No ACT ISC entry for the recipient node found", 0},
    {12, "No routing information found in the ACT ISC entry", 0},
    {13, "Local host is not accepted as the partner host", 0},
    {14, "Inbound connection type is invalid", 0},
    {15, "Load SNA APPC services program (hlapou) failed", 33},
    {30, "Formal error in message envelope", 21},
    {31, "Formal error in message content", 21},
    {35, "Information in message envelope is missing or incorrect", 13},
    {40, "Originator address missing", 0},
    {41, "Recipient address missing", 0},
    {42, "P1 message identifier missing", 0},
    {43, "Request for delivery notification data element missing", 0},
    {44, "Priority indication missing", 0},
    {45, "Probe function data element missing", 0},
    {46, "Submit date/time stamp missing", 0},
    {47, "Encoded information type data element missing", 0},
    {50, "Originator application name missing", 0},
    {51, "Originator node name missing", 0},
    {53, "Recipient application name missing", 0},
    {54, "Recipient node name missing", 0},
    {59, "Address info differs from address info in PROBE envelope", 0},
    {62, "Conversation security user id missing", 0},
    {63, "Password encryption method info missing", 0},
    {64, "Password encryption method info is invalid", 0},
    {65, "Conversation security user password missing", 0},
    {66, "Password encryption control information missing", 0},
    {80, "CONNECT.Request error reported by HLAPOU", 4},
    {81, "SendPDU.Request error reported by HLAPOU", 4},
    {84, "DISCONNECT.Request error reported by HLAPOU", 4},
    {85, "Receiving ASP availability test failed", 14},
    {86, "Deliver inbound message failed", 14},
    {88, "Disconnect from receiving ASP failed", 14},
    {90, "CONNECT.Request error reported by OZWTCO", 5},
    {91, "SendPDU.Request error reported by OZWTCO", 5},
    {94, "DISCONNECT.Request error reported by OZWTCO", 5},
};
// Return codes under the letters HR. Rows 35 and 36 find the missing element in this class:
// "HR242D" is 36, the incomplete message heading, with 45, the missing MIP sequence number. Rows
// 85, 86 and 89 go on to class 15. Row 80 turns to the outbound side, class 3.
const ExplainRow kClass14[] = {
    {4, "Invalid service primitive identifier", 0},
    {5, "ZIBOL Link Windows NT services are not available", 0},
    {6, "The receiving ASP is disabled", 0},
    {7, "The recipient ASP is a ZIBOL Link internal resource", 0},
    {10, "There is no ASP entry in the ACT", 0},
    {11, "Access to the inbound ZIBOL Link message processor is denied", 0},
    {12, "Access to the inbound ZIBOL Link command processor is denied", 0},
    {16, "Load security user exit program failed", 33},
    {17, "Security user exit program failed", 23},
    {20, "Decrypt message text failed", 0},
    {21, "Authenticate message text failed", 0},
    {22, "Cannot decrypt the encrypted message text", 0},
    {23, "Cannot authenticate the decrypted message text", 0},
    {24, "Encrypted message text is not accepted by the receiving ASP", 0},
    {30, "Pointer to the message content is invalid", 0},
    {31, "Formal error in message content", 21},
    {32, "The content is not a msg heading nor a status report", 0},
    {35, "Mandatory information missing from status report", 14},
    {36, "Mandatory information missing from message heading", 14},
    {40, "Originator descriptor missing", 0},
    {41, "Recipient descriptor missing", 0},
    {42, "P2 message identifier missing", 0},
    {43, "Request for receipt confirmation data element missing", 0},
    {44, "Priority indication missing", 0},
    {45, "MIP message sequence number missing", 0},
    {46, "MIP window size missing", 0},
    {47, "Body type indication missing", 0},
    {49, "Receipt report data element missing", 0},
    {50, "Originator application name missing", 0},
    {51, "Originator node name missing", 0},
    {53, "Recipient application name missing", 0},
    {54, "Recipient node name missing", 0},
    {56, "Receipt date/time stamp missing", 0},
    {57, "Receipt return code missing", 0},
    {58, "Receipt diagnostic code missing", 0},
    {60, "ACT ISC entry to change security info not found", 0},
    {61, "Save conversation security info in customization DB failed", 0},
    {80, "CONNECT.Request error reported by OZWP1O", 3},
    {85, "TEST.Indication error reported by OZWASI", 15},
    {86, "DELIVER.Indication error reported by OZWASI", 15},
    {89, "DISCONNECT.Indication error reported by OZWASI", 15},
};
// Return codes under the letters AR, the end of the inbound chain: a reason is read in this class
// again or as a system error of class 33. Rows 8 and 9 have the same text and differ only in that:
// "AR0914" gives 20, the failed CRC check, while the reason of "AR0814" would be read as system
// error 20.
const ExplainRow kClass15[] = {
    {1, "Write to ZIBOL D-log failed", 0},
    {2, "Checking password function failed", 33},
    {3, "ZIBOL daemon error", 0},
    {4, "Put environment variable failed", 33},
    {5, "The ZIBOL Link ACT is not accessible", 15},
    {6, "Receiving ASP not found in the ACT", 0},
    {7, "Get ASP control queue information failed", 15},
    {8, "Load control record failed", 33},
    {9, "Load control record failed", 15},
    {10, "Delete message from control queue failed", 0},
    {11, "Error occurred during verification of ASP status", 15},
    {12, "Initialize ZIBOL QMGT services failed", 0},
    {13, "Set NLS path failed", 0},
    {14, "Load ASP user exit module failed", 33},
    {20, "CRC check of control file failed", 0},
    {21, "Size of control file is invalid", 0},
    {22, "Control file content is invalid", 0},
    {23, "Message is in use", 0},
    {24, "ZIBOL QMGT error detected", 0},
    {25, "BT function call error", 0},
    {26, "Control queue of ZIBOL Link is not defined", 0},
    {30, "Invalid service primitive identifier", 0},
    {31, "Inbound message PDU incorrect", 0},
    {32, "Message integrity protocol violation detected", 0},
    {33, "Process received message failed", 15},
    {35, "Process net format message failed", 15},
    {36, "Process queue buffer format message failed", 15},
    {37, "Process status report failed", 15},
    {38, "Acknwlegement message correlation failed", 15},
    {39, "Error detected during MIP checking", 15},
    {40, "Body type is invalid", 0},
    {41, "Body part type is invalid", 0},
    {51, "Update ASP control record failed", 0},
    {52, "Write to ZIBOL P-log failed", 0},
    {53, "Get message by iam failed", 15},
    {54, "Route message failed", 0},
    {55, "Message text is too large", 0},
    {56, "ASP user exit module function 'IncomingAM' failed", 0},
    {57, "ASP user exit module function 'IncomingSR' failed", 0},
    {58, "Convert of message text to ASCII failed", 0},
    {59, "Message has not been routed to control queue. Verify routing", 0},
    {60, "ACK wait queue not found", 0},
    {61, "No pending message found", 0},
    {62, "Message already in use", 0},
    {63, "Message not found", 0},
    {64, "Write to ZIBOL U-log failed", 0},
    {66, "Put iam to message key failed", 0},
    {70, "Attach to QMGT server failed", 15},
    {71, "Get QMGT control shared memory failed", 0},
    {72, "Create QMGT client shared memory failed", 0},
    {73, "Shared memory error", 0},
    {74, "Get group name failed", 0},
    {75, "Get QMGT shared memory Id failed", 0},
    {76, "QMGT control semaphore error", 0},
    {77, "QMGT server request failed", 0},
    {78, "ZIBOL daemon error", 0},
    {90, "ZIBOL shutdown has been initiated", 0},
};
// Reasons behind the "Formal error" return codes 30 to 34 of the transport and protocol classes.
// ozwxdc has no letters for this class, so it comes up there just as a third line: "TS1F3C" is 31,
// the formal error in the content, with 60, the wrong data element length.
const ExplainRow kClass21[] = {
    {60, "Data element length not within 4 ... 32K-1 bytes", 0},
    {61, "Length of fix length data element incorrect", 0},
    {62, "Maximum length of var length data element exceded", 0},
    {63, "Implicit data element length mismatch", 0},
    {64, "More than 3 data element levels found", 0},
};
// APPC reasons. The rows name class 32, and ozwcex sets it for this class even when the code has
// no row. ozwxdc stops after one reason and does not use it; a caller of ozwcex can follow it to
// the system's error text. Codes 253 to 255 still fit the two digits of a reason, as FD to FF.
const ExplainRow kClass31[] = {
    {1, "APPC allocate failure, no retry recommended", 32},
    {2, "APPC allocate failure, retry recommended", 32},
    {3, "APPC conversation type mismatch", 32},
    {6, "APPC security not valid", 32},
    {9, "APPC partner TP name not recognized", 32},
    {10, "APPC partner TP not available, no retry recommended", 32},
    {11, "APPC partner TP not available, retry recommended", 32},
    {17, "APPC partner program abend", 32},
    {19, "APPC local request parameter error", 32},
    {20, "APPC product specific error", 32},
    {22, "APPC error indicated by partner TP", 32},
    {24, "APPC local program parameter check", 32},
    {25, "APPC local program state check", 32},
    {26, "APPC resource failure, no retry recommended", 32},
    {27, "APPC resource failure, retry recommended", 32},
    {28, "APPC session or data not immediately available", 32},
    {30, "APPC partner service abend", 32},
    {98, "Partner process did not respond in time", 32},
    {253, "Creating a new thread failed", 32},
    {254, "Error while waiting for thread completion", 32},
    {255, "Timeout. Partner process did not respond in time", 32},
};
// Socket reasons, stored as the Windows Socket error less 10000 so that they fit into one byte. A
// code without a row is still reported by number: ozwcex adds the 10000 again, and 65 becomes
// "Windows Socket error 10065".
const ExplainRow kClass37[] = {
    {38, "No socket handle found", 0},
    {48, "SockAddr already in use", 0},
    {50, "Network is down, underlying layers failed", 0},
    {57, "Not connected. Socket connection lost", 0},
    {59, "Too many references, this may be temporary", 0},
    {60, "Socket function reached timeout", 0},
    {61, "Connection refused. No Inetd running?", 0},
    {63, "Name too long", 0},
};
// Codes that do not tell the two partner systems apart; their heading line names both.
const PartnerRow kBothPartners[] = {
    {"AUTH F", "Message text authentication failed", false},
    {"MP ERR", "Application message processing error", false},
    {"RMI VL", "Message integrity violation", false},
    {"SR ERR", "Status report processing error", false},
    {"BD INV", "Message body is invalid", false},
    {"HD INV", "Message heading is invalid", false},
    {"SR INV", "Status report is invalid", false},
};
// The order of the rows matters, because findPartner takes the first match. Full codes must stand
// before the four-character rows that cover them: "1A1044" gets its own text, while "1A1050" falls
// through to "1A10". If "5A04" were moved above "5A040B", the text about the small TOF buffer
// would no longer be reached.
const PartnerRow kWybPartner[] = {
    {"APP NM", "Recipient ASP is unknown", false},
    {"DSL IN", "ZIBOL is not operational", false},
    {"ENCRPT", "Encrypted body is invalid", false},
    {"JOURNL", "Journal message failed", false},
    {"OA INV", "Originator ASP name is invalid", false},
    {"ON INV", "Originator node name is invalid", false},
    {"LNK SP", "Link to ZIBOL initialization program failed", false},
    {"RA DIS", "Receiving ASP is disabled", false},
    {"RMI CE", "Error found while checking the message integrity", false},
    {"1A102C", "ZIBOL WYB queue dataset is full, cannot save inbound msg", false},
    {"1A1044", "No routing target queue found for inbound message", false},
    {"1A10", "Route inbound message failed", true},
    {"081E", "Mandatory data element missing from PDU envelope", true},
    {"086A", "Recipient ASP name is invalid", true},
    {"086C", "Recipient MTP is not defined in the Partner Table", true},
    {"086E", "Recipient ASP is not defined in the Partner Table", true},
    {"0870", "Sending MTP is unknown", true},
    {"0872", "Recipient node is not the local ZIBOL Link node", true},
    {"087E", "Link to the receiving AS program failed", true},
    {"5404", "Copy message from queue buffer to TOF failed", true},
    {"5A040B", "Write TOF field error, TOF buffer is too small", false},
    {"5A04", "Write TOF field error", true},
    {"6004", "Copy message from TOF to queue buffer failed", true},
    {"642C", "Queue data set is full", true},
    {"6430", "Queue data set is full", true},
    {"6444", "No target queue found by routing scanner", true},
};
// Compared in full, without prefix rows. "TR INV" begins like the layer letters TR, but its next
// two characters are no hexadecimal digits, so ozwxdc does not take it for a code of this system.
const PartnerRow kOkvPartner[] = {
    {"MC ERR", "Connect to ZIBOL/OKV services failed", false},
    {"MP SHU", "ZIBOL/OKV shutdown in progress", false},
    {"PI UNK", "Partner identification element unknown", false},
    {"LF INV", "Line format of received message is invalid", false},
    {"BT INV", "Body type is invalid", false},
    {"ENV IN", "Message envelope is invalid", false},
    {"PR INV", "Test envelope (PROBE) is invalid", false},
    {"PRO ER", "ZIBOL Link protocol error", false},
    {"TR INV", "Message PDU trailer is invalid", false},
};

// Joins a class number with its rows. Classes without a table, 22, 23, 32 and 33, are answered by
// the switch in ozwcex.
struct ClassTable {
    uint16_t cls;
    const ExplainRow* rows;
    std::size_t count;
};

// The one number gives both the class and the name of its table, so the two cannot drift apart,
// and the count follows the array when rows are added. A new table has to be listed below; until
// then ozwcex reports its class as unknown.
#define OZW_CLASS(n) {n, kClass##n, sizeof kClass##n / sizeof kClass##n[0]}
const ClassTable kTables[] = {
    OZW_CLASS(1),  OZW_CLASS(2),  OZW_CLASS(3),  OZW_CLASS(4),  OZW_CLASS(5),  OZW_CLASS(11), OZW_CLASS(12),
    OZW_CLASS(13), OZW_CLASS(14), OZW_CLASS(15), OZW_CLASS(21), OZW_CLASS(31), OZW_CLASS(37),
};
#undef OZW_CLASS

// Goes through the rows in turn, so gaps in the codes do no harm, and of two rows with the same
// code the first would win. Null tells ozwcex to build a substitute text.
const ExplainRow* findRow(const ClassTable& t, uint16_t code) {
    for (std::size_t i = 0; i < t.count; ++i)
        if (t.rows[i].code == code) return &t.rows[i];
    return nullptr;
}

// One buffer for the whole process, behind those results of ozwcex that are not fixed texts. The
// next text built there overwrites it, so a caller has to copy or print the result first, as
// ozwxdc does by writing each line before it asks again.
char formatted[160];

// Ties the first two letters of a diagnostic code to the class of its return code. The line is
// itself used as a format, so it must contain exactly one %s, for the code.
struct LayerLetters {
    const char* letters;
    const char* line;
    uint16_t cls;
};

// Sending goes from class 1 through 2 and 3 to the transports 4 and 5; receiving goes from 11 and
// 12 through 13 and 14 to 15. A row's last field mostly points one step further along such a
// chain, which is how a layer passes on an error of its neighbour.
const LayerLetters kLayers[] = {
    {"AS", "DC %s is reported by the outbound AS processor HLSEND", 1},
    {"AR", "DC %s is reported by the inbound AS processor OZWASI", 15},
    {"HS", "DC %s is reported by the outbound P2 processor OZWP2O", 2},
    {"HR", "DC %s is reported by the inbound P2 processor OZWP2I", 14},
    {"MS", "DC %s is reported by the outbound P1 processor OZWP1O", 3},
    {"MR", "DC %s is reported by the inbound P1 processor OZWP1I", 13},
    {"TS", "DC %s is reported by the outbound APPC TP HLAPOU", 4},
    {"TR", "DC %s is reported by the inbound APPC TP HLAPIN", 11},
    {"TO", "DC %s is reported by the outbound TCP/IP TP OZWTCO", 5},
    {"TI", "DC %s is reported by the inbound TCP/IP TP HLTCIN", 12},
};

// Two capital hexadecimal digits as a number: "5A" is 5 * 16 + 10 = 90. Another character gives
// -1, which cannot be confused with a value from 0 to 255. Small letters are refused too, so the
// caller has to convert to capitals first.
int hexByte(const char* two) {
    int v = 0;
    for (int i = 0; i < 2; ++i) {
        char c = two[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

template <std::size_t N>
const PartnerRow* findPartner(const PartnerRow (&rows)[N], const char* code) {
    // The size comes from the array type, so the tables need no count. A row's own flag decides
    // how it is compared, and the code must be in capitals already.
    for (const PartnerRow& r : rows)
        if (r.prefix ? std::strncmp(r.code, code, 4) == 0 : std::strcmp(r.code, code) == 0) return &r;
    return nullptr;
}

}  // namespace

// Explains one code of one class and gives in *next the class for its reason code, or 0. next may
// be null. The result is null only for a class or code of 0; an unknown code or class still gets a
// text. That text may lie in the shared buffer and last only until the next call.
const char* ozwcex(uint16_t cls, uint16_t code, uint16_t* next) {
    if (next) *next = 0;
    if (cls == 0 || code == 0) return nullptr;
    for (const ClassTable& t : kTables) {
        if (t.cls != cls) continue;
        const ExplainRow* row = findRow(t, code);
        // Set before the row is used, so that an APPC code without a row, such as 4, still leads
        // to the system error class.
        if (cls == 31 && next) *next = 32;
        if (row) {
            // A 0 in the row leaves the value set above as it is.
            if (next && row->next) *next = row->next;
            return row->text;
        }
        if (cls == 37) {
            std::snprintf(formatted, sizeof formatted, "Windows Socket error %d", code + 10000);
            return formatted;
        }
        std::snprintf(formatted, sizeof formatted, "Cannot explain error code %d of error class %d", code, cls);
        return formatted;
    }
    switch (cls) {
    case 22:
        // A reason code that comes through ozwxdc is a single byte, so the high half of the
        // identifier is not known and shows as xx: 0x2B gives X'xx2B'. A direct caller can pass
        // both bytes, and 0x1234 gives X'1234'.
        if (code >= 256)
            std::snprintf(formatted, sizeof formatted, "Data element identifier is X'%4.4X'", code);
        else
            std::snprintf(formatted, sizeof formatted, "Data element identifier is X'xx%2.2X'", code);
        return formatted;
    case 23:
        // The number belongs to the installed exit program, so it is shown as it is, without an
        // explanation.
        std::snprintf(formatted, sizeof formatted, "Security user exit return code is %d", code);
        return formatted;
    case 32:
    case 33:
        // The code is taken as an errno value of the system this runs on. The text is copied into
        // the buffer at once, because strerror may reuse its own.
        std::snprintf(formatted, sizeof formatted, "NT: %s", std::strerror(code));
        return formatted;
    default:
        std::snprintf(formatted, sizeof formatted, "Error class %d is unknown", cls);
        return formatted;
    }
}

// Explains a six-character diagnostic code in up to three lines and returns how many were filled;
// the others are empty strings. A code of this system is two layer letters, two digits of return
// code and two of reason code. Other codes are looked up in the partner tables. The caller's
// string may be shortened, so it must be writable, and each line needs room for OZW_XDC_LINE
// characters.
int ozwxdc(char* diagnostic, char lines[3][OZW_XDC_LINE]) {
    // Zeroed and longer than the six characters copied, so the text is terminated whatever the
    // input length. The capitals go into this copy, not into the caller's string.
    char work[9] = {};
    for (int i = 0; i < 6 && diagnostic[i]; ++i)
        work[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(diagnostic[i])));
    // Done after the copy, which takes no more than six characters anyway; it is the caller who
    // sees the shortened code.
    if (std::strlen(diagnostic) > 6) diagnostic[6] = 0;
    lines[0][0] = lines[1][0] = lines[2][0] = 0;

    // A layer of this system reports only what failed: a code of its letters
    // with a return or a reason code other than 0 is this system's.
    int rc = std::strlen(work) == 6 ? hexByte(work + 2) : -1;
    // Both values stay at -1 unless the code has six characters and four hexadecimal digits at its
    // end. The partner code "TR INV" fails here on the blank and goes on to the partner tables.
    int rs = rc >= 0 ? hexByte(work + 4) : -1;
    if (rs >= 0 && (rc > 0 || rs > 0)) {
        // Digits alone do not make a code ours: "081E07" yields 30 and 7, but no layer has the
        // letters "08". The loop ends without a match, and the partner tables find it by its first
        // four characters.
        for (const LayerLetters& layer : kLayers) {
            if (std::strncmp(layer.letters, work, 2) != 0) continue;
            std::snprintf(lines[0], OZW_XDC_LINE, layer.line, work);
            uint16_t next = 0;
            // Null comes back for a return code of 0, as in "AS0005". The second line is then
            // written here, and as next is 0 too, the reason code gets no line.
            const char* text = ozwcex(layer.cls, static_cast<uint16_t>(rc), &next);
            if (text)
                std::snprintf(lines[1], OZW_XDC_LINE, "RC %3d: %s", rc, text);
            else
                std::snprintf(lines[1], OZW_XDC_LINE, "RC %3d: Cannot explain error code %d of error class %d", rc,
                              rc, layer.cls);
            // Without a class named by the return code no text explains the
            // reason code, and the third line is left out.
            if (rs == 0 || next == 0) return 2;
            uint16_t unused;
            // Neither argument is 0 at this point, so ozwcex returns a text. For "MS5A28" the
            // third line explains 40 in class 5. The further class in unused is dropped, since the
            // code holds no third number.
            std::snprintf(lines[2], OZW_XDC_LINE, "RS %3d: %s", rs, ozwcex(next, static_cast<uint16_t>(rs), &unused));
            return 3;
        }
    }
    struct {
        const char* line;
        const PartnerRow* row;
    } partners[] = {
        {"DC %s is reported by ZIBOL of WYB or ZIBOL/OKV", findPartner(kBothPartners, work)},
        {"DC %s is reported by a ZIBOL WYB partner system", findPartner(kWybPartner, work)},
        {"DC %s is reported by a ZIBOL/OKV partner system", findPartner(kOkvPartner, work)},
    };
    // The tables have been searched by now; the first hit in this order supplies both the heading
    // and the text. A partner code has no separate reason, so two lines are enough.
    for (const auto& p : partners) {
        if (!p.row) continue;
        std::snprintf(lines[0], OZW_XDC_LINE, p.line, work);
        std::snprintf(lines[1], OZW_XDC_LINE, "%s", p.row->text);
        return 2;
    }
    // Also reached by a layer code whose two numbers are both 0, such as "AS0000", as it names no
    // failure and has no row in the partner tables.
    std::snprintf(lines[0], OZW_XDC_LINE, "Cannot interpret diagnostic code %s", work);
    return 1;
}
