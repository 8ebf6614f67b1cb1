// FIN message authentication under AddressSanitizer: texts cut at every
// length and random bytes, each in a buffer of exactly the text and its 50
// bytes, end in status 1, 4 or 5 and never read or write outside it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testsupport/instance.h"
#include "usereqs/fjkautp.h"

namespace {

class AutpBounds : public zibol::test::InstanceTest {
protected:
    static int16_t statusOf(const std::string& text) {
        std::vector<char> buffer(text.size() + 50);
        std::memcpy(buffer.data(), text.data(), text.size());
        uint16_t size = static_cast<uint16_t>(buffer.size());
        uint16_t length = static_cast<uint16_t>(text.size());
        int16_t status = -1;
        char messages[AUTP_MESSAGE_AREA];
        fjkautp(&size, &length, buffer.data(), &status, 0, messages);
        EXPECT_LE(length, size);
        return status;
    }
    static bool expected(int16_t s) { return s == AUTP_NOT_FIN || s == AUTP_NO_AUTH || s == AUTP_NO_COPY_END; }
};

const std::string kInput =
    "{1:F01BANKDEFFAXXX0000000000}{2:I103CORRUS33XXXXN}{3:{108:REF}}{4:\r\n:20:REFERENCE1\r\n:57A:TRGTDEFF\r\n-}"
    "{5:{MAC:}{PAC:}}";
const std::string kOutput =
    "{1:F01BANKDEFFAXXX0000000000}{2:O1031200240315CORRUS33AXXX00000000002403151200N}{4:\r\n:20:R\r\n-}"
    "{5:{MAC:12345678}{PAC:ABCDEF01}}";
const std::string kCopy =
    "{1:F01COPYSVCXAXXX0000000000}{2:I096CORRUS33XXXXN}{4:\r\n{1:F01BANKDEFFAXXX0000000000}{2:O021"
    "1200240315CORRUS33AXXX00000000002403151200N}{4:\r\n:20:R\r\n-}{5:{MAC:}}}";

TEST_F(AutpBounds, EveryCutOfAMessage) {
    for (const std::string* full : {&kInput, &kOutput, &kCopy}) {
        // A cut inside the text block is no message; behind it the message is
        // whole, and only the key lookup (no keys here) or a cut trailer stops it.
        const std::size_t textEnd = full->rfind("\r\n-}") + 4;
        for (std::size_t n = 0; n < full->size(); ++n) {
            const int16_t s = statusOf(full->substr(0, n));
            if (n < textEnd)
                EXPECT_TRUE(expected(s)) << n << ": " << s << " " << full->substr(0, n);
            else
                EXPECT_TRUE(expected(s) || s == AUTP_NO_KEY) << n << ": " << s;
        }
    }
}

TEST_F(AutpBounds, RandomBytes) {
    std::mt19937 random(20240315);
    for (int i = 0; i < 3000; ++i) {
        std::string text(random() % 400, '\0');
        for (char& c : text) c = static_cast<char>(random());
        if (i % 3 == 1) text = "{1:F01BANKDEFFAXXX0000000000}{2:" + text;
        if (i % 3 == 2) text = kInput.substr(0, random() % kInput.size()) + text;
        const int16_t s = statusOf(text);
        const bool whole = text.find("\r\n-}") != std::string::npos;
        EXPECT_TRUE(expected(s) || (whole && s == AUTP_NO_KEY)) << i << ": " << s;
    }
}

}  // namespace
