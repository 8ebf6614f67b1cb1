// BzvMessage: the message object that one transfer carries between the local
// queues and Vexline: four buffers with three descriptors, the local fields in
// their local widths, the TACT and REF control records that make a transfer
// restartable, and the mapping of local fields into a Vexline body and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvattach/bzvos.h"
#include "vexline/qv.h"

class BzvLogClient;

// Buffers of the message object.
enum : int { BZV_BUF_DATA = 0, BZV_BUF_TACT = 1, BZV_BUF_REF = 2, BZV_BUF_TACT_DATA = 3 };
// Buffer states.
enum : int { BZV_BUF_LOCAL = 1, BZV_BUF_VEXLINE = 2, BZV_BUF_RESET = 9 };

constexpr uint32_t BZV_DATA_CAPACITY = 31404;
constexpr uint32_t BZV_TACT_CAPACITY = 31712;
constexpr uint32_t BZV_TACT_HEADER_SIZE = 136;
constexpr uint32_t BZV_TACT_DATA_CAPACITY = 31576;
constexpr uint32_t BZV_REF_SIZE = 196;
constexpr uint32_t BZV_MAX_TEXT = 28000;

// Report kinds of the TACT and REF records and of the report options of a send queue.
enum : uint32_t { BZV_KIND_COA = 1, BZV_KIND_COD = 2, BZV_KIND_REPLY = 4, BZV_KIND_EXCEPTION = 8 };

// Body element kinds: also the field options of a local send queue.
enum : uint32_t {
    BZV_EL_TEXT = 1, BZV_EL_MSGOK = 2, BZV_EL_MSGACK = 4, BZV_EL_MSGROUTE = 8, BZV_EL_MSGCMNT = 16,
    BZV_EL_MSGMAC = 32, BZV_EL_MSGPAC = 64, BZV_EL_TXHEADER = 128, BZV_EL_TXINFO = 256,
};

// Errors of the mapping.
enum : int { BZV_MAP_LAYOUT = 8, BZV_MAP_NAME = 9, BZV_MAP_TOO_LONG = 10 };

// Message networks of the local field.
enum : int16_t { BZV_NET_SWIFT = 2, BZV_NET_TELEX = 3, BZV_NET_OTHER = 4 };

// Sizes of the telex records: local (each field terminated) and packed in an element.
constexpr size_t BZV_TXHEADER_SIZE = 587, BZV_TXHEADER_PACKED = 562;
constexpr size_t BZV_TXINFO_SIZE = 145, BZV_TXINFO_PACKED = 131;

// The local fields in their local widths (text fields terminated).
struct BzvLocalFields {
    char mrn[17];
    char isn[7];
    int16_t net;
    int16_t len;
    char msgok[9];
    char msgack[128];
    char msgroute[20];
    char msgcmnt[2000];
    char user[9];
    char trUser[9];
    char mac[128];
    char pac[128];
    char txHeader[BZV_TXHEADER_SIZE];
    char txInfo[BZV_TXINFO_SIZE];
};

#pragma pack(push, 1)
// First 136 bytes of the TACT buffer; the data of the transfer follows it.
struct BzvTactHeader {
    char id[4];
    char version[4];
    char instance[8];
    unsigned char correlId[24];
    unsigned char msgId[24];
    uint32_t kinds;
    char link[48];
    char localQueue[8];
    char msgok[9];
    char zero[3];
};
// The REF record of the reference queue.
struct BzvRefRecord {
    char id[4];
    char version[4];
    char instance[8];
    unsigned char correlId[24];
    uint32_t received;
    uint32_t expected;
    char msgok[9];
    char msgack[128];
    char zero[3];
    uint32_t passOptions;
    uint32_t created;
};
#pragma pack(pop)
static_assert(sizeof(BzvTactHeader) == BZV_TACT_HEADER_SIZE && offsetof(BzvTactHeader, kinds) == 64 &&
              offsetof(BzvTactHeader, link) == 68 && offsetof(BzvTactHeader, localQueue) == 116 &&
              offsetof(BzvTactHeader, msgok) == 124);
static_assert(sizeof(BzvRefRecord) == BZV_REF_SIZE && offsetof(BzvRefRecord, expected) == 44 &&
              offsetof(BzvRefRecord, msgok) == 48 && offsetof(BzvRefRecord, msgack) == 57 &&
              offsetof(BzvRefRecord, passOptions) == 188 && offsetof(BzvRefRecord, created) == 192);

struct BzvBuffer {
    unsigned char* data = nullptr;
    int state = BZV_BUF_RESET;
    uint32_t length = 0;
    uint32_t capacity = 0;
};

// Fields of the field access by kind.
enum : int {
    BZV_FLD_MRN, BZV_FLD_MSGID, BZV_FLD_CORRELID, BZV_FLD_MSGOK, BZV_FLD_MSGACK, BZV_FLD_INSTANCE,
    BZV_FLD_LINK, BZV_FLD_LOCAL_QUEUE, BZV_FLD_SAVED_MSGOK,
};

class BzvMessage : public BZVOS {
public:
    // logger may be null: the object then logs nothing.
    BzvMessage(BzvLogClient* logger, const std::string& instance);
    ~BzvMessage() override;
    BzvMessage(const BzvMessage&) = delete;
    BzvMessage& operator=(const BzvMessage&) = delete;

    // Clears the fields, resets the descriptors (persistent) and the buffers,
    // and gives the TACT and REF buffers fresh records.
    void Reset();
    // The defaults of a descriptor; persistence 1 for the persistent variant, else 2.
    static void ResetDescriptor(QVMD& md, bool persistent);

    int current() const { return current_; }
    void setCurrent(int buffer) { current_ = buffer; }
    BzvBuffer& buffer(int b) { return buffers_[b]; }
    BzvBuffer& currentBuffer() { return buffers_[current_]; }
    // The descriptor that goes with a buffer (buffers 0 and 3 share descriptor 0).
    QVMD& md(int b) { return mds_[b == BZV_BUF_TACT_DATA ? 0 : b]; }
    QVMD& currentMd() { return md(current_); }
    BzvTactHeader& tact() { return *reinterpret_cast<BzvTactHeader*>(buffers_[BZV_BUF_TACT].data); }
    BzvRefRecord& ref() { return *reinterpret_cast<BzvRefRecord*>(buffers_[BZV_BUF_REF].data); }
    BzvLocalFields& fields() { return fields_; }
    void clearFields();
    const std::string& instance() const { return instance_; }

    // Whether the object holds a locked local message, and the API's text buffer of it.
    bool locked = false;
    char* apiText = nullptr;

    // Field access by kind (BZV_FLD_...): the value's bytes and length. The
    // identifiers of the current descriptor are 24 bytes; a shorter value is
    // zero-padded on a set.
    const void* field(int kind, size_t* length);
    void setField(int kind, const void* value, size_t length);
    // A text field trimmed at its first zero.
    std::string fieldText(int kind);

    // Builds descriptor 2 and the REF record (kept as found for a reply), the
    // body in buffer 3 from the text in buffer 0 and the local fields, and the
    // TACT header in buffer 1. 0, or 10 for a text longer than 28000 bytes.
    int BuildOutbound(uint32_t fieldOptions, uint32_t reportOptions, const std::string& link,
                      const std::string& localQueue, int32_t priority, const std::string& replyToQ,
                      const std::string& replyToQMgr, const std::string& user, const std::string& format,
                      bool isReply);
    // Maps the received request or datagram (descriptor 0, buffer 0) to the
    // local fields and the text (into buffer 3), then builds the inbound REF
    // and TACT records unless checkOnly. 0, 8, 9 or 10.
    int MapInbound(const std::string& link, bool clearFields, bool checkOnly);
    // Maps a received reply or report (descriptor 0, buffer 0): a reply's
    // elements into the local fields (its text into buffer 3), an exception
    // report's feedback into MSGOK. 0, 8, 9 or 10.
    int MapReply(bool* networkChanged);
    // Descriptor 0 for the data message from the TACT record.
    void RestoreFromTact();
    // Turns descriptor 0 into an exception report for reason, with no data.
    void MakeExceptionReport(int32_t reason, const std::string& user);
    // The texts of the kinds joined with "-" ("COA-COD-REPLY-EXCEPTION").
    static std::string ReportText(uint32_t kinds);
    // The expected kinds not yet received, into MSGACK.
    void ReportTextIntoMsgack();
    // Adds the kind of the received message (descriptor 0) to the REF record.
    void AddReceivedKinds();
    bool IsComplete();

    // The report kind of a received message: reply 4, COA 1, COD 2, exception 8, else 0.
    static uint32_t ReceivedKind(const QVMD& md);
    static bool IsExceptionFeedback(int32_t feedback);
    static std::string TypeText(int32_t type);
    static std::string FeedbackText(int32_t feedback);
    // The MSGOK of an exception report's feedback ("ZBLNOK01" .. "ZBLNOK10", "ZBLNOK99").
    static const char* NegativeMsgok(int32_t feedback);
    // An identifier as 48 hexadecimal digits.
    static std::string HexId(const unsigned char* id);

private:
    void log(int flags, const char* function, long line, int number, const std::vector<std::string>& inserts);
    int storeElement(uint32_t kind, const unsigned char* content, size_t length, BzvBuffer& text);
    int walkElements(const unsigned char* body, uint32_t length, bool firstIsText, BzvBuffer& text);
    void resetTact();
    void resetRef();

    BzvLogClient* logger_;
    std::string instance_;
    BzvBuffer buffers_[4];
    QVMD mds_[3];
    int current_ = BZV_BUF_DATA;
    BzvLocalFields fields_{};
    uint32_t seen_ = 0;
};
