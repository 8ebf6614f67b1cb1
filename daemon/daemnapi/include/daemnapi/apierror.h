// How the daemon API reports a failure: the reason of the last call and, for
// the calls that operators start, a ready text from the main catalogue.
#pragma once

// Reason of the last call of the daemon API; 0 after success. The daemon's
// reply codes pass through unchanged; these are the library's own.
extern int qrxdapi_reason;
// Text for the operator after a failed call (at most 119 characters), else empty.
extern char ucaQRXDErrorMessage[120];

enum : int {
    QRXD_RS_NO_DAEMON = 900,         // the daemon's queue does not exist
    QRXD_RS_SEND_FAILED = 905,       // the command queue refused the record, no detail
    QRXD_RS_NO_MEMORY = 906,
    QRXD_RS_BAD_QUERY = 915,         // query id outside 1 to 18
    QRXD_RS_NOT_SIGNED_ON = 917,     // no process handle
    QRXD_RS_NO_IPC_DIR = 918,        // QRXD_IPC_DIR is not set
    QRXD_RS_BAD_ARGUMENT = 921,
    QRXD_RS_BAD_VALUE_ID = 922,      // value id outside 12 to 14
    QRXD_RS_NOT_OPENED = 927,        // QRXDOpen missing or failed
    QRXD_RS_TIMEOUT = 928,           // no reply within the time-out
    QRXD_RS_ACCESS_DENIED = 944,
    QRXD_RS_QUEUE_ERROR = 950,       // + the queue's reason or errno
    QRXD_RS_ALIAS_TOO_LONG = 1011,
    QRXD_RS_APPENDIX_TOO_LONG = 1012,
    QRXD_RS_QUEUE_NAME_TOO_LONG = 1013,
    QRXD_RS_NAME_TOO_LONG = 1014,
    QRXD_RS_ARGS_TOO_LONG = 1015,
};

// Fills ucaQRXDErrorMessage with the main catalogue's text of number and the
// inserts, cut to 119 characters.
void QRXDSetErrorMessage(unsigned int number, ...);

// What a reason of the daemon API (its own or a reply code of the daemon)
// means, in a few words for an operator's line "reason N: ..."; "unknown
// reason" for a number that has no meaning here.
const char* QRXDReasonText(int reason);
