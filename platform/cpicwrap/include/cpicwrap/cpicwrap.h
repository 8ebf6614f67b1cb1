// QRXSNA: one APPC conversation through the CPI-C calls. Every verb that can
// block on the partner runs in a worker thread that the caller waits for with a
// time-out in seconds (-1: no limit), so a hanging partner cannot hold the
// program beyond the caller's limit. Results are the CPI-C return codes (0 is
// CM_OK) or the wrapper's own codes below; nothing throws.
#pragma once

#include <cstdint>
#include <memory>

// Wrapper codes in the last return code.
enum : long {
    QRX_CPIC_THREAD_TIMEOUT = -1,  // the worker did not finish in time
    QRX_CPIC_WAIT_FAILED = -2,     // waiting for the worker failed while it ran
};

// Verb codes of the worker thread.
enum : int16_t {
    QRX_CPIC_ACCEPT = 0,
    QRX_CPIC_ALLOCATE = 1,
    QRX_CPIC_CONFIRM = 2,
    QRX_CPIC_CONFIRMED = 3,
    QRX_CPIC_DEALLOCATE = 4,
    QRX_CPIC_RECEIVE = 5,
    QRX_CPIC_SEND = 6,
    QRX_CPIC_SEND_ERROR = 7,
    QRX_CPIC_PREP_TO_RECEIVE = 8,
};

struct QRXSNAWork;

class QRXSNA {
public:
    // Starts the CPI-C library (version 1.0); a failure is the last return code,
    // with the text "CPICWRAP: Error, no usable wincpic.dll found".
    QRXSNA();
    // Cleans the library up (when it was started). A worker that is still running
    // keeps its own state alive and ends when its verb returns.
    ~QRXSNA();
    QRXSNA(const QRXSNA&) = delete;
    QRXSNA& operator=(const QRXSNA&) = delete;

    // Upper-cases destination in place, makes the 8-character name (blank-padded,
    // or the first 8 characters), initialises the conversation, then sets
    // blocking processing and the confirm synchronisation level.
    long cpicInitConv(unsigned char* destination);
    long cpicAllocate(long timeout);
    // Accepts the conversation the program was started for, then sets blocking.
    long cpicAccept(long timeout);
    // The outputs of the worker verbs are set only when the verb returned CM_OK.
    long cpicSend(unsigned char* data, long length, long* requestToSend, long timeout);
    long cpicReceive(unsigned char* buffer, long requestedLength, long* dataReceived,
                     long* receivedLength, long* statusReceived, long* requestToSend,
                     long timeout);
    long cpicConfirm(long* requestToSend, long timeout);
    long cpicConfirmed(long timeout);
    long cpicSendError(long* requestToSend, long timeout);
    long cpicPrepToRecv(long timeout);
    // Sets the deallocate type in the caller (a failure returns at once), then
    // deallocates in the worker.
    long cpicDeallocate(long deallocateType, long timeout);
    // The conversation's security user id / the partner LU name, zero-terminated
    // behind the length the verb reports (room for 9 / 18 bytes).
    long cpicExtractUID(unsigned char* userId);
    long cpicExtractPLU(unsigned char* partnerLu);
    long cpicSetConvSecurityType(long type);
    // At most 8 characters are passed.
    long cpicSetConvSecurityUID(char* userId);
    long cpicSetConvSecurityPasswd(char* password);
    long cpicSetPrepRecvType(long type);
    long cpicSetReturnControl(long control);
    long cpicSetSendType(long type);
    // At most 64 characters are passed.
    long cpicSetTPName(char* name);
    // Calls no verb: 0.
    long cpicSetSignalBehavior(long behaviour);
    // Copies the error text into text (when given); the last return code.
    long cpicError(char* text);

private:
    long ExecuteThread(int16_t verb, long timeout);
    static void* RunThread(void* work);
    long verbFailed(const char* verb, long rc);

    unsigned char conversationId_[8];
    long lastRc_;
    char errorText_[264];
    int16_t verb_;
    bool started_;
    // The verb's parameters and results; each worker has its own, so that one
    // that timed out writes only into state that nobody reads any more.
    std::shared_ptr<QRXSNAWork> work_;
};
