// The explanations of single error codes and of whole diagnostic codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hlnkcomn/explain.h"

namespace {

struct CexCase {
    uint16_t cls, code;
    const char* text;  // null: no text
    uint16_t next;
};

TEST(ErrorExplanation, CodesOfTheClasses) {
    const CexCase cases[] = {
        {5, 41, "Connect to partner host failed", 37},
        {37, 61, "Connection refused. No Inetd running?", 0},
        {37, 54, "Windows Socket error 10054", 0},
        {9, 1, "Error class 9 is unknown", 0},
        {2, 1, "Cannot explain error code 1 of error class 2", 0},
        {0, 5, nullptr, 0},
        {5, 0, nullptr, 0},
        {3, 10, "ISC information for the partner node is missing", 3},
        {3, 31, "Formal error in message content", 21},
        {21, 63, "Implicit data element length mismatch", 0},
        {22, 0xA101, "Data element identifier is X'A101'", 0},
        {22, 0x12, "Data element identifier is X'xx12'", 0},
        {23, 8, "Security user exit return code is 8", 0},
        {31, 17, "APPC partner program abend", 32},
        {31, 99, "Cannot explain error code 99 of error class 31", 32},
        {15, 90, "ZIBOL shutdown has been initiated", 0},
        {1, 1, "Sending ASP started with an invalid number of parameters", 0},
        {1, 80, "Cannot establish a connection to the partner ASP", 2},
    };
    for (const CexCase& c : cases) {
        uint16_t next = 77;
        const char* text = ozwcex(c.cls, c.code, &next);
        if (c.text)
            EXPECT_STREQ(text, c.text) << c.cls << "/" << c.code;
        else
            EXPECT_EQ(text, nullptr) << c.cls << "/" << c.code;
        EXPECT_EQ(next, c.next) << c.cls << "/" << c.code;
    }
    uint16_t next;
    EXPECT_EQ(std::string(ozwcex(33, 2, &next)).rfind("NT: ", 0), 0u);
}

TEST(ErrorExplanation, EveryRowOfTheLayerClasses) {
    const CexCase rows[] = {
#include "explain_rows.inc"
    };
    for (const CexCase& c : rows) {
        uint16_t next = 77;
        EXPECT_STREQ(ozwcex(c.cls, c.code, &next), c.text) << c.cls << "/" << c.code;
        EXPECT_EQ(next, c.next) << c.cls << "/" << c.code;
    }
}

TEST(ErrorExplanation, DiagnosticCodes) {
    struct {
        const char* code;
        int count;
        const char* lines[3];
    } cases[] = {
        {"ms0a1f",
         3,
         {"DC MS0A1F is reported by the outbound P1 processor OZWP1O",
          "RC  10: ISC information for the partner node is missing", "RS  31: Formal error in message content"}},
        {"MS0005", 2, {"DC MS0005 is reported by the outbound P1 processor OZWP1O", "RC   0: Cannot explain error code 0 of error class 3"}},
        {"MS0500", 2, {"DC MS0500 is reported by the outbound P1 processor OZWP1O", "RC   5: ZIBOL Link Windows NT services are not available"}},
        {"AS0107", 2, {"DC AS0107 is reported by the outbound AS processor HLSEND", "RC   1: Sending ASP started with an invalid number of parameters"}},
        {"MS0000", 1, {"Cannot interpret diagnostic code MS0000"}},
        {"5A040C", 2, {"DC 5A040C is reported by a ZIBOL WYB partner system", "Write TOF field error"}},
        {"5A040B", 2, {"DC 5A040B is reported by a ZIBOL WYB partner system", "Write TOF field error, TOF buffer is too small"}},
        {"AUTH F", 2, {"DC AUTH F is reported by ZIBOL of WYB or ZIBOL/OKV", "Message text authentication failed"}},
        {"tr inv", 2, {"DC TR INV is reported by a ZIBOL/OKV partner system", "Message PDU trailer is invalid"}},
        {"TO2A36", 3, {"DC TO2A36 is reported by the outbound TCP/IP TP OZWTCO", nullptr, "RS  54: Windows Socket error 10054"}},
    };
    for (auto& c : cases) {
        char code[16];
        std::strcpy(code, c.code);
        char lines[3][OZW_XDC_LINE];
        EXPECT_EQ(ozwxdc(code, lines), c.count) << c.code;
        for (int i = 0; i < c.count; ++i)
            if (c.lines[i]) {
                EXPECT_STREQ(lines[i], c.lines[i]) << c.code << " line " << i + 1;
            }
    }
    char longCode[] = "MS0A1FXYZ";
    char lines[3][OZW_XDC_LINE];
    ozwxdc(longCode, lines);
    EXPECT_STREQ(longCode, "MS0A1F");
}

}  // namespace
