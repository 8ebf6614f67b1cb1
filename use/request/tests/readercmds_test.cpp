// The secure card reader commands against the simulated reader on a
// pseudo-terminal: what each command sends, the retry after a damaged reply or
// one without status, the reply bytes copied into the caller's record, and the
// catalogue messages and results that get_error gives for each status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "comports/comports.h"
#include "processlog.h"
#include "readrapi/readrapi.h"
#include "testsupport/cardreader.h"
#include "testsupport/instance.h"
#include "usereqs/cardframe.h"
#include "usereqs/readercmds.h"

namespace {

using zibol::test::CardReaderSim;

const unsigned char kLine[4] = {8, 0, 0, 0};

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

// The serial characters of a record, worked out here on their own.
std::string serial(const std::string& data, bool binary) {
    const unsigned char header = binary ? 0x68 : 0x60;
    std::string length;
    if (data.size() < 128) {
        length = std::string(1, static_cast<char>(data.size()));
    } else {
        length = std::string(1, '\x81') + static_cast<char>(data.size());
    }
    unsigned char lrc = header;
    for (unsigned char c : length + data) lrc ^= c;
    return hex(std::string(1, static_cast<char>(header))) + hex(length) + (binary ? data : hex(data)) +
           hex(std::string(1, static_cast<char>(lrc))) + "\x03";
}

// Reply data: identification, two fill bytes, the status, then rest.
std::string reply(const std::string& ident, const std::string& status, const std::string& rest = "") {
    return ident + ".." + status + rest;
}

class Reader : public zibol::test::InstanceTest {
protected:
    void SetUp() override { log.begin(); }
    void start(const std::vector<std::string>& table) {
        sim = std::make_unique<CardReaderSim>(inst.root(), table);
        ASSERT_FALSE(sim->device().empty());
        setenv("QRX_COM1", sim->device().c_str(), 1);
        ASSERT_EQ(init_cr("", 0, 1, 9600, kLine, text), 0) << text;
    }
    void TearDown() override {
        if (sim) close_cr(0, 1, text);
        unsetenv("QRX_COM1");
    }
    // Whether the reader got the record (its characters).
    bool got(const std::string& characters) { return sim->received(hex(characters)); }
    std::string diag() const { return log.diag(); }
    processlog::TestLog log;

    std::unique_ptr<CardReaderSim> sim;
    char text[CR_ERROR_TEXT_SIZE] = {};
};

TEST_F(Reader, CodeAloneGoesAsTextOrBinaryRecord) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=10 text:" + hex(reply("RDRINF", "00", "0123456789ABCDE")),
                                   "cmd=30 bin:" + hex(reply("USOFLD", "00"))}));
    resp10_s info{};
    EXPECT_EQ(req_rdr_inf(&info, 1, 0, text), 0) << text;
    EXPECT_TRUE(got("6002313063\x03"));
    EXPECT_EQ(std::string(info.head.ident, 6), "RDRINF");
    resp30_s usof{};
    EXPECT_EQ(load_usof_key(&usof, 1, 0, text), 0) << text;
    EXPECT_TRUE(got("680230" "69\x03"));
}

TEST_F(Reader, AfterNakTheNextCommandIsATextRecordAgain) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=10 text:" + hex(reply("RDRINF", "00")), "* -"}));
    static char buffer[CARD_AREA_SIZE];
    card_rec_s card{};
    unsigned char data[2] = {'1', '0'};
    card.data = data;
    card.data_length = 2;
    EXPECT_EQ(send_nak(buffer, &card, 1, 0, text), 0);
    EXPECT_TRUE(got("E00105E4\x03"));
    EXPECT_EQ(card.data, data);
    EXPECT_EQ(card.control, 0);
    resp10_s info{};
    EXPECT_EQ(req_rdr_inf(&info, 1, 0, text), 0) << text;
    EXPECT_TRUE(got("6002313063\x03"));
}

TEST_F(Reader, TestTextIsPaddedToFiftyAndALongerOneCut) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=00 text:" + hex(reply("INTTST", "00"))}));
    resp00_s r{};
    EXPECT_EQ(gen_int_tst("0123456789", &r, 1, 0, text), 0) << text;
    EXPECT_TRUE(got(serial("000123456789" + std::string(40, ' '), false)));
    const std::string longText(80, 'L');
    EXPECT_EQ(gen_int_tst(longText.c_str(), &r, 1, 0, text), 0) << text;
    EXPECT_TRUE(got(serial("00" + std::string(50, 'L'), false)));
}

TEST_F(Reader, WrongLrcThenGoodReplyGivesTheSecond) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=00 text:" + hex(reply("FIRST1", "00")) + ",lrc=bad once",
                                   "cmd=00 text:" + hex(reply("SECND2", "00"))}));
    resp00_s r{};
    EXPECT_EQ(gen_int_tst("T", &r, 1, 0, text), 0) << text;
    EXPECT_EQ(std::string(r.head.ident, 6), "SECND2");
}

TEST_F(Reader, TwoWrongLrcGiveThirtyTwo) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=00 text:" + hex(reply("BADLRC", "00")) + ",lrc=bad"}));
    resp00_s r;
    std::memset(&r, 0x77, sizeof r);
    EXPECT_EQ(gen_int_tst("T", &r, 1, 0, text), 32);
    // The reply area is copied after every receive, also a failed one.
    for (size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(reinterpret_cast<const char*>(&r)[i], 0) << i;
}

TEST_F(Reader, TwoRepliesWithoutStatusGiveZeroAndThen9081) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=00 text:" + hex(std::string("NOSTAT..", 8) + std::string(4, '\0'))}));
    resp00_s r{};
    EXPECT_EQ(gen_int_tst("T", &r, 1, 0, text), 0) << text;
    const std::string one = serial("00T" + std::string(49, ' '), false);
    EXPECT_TRUE(sim->received(hex(one) + "\ngot " + hex(one))) << "sent twice";
    EXPECT_EQ(get_error(&r, 0, text), 8);
    EXPECT_NE(std::strstr(text, "QRX9081E"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "NOSTAT"), nullptr) << text;
}

TEST_F(Reader, ReplyCutShortGivesTwelve) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=00 text:" + hex(reply("CUTCUT", "00", std::string(30, 'x'))) + ",cut=20"}));
    resp00_s r{};
    EXPECT_EQ(gen_int_tst("T", &r, 1, 0, text), 12);
}

TEST_F(Reader, WrongLrcLeavesTheReceiveTargetUnchanged) {
    ASSERT_NO_FATAL_FAILURE(start({"* bin:" + hex(reply("TARGET", "00")) + ",lrc=bad"}));
    static char buffer[CARD_AREA_SIZE];
    unsigned char request[2] = {'1', '0'};
    card_rec_s card{};
    card.data = request;
    card.data_length = 2;
    ASSERT_EQ(send_to_rdr(buffer, &card, 1, 0, text), 0) << text;
    std::vector<unsigned char> target(CARD_AREA_SIZE, 0x77);
    EXPECT_EQ(receive_from_rdr(buffer, &card, 10, target.data(), 1, 0, text), 32);
    for (unsigned char c : target) ASSERT_EQ(c, 0x77);
}

TEST_F(Reader, EachCommandCopiesItsReplySize) {
    // A long reply, so that every command keeps exactly its own leading bytes.
    std::string data = reply("LONGRP", "00");
    for (int i = 0; data.size() < 1000; ++i) data += static_cast<char>('A' + i % 26);
    ASSERT_NO_FATAL_FAILURE(start({"* bin:" + hex(data)}));
    const std::string cert(288, 'C'), id(16, 'I'), counter(14, '0'), block(256, 'K'), big(665, 'D');
    const struct {
        const char* code;
        size_t size;
        std::function<int16_t(void*)> call;
    } cases[] = {
        {"00", 66, [&](void* r) { return gen_int_tst("T", static_cast<resp00_s*>(r), 1, 0, text); }},
        {"10", 25, [&](void* r) { return req_rdr_inf(static_cast<resp10_s*>(r), 1, 0, text); }},
        {"13", 40, [&](void* r) { return retrieve_white("NAME12345", static_cast<resp13_s*>(r), 1, 0, text); }},
        {"20", 71,
         [&](void* r) { return gen_key("BANKDEFFA", '1', '2', "ABCD", static_cast<resp20_s*>(r), 1, 0, text); }},
        {"31", 16, [&](void* r) { return erase_usof_key(static_cast<resp31_s*>(r), 1, 0, text); }},
        {"50", 413, [&](void* r) { return rfc_template(static_cast<resp50_s*>(r), big.c_str(), 0, 1, 0, text); }},
        {"51", 36, [&](void* r) { return ver_rtc_resp(static_cast<resp51_s*>(r), big.c_str(), 1, 0, text); }},
        {"52", 304, [&](void* r) { return retrieve_cv(id.c_str(), static_cast<resp52_s*>(r), 1, 0, text); }},
        {"53", 880,
         [&](void* r) {
             return bk_gen(cert.c_str(), "CORRDEFF", '2', id.c_str(), counter.c_str(), static_cast<resp53_s*>(r), 1,
                           0, text);
         }},
        {"54", 80,
         [&](void* r) {
             return bke_receipt(cert.c_str(), "CORRDEFF", '2', id.c_str(), counter.c_str(), block.c_str(),
                                block.c_str(), static_cast<resp54_s*>(r), 1, 0, text);
         }},
        {"56", 336, [&](void* r) { return retrieve_cv_id(static_cast<resp56_s*>(r), 1, 0, text); }},
        {"59", 16, [&](void* r) { return stk_act("12345678", static_cast<resp59_s*>(r), 1, 0, text); }},
    };
    for (const auto& c : cases) {
        std::vector<char> area(1100, 0x5A);
        EXPECT_EQ(c.call(area.data()), 0) << c.code << " " << text;
        EXPECT_EQ(std::string(area.data(), c.size), data.substr(0, c.size)) << c.code;
        for (size_t i = c.size; i < area.size(); ++i) ASSERT_EQ(area[i], 0x5A) << c.code << " at " << i;
    }
}

TEST_F(Reader, KeyGenerationSendsTheCorrespondentPaddedAndTheLocalDate) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=53 bin:" + hex(reply("BKGEN1", "00"))}));
    resp53_s r{};
    const std::string cert(288, 'C'), id(16, 'I'), counter(14, '7');
    EXPECT_EQ(bk_gen(cert.c_str(), "CORRDEFF", '2', id.c_str(), counter.c_str(), &r, 1, 0, text), 0) << text;
    // 349 bytes: "53", the certificate, then the correspondent and 8 blanks and the type.
    EXPECT_TRUE(sim->received(hex("6882015D53" + cert + "CORRDEFF        2")));
}

TEST_F(Reader, ClassThreeJQuotesTheClassOfTheLastCertificateRequest) {
    ASSERT_NO_FATAL_FAILURE(start({"cmd=72 bin:" + hex(reply("CVID72", "3J", "000"))}));
    resp72_s r{};
    EXPECT_EQ(retrieve_cv_id2(&r, "ABC", 1, 0, text), 0) << text;
    EXPECT_EQ(get_error(reinterpret_cast<const resp00_s*>(&r), 0, text), 8);
    EXPECT_NE(std::strstr(text, "QRX9056E"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "ABC"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "CVID72"), nullptr) << text;
}

TEST_F(Reader, TheCardRepliesAreReadByTheirFields) {
    // After the status and its three detail bytes: "11": three unnamed bytes,
    // the type, the card number, one byte, then the PIN and counter values;
    // "30": three unnamed bytes, the USOF card number.
    const std::string info = reply("ICCINF", "00",
                                   "ddd" "abc" "1" "4567890123456789" "_" "ABC" "DEFG" "HIJK" "1" "07" "LM" "N" "OPQ"
                                   "RSTU" "wxyz");
    const std::string key = reply("USOFKY", "00", "ddd" "abc" "1112223334445556");
    ASSERT_NO_FATAL_FAILURE(start({"cmd=11 bin:" + hex(info), "cmd=30 bin:" + hex(key)}));
    resp11_s card{};
    ASSERT_EQ(req_icc_inf(&card, 1, 0, text), 0) << text;
    EXPECT_EQ(card.card_type, '1');
    EXPECT_EQ(reader_card_number(card.number), "456789 01234 5678 9");
    EXPECT_EQ(std::string(card.pin_usage, 3) + std::string(card.pin_time, 4) + std::string(card.sk_number, 4),
              "ABCDEFGHIJK");
    EXPECT_EQ(card.pin_control, '1');
    EXPECT_EQ(std::string(card.lt_count, 2), "07");
    EXPECT_EQ(std::string(card.pin_updates, 2) + card.parm_updates + std::string(card.pin_entries, 3) +
                  std::string(card.sk_available, 4),
              "LMNOPQRSTU");
    resp30_s usof{};
    ASSERT_EQ(load_usof_key(&usof, 1, 0, text), 0) << text;
    EXPECT_EQ(reader_card_number(usof.usof), "111222 33344 4555 6");
}

TEST(ReaderCardNumber, AGroupEndsAtAZeroByte) {
    reader_card_number_s n{};
    std::memcpy(&n, "12\0\0\0\0" "34567" "8901" "2", sizeof n);
    EXPECT_EQ(reader_card_number(n), "12 34567 8901 2");
    EXPECT_EQ(reader_card_number(reader_card_number_s{}), "   ");
}

class Status : public zibol::test::InstanceTest {
protected:
    void SetUp() override { log.begin(); }
    std::string diag() const { return log.diag(); }
    processlog::TestLog log;
};

TEST_F(Status, GetErrorTable) {
    const struct {
        std::string status;  // class and detail characters
        int16_t result;
        const char* id;      // message id, or none
        std::vector<std::string> quoted;
    } cases[] = {
        {"00", 0, nullptr, {}},
        {"01", 4, "QRX9001W", {"STATUS"}},
        {"09", 4, "QRX9008W", {"STATUS"}},
        {"08", 0, nullptr, {}},
        {"10", 8, "QRX9010E", {"STATUS"}},
        {"19", 8, "QRX9018E", {"QR", "STATUS"}},
        {"1D", 0, nullptr, {}},
        {"22", 8, "QRX9024E", {"PQR", "STATUS"}},
        {"2A", 8, "QRX9031E", {"QR", "STATUS"}},
        {"3H", 8, "QRX9055E", {"PQR", "STATUS"}},
        {"3D", 8, "QRX9051E", {"STATUS"}},
        {"X1", 8, "QRX9059E", {"X1", "STATUS"}},
        {"41", 8, "QRX9059E", {"41", "STATUS"}},
        {std::string(2, '\0'), 8, "QRX9081E", {"STATUS"}},
    };
    for (const auto& c : cases) {
        resp00_s r{};
        const std::string data = "STATUS.." + c.status + "PQR";
        std::memcpy(&r, data.data(), data.size());
        char message[CR_ERROR_TEXT_SIZE];
        std::strcpy(message, "untouched");
        EXPECT_EQ(get_error(&r, 0, message), c.result) << c.status;
        if (!c.id) {
            EXPECT_STREQ(message, "untouched") << c.status;
            continue;
        }
        const std::string text = message;
        EXPECT_EQ(text.find(c.id), 0u) << text;
        size_t at = 0;
        for (const std::string& q : c.quoted) {
            at = text.find(q, at);
            EXPECT_NE(at, std::string::npos) << c.status << ": " << q << " in " << text;
        }
        // The same text is a diagnosis record.
        EXPECT_NE(diag().rfind(text), std::string::npos) << text;
    }
}

}  // namespace
