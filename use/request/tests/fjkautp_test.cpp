// FIN message authentication: MAC trailers computed into messages to be sent
// and verified on received ones, the types and lengths that are refused, the
// FIN Copy service code, embedded messages, and the bounds of the caller's
// buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rdx/statement.h"
#include "usereqs/codepage.h"
#include "usereqs/fjkautp.h"
#include "usereqs/fjkmac.h"
#include "usereqs/keys.h"
#include "usereqs/keysettings.h"
#include "tracehelp.h"
#include "zovdb.h"

#include <unistd.h>

namespace {

const unsigned char kSendKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const unsigned char kOldKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                   0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const unsigned char kNewKey[16] = {0x5F, 0x5E, 0x5D, 0x5C, 0x5B, 0x5A, 0x59, 0x58,
                                   0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x50};

// The MAC covers just this range: from the CR LF behind {4: up to the hyphen, without the closing
// brace. macOf is given the same text.
const std::string kBody = "\r\n:20:REFERENCE1\r\n:32A:240315EUR1000,00\r\n-";

std::string header(const char* own, const char* type, const char* receiver) {
    return std::string("{1:F01") + own + "AXXX0000000000}{2:I" + type + receiver + "XXXXN}";
}

// The own address is in block 1 and the sender in block 2, so the roles are turned round against
// header. inputDate is the day the sender sent the message; the output date further on is fixed at
// 240315.
std::string outputHeader(const char* own, const char* type, const char* sender, const char* inputDate) {
    return std::string("{1:F01") + own + "AXXX0000000000}{2:O" + type + "1200" + inputDate + sender +
           "AXXX00000000002403151200N}";
}

// The MAC of an ASCII text under a 16-byte key, as the trailer shows it.
std::string macOf(const unsigned char* key, const std::string& text) {
    // The MAC is taken over the EBCDIC form of the text, and its value comes back in EBCDIC too,
    // hence one conversion before and one after. The work area has at least 32 bytes, but the
    // length passed is that of the text.
    std::string work(std::max<std::size_t>(text.size(), 32), '\0');
    mematoe(work.data(), text.data(), text.size());
    char value[8];
    fjkmac(reinterpret_cast<const char*>(key), 16, work.data(), static_cast<int>(text.size()), value);
    memetoa(value, value, 8);
    return std::string(value, 8);
}

struct Result {
    int16_t rc = -1;
    int16_t status = -1;
    std::string text;
    std::string macMessage;
    std::string pacMessage;
};

class Autp : public zovdb::ZovDb {
protected:
    void SetUp() override {
        zovdb::ZovDb::SetUp();
        tpz_autp_reset();
        unsigned char stk[16];
        char kcv[8];
        ASSERT_EQ(get_stk(stk, kcv), 0) << "the row without a key";
    }
    void TearDown() override {
        tpz_autp_reset();
        zovdb::ZovDb::TearDown();
    }

    // A slot with a key from hand entry ("M"), enciphered as the store keeps it:
    // under the key file protection key with the (uninstalled, zero) secure
    // transmission key as seed.
    static void manualSlot(auth_key_slot* slot, const unsigned char* key, const char* validFrom, int16_t status = 0) {
        std::memset(slot, 0, sizeof *slot);
        const unsigned char seed[16] = {};
        unsigned char modifier[8];
        tpz_keyfile_key(modifier);
        fjkst1(seed, modifier, key, slot->key);
        slot->key_size = 32;
        std::memcpy(slot->key_id, "M1", 2);
        std::memcpy(slot->eff_date, validFrom, 6);
        std::memcpy(slot->kcv, "ABCDEF12", 8);
        slot->status = status;
    }
    // Stores one record for the pair own and cor. Without send the send slots stay empty, as for a
    // record that only verifies; receive fills its slots in the order given. The loop has no limit
    // of its own, so receive must not have more entries than the record has slots.
    void storeKeys(const char* own, const char* cor, const unsigned char* send,
                   const std::vector<std::pair<const unsigned char*, const char*>>& receive = {}) {
        auth_sxxx r = keyrectest::makeRecord(own, cor);
        // Keys and validity dates that the sample record may bring are cleared, so that only the
        // given keys can produce a match.
        std::memset(r.snd_keys, 0, sizeof r.snd_keys);
        std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
        if (send) manualSlot(&r.snd_keys[0], send, "000101");
        for (std::size_t i = 0; i < receive.size(); ++i) manualSlot(&r.rcv_keys[i], receive[i].first, receive[i].second);
        r.preag_state = 2;
        std::memcpy(r.exclusion_val, "\x02", 2);
        std::memset(r.start_date_val, 0, sizeof r.start_date_val);
        std::memset(r.end_date_val, 0, sizeof r.end_date_val);
        ASSERT_EQ(storeRow(r), 0);
    }
    // A copy service takes two rows: the definition with destination, copy mode and keep code, and
    // one for the message type with the tag of the field that names the service. Both carry the
    // same id and activation stamp, and AutpCopy::fields has to use that stamp too.
    void copyService(const char* id, const char* destination, int copyMode, int keepCode, const char* type,
                     const char* bicTag) {
        const char* stamp = "2000-01-01-00.00.00.000000";
        ASSERT_EQ(rdx::Statement(direct,
                                 "INSERT INTO QRXFINCOPYID (ID, ACTIVATION, TEXT8, FLAG1, NUMBER1, FLAG2, CODE2, CODE3, "
                                 "NUMBER2) VALUES (?, ?, ?, 'N', ?, 'N', '  ', '   ', ?)")
                      .bindChar(1, id, 3)
                      .bindChar(2, stamp, 26)
                      .bindChar(3, destination, 8)
                      .bindInt16(4, static_cast<int16_t>(copyMode))
                      .bindInt16(5, static_cast<int16_t>(keepCode))
                      .execute(),
                  0);
        ASSERT_EQ(rdx::Statement(direct,
                                 "INSERT INTO QRXFINCOPYMSGTYPE (ID, ACTIVATION, MSGTYPE, TEXT1, TEXT2, TEXT3) "
                                 "VALUES (?, ?, ?, '   ', '   ', ?)")
                      .bindChar(1, id, 3)
                      .bindChar(2, stamp, 26)
                      .bindChar(3, type, 3)
                      .bindChar(4, bicTag, 3)
                      .execute(),
                  0);
        ASSERT_EQ(direct.commit(), 0);
    }

    // room is what the caller's buffer holds beyond the message. The default 50 covers the largest
    // growth in these tests: 13 characters for {3:{103:TGT}}, 18 for a block 5 with a MAC and 14
    // for a PAC make 45.
    static Result authenticate(const std::string& message, uint16_t mode = 0, int room = 50) {
        std::vector<char> buffer(message.size() + static_cast<std::size_t>(room) + 64, '#');
        std::memcpy(buffer.data(), message.data(), message.size());
        // size tells fjkautp the capacity without the 64 guard bytes. length goes in as the
        // message length and comes back as the new one, which is why the text is taken with it.
        uint16_t size = static_cast<uint16_t>(message.size() + static_cast<std::size_t>(room));
        uint16_t length = static_cast<uint16_t>(message.size());
        Result r;
        char messages[AUTP_MESSAGE_AREA + 1] = {};
        r.rc = fjkautp(&size, &length, buffer.data(), &r.status, mode, messages);
        r.text.assign(buffer.data(), length);
        // The first 128 characters are the message of the MAC step, the next 128 that of the PAC
        // step, blank if there was none.
        r.macMessage.assign(messages, 128);
        r.pacMessage.assign(messages + 128, 128);
        for (std::size_t i = message.size() + static_cast<std::size_t>(room); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '#') << "written past the caller's buffer at " << i;
        return r;
    }
};

TEST_F(Autp, InputMessageWithoutTrailerBlockGetsTheMac) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    const std::string message = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}";
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.text.size(), message.size() + 18);
    EXPECT_EQ(r.text.substr(0, message.size()), message);
    EXPECT_EQ(r.text.substr(message.size()), "{5:{MAC:" + macOf(kSendKey, kBody) + "}}");
    EXPECT_EQ(r.macMessage.rfind("QRX9131I", 0), 0u) << r.macMessage;
    EXPECT_EQ(r.pacMessage, std::string(128, ' '));
}

TEST_F(Autp, EmptyMacAndMissingMacAreFilled) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    const std::string base = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}";
    const std::string value = macOf(kSendKey, kBody);
    Result r = authenticate(base + "{5:{MAC:}}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, base + "{5:{MAC:" + value + "}}");
    // A trailer block without a MAC gets one in front of the CHK trailer. A MAC that is already
    // there is computed again in its place, as the zeros in the next case show.
    r = authenticate(base + "{5:{CHK:123456789ABC}}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, base + "{5:{MAC:" + value + "}{CHK:123456789ABC}}");
    r = authenticate(base + "{5:{MAC:00000000}}");
    EXPECT_EQ(r.text, base + "{5:{MAC:" + value + "}}");
}

TEST_F(Autp, TypesWithoutAuthentication) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    for (const char* type : {"999", "950", "300", "600", "399"}) {
        const std::string message = header("BANKDEFF", type, "CORRUS33") + "{4:" + kBody + "}";
        const Result r = authenticate(message);
        EXPECT_EQ(r.rc, 4) << type;
        EXPECT_EQ(r.status, 4) << type;
        EXPECT_EQ(r.text, message) << type;
        EXPECT_EQ(r.macMessage.rfind("QRX9982I", 0), 0u) << r.macMessage;
    }
    // The first digit does not settle it: 604 and 695 are authenticated and 600 is not, just as
    // 304 is and 300 is not.
    EXPECT_EQ(tpz_check_auth("604"), 1);
    EXPECT_EQ(tpz_check_auth("600"), 0);
    EXPECT_EQ(tpz_check_auth("304"), 1);
    EXPECT_EQ(tpz_check_auth("695"), 1);
    EXPECT_EQ(tpz_check_auth("103"), 1);
    EXPECT_EQ(tpz_check_auth("096"), 0);
    EXPECT_EQ(tpz_set_max_len("103"), 10000);
    EXPECT_EQ(tpz_set_max_len("100"), 2000);
}

TEST_F(Autp, TooLongAfterTheTrailer) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    std::string message = header("BANKDEFF", "100", "CORRUS33") + "{4:\r\n:20:REF\r\n:70:";
    // 1995 characters are within the 2000 of an MT 100, but with the 18 of the trailer it would be
    // 2013. The message is therefore refused and stays without a trailer.
    message += std::string(1995 - message.size() - 4, 'X') + "\r\n-}";
    ASSERT_EQ(message.size(), 1995u);
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.text, message);
    EXPECT_EQ(r.macMessage.rfind("QRX9986E", 0), 0u) << r.macMessage;
}

TEST_F(Autp, InsertionBeyondTheCallersBufferIsRefused) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    const std::string message = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}";
    // 17 is one character short of the trailer block, 18 fits exactly. With 10000 allowed for an
    // MT 103 the length limit plays no part.
    const Result r = authenticate(message, 0, 17);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.text, message);
    const Result fits = authenticate(message, 0, 18);
    EXPECT_EQ(fits.status, 0);
}

TEST_F(Autp, NoKeyRecord) {
    const std::string message = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}";
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.macMessage.rfind("QRX9979E", 0), 0u) << r.macMessage;
}

TEST_F(Autp, ReceivedMessageIsVerified) {
    storeKeys("BANKDEFF", "CORRUS33", nullptr, {{kNewKey, "240101"}});
    const std::string base = outputHeader("BANKDEFF", "103", "CORRUS33", "240315") + "{4:" + kBody + "}";
    Result r = authenticate(base + "{5:{MAC:" + macOf(kNewKey, kBody) + "}}");
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.macMessage.rfind("QRX9131I", 0), 0u) << r.macMessage;
    // A MAC under a key that is in none of the slots gives status 7. Without a MAC nothing is
    // compared and the status is 4, so a caller must not take 4 for a verified message.
    r = authenticate(base + "{5:{MAC:" + macOf(kOldKey, kBody) + "}}");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.macMessage.rfind("QRX9985E", 0), 0u) << r.macMessage;
    r = authenticate(base);
    EXPECT_EQ(r.status, 4) << "nothing to verify";
}

TEST_F(Autp, ReceivedMessageOfAnOlderKeyIsAcceptedWithItsAge) {
    // Slot 1 the older key, slot 2 the current one.
    storeKeys("BANKDEFF", "CORRUS33", nullptr, {{kOldKey, "240301"}, {kNewKey, "240310"}});
    const std::string message = outputHeader("BANKDEFF", "103", "CORRUS33", "240315") + "{4:" + kBody +
                                "}{5:{MAC:" + macOf(kOldKey, kBody) + "}}";
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.macMessage.rfind("QRX9130W", 0), 0u) << r.macMessage;
    // From 240301, the start of the older key, to 240315 in the message header are 14 days;
    // counted from the current key's 240310 it would be 5. The result stays 0, and only the W
    // message tells that an older key matched.
    EXPECT_NE(r.macMessage.find(" 14 days"), std::string::npos) << r.macMessage;
    EXPECT_EQ(r.text, message) << "a received message is not changed";
}

TEST_F(Autp, ReceivedMessageIsComputedInModeTwo) {
    // Mode 2 computes as the sender would: own and correspondent exchanged.
    storeKeys("CORRUS33", "BANKDEFF", kSendKey);
    const std::string base = outputHeader("BANKDEFF", "103", "CORRUS33", "240315") + "{4:" + kBody + "}";
    const Result r = authenticate(base, 2);
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.text, base + "{5:{MAC:" + macOf(kSendKey, kBody) + "}}");
}

TEST_F(Autp, CopyMessageIsAuthenticatedOnTheEmbeddedMessage) {
    // The copy's own BIC with the embedded message's own BIC.
    storeKeys("COPYSVCX", "BANKDEFF", kSendKey);
    const std::string inner = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}{5:{MAC:00000000}}";
    // The embedded message, with its own headers and trailer, is the text of the outer block 4, so
    // one more brace closes the whole. The outer message has no block 5, and the only MAC is the
    // inner one.
    const std::string message = header("COPYSVCX", "096", "CORRUS33") + "{4:\r\n" + inner + "}";
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.status, 0);
    std::string want = message;
    // rfind matters: the block 1 headers contain runs of zeros too, and a search from the front
    // would replace those.
    want.replace(want.rfind("00000000"), 8, macOf(kSendKey, kBody));
    EXPECT_EQ(r.text, want);

    const std::string noTrailer = header("COPYSVCX", "096", "CORRUS33") + "{4:\r\n" +
                                  header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}}";
    EXPECT_EQ(authenticate(noTrailer).status, 4);
    const std::string noEnd = header("COPYSVCX", "096", "CORRUS33") + "{4:\r\n" +
                              header("BANKDEFF", "103", "CORRUS33") + "{4:\r\n:20:X}";
    // The embedded text has no CR LF and hyphen in front of its brace, so its end is not found:
    // status 5, where the missing trailer gave 4.
    EXPECT_EQ(authenticate(noEnd).status, 5);
}

TEST_F(Autp, CopyServiceCodeIsInsertedInFrontOfTheTextBlock) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    copyService("TGT", "TRGTDEFF", 1, 1, "103", "57A");
    const std::string body = "\r\n:20:REFERENCE1\r\n:57A:TRGTDEFFXXX\r\n-";
    const std::string message = header("BANKDEFF", "103", "CORRUS33") + "{4:" + body + "}";
    // Field 57A names TRGTDEFF, the service's destination, so block 3 with the code is put between
    // blocks 2 and 4. The MAC still covers the text of block 4 alone, under the key shared with
    // CORRUS33.
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.text, header("BANKDEFF", "103", "CORRUS33") + "{3:{103:TGT}}{4:" + body + "}{5:{MAC:" +
                          macOf(kSendKey, body) + "}}");
    // A message whose field does not name the service is not copied.
    const std::string other = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}";
    EXPECT_EQ(authenticate(other).text.find("{103:"), std::string::npos);
}

// No key record is stored, so these messages are turned down before a key is looked up, which
// would give status 3. Status 1 stands for a broken structure, 4 for a well-formed message that is
// not authenticated; in each case the text comes back unchanged.
TEST_F(Autp, MessagesThatAreNotFin) {
    struct Case {
        std::string text;
        int16_t status;
    };
    const std::string ok = header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}";
    std::string noFour = ok;
    noFour.replace(noFour.find("{4:"), 3, "{7:");
    std::string noEnd = ok;
    noEnd.replace(noEnd.rfind("-}"), 2, "X}");
    std::string badDirection = ok;
    badDirection[32] = 'X';
    std::string notF = ok;
    notF[3] = 'L';
    const Case cases[] = {
        {"", 1}, {"{1:F01BANKDEFFAXXX0000000000}", 1}, {"{2:" + ok.substr(3), 1}, {noFour, 1},
        {noEnd, 1}, {badDirection, 1}, {notF, 4}, {header("BANKDEFF", "097", "CORRUS33") + "{4:" + kBody + "}", 4},
        {header("BANKDEFF", "012", "CORRUS33") + "{4:" + kBody + "}", 4},
    };
    for (const Case& c : cases) {
        const Result r = authenticate(c.text);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.text, c.text);
    }
}

class AutpCopy : public Autp {
protected:
    // One row for each tag whose field goes into the PAC. The id, type and stamp have to match
    // those copyService has stored for the same service.
    void fields(const char* id, const char* type, std::initializer_list<const char*> tags) {
        for (const char* tag : tags)
            ASSERT_EQ(rdx::Statement(direct,
                                     "INSERT INTO QRXFINCOPYFIELD (ID, ACTIVATION, MSGTYPE, FIELDTAG) VALUES (?, ?, ?, ?)")
                          .bindChar(1, id, 3)
                          .bindChar(2, "2000-01-01-00.00.00.000000", 26)
                          .bindChar(3, type, 3)
                          .bindChar(4, tag, 3)
                          .execute(),
                      0);
        ASSERT_EQ(direct.commit(), 0);
    }
};

const unsigned char kCopyKey[16] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78,
                                    0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0};

TEST_F(AutpCopy, ClsCopyOfAnMt300GetsThePacInstead) {
    // There is only a record with the copy service, none with CORRUS33. An MT 300 is not
    // authenticated between the partners, so with {103:CLS} the text of block 4 is computed under
    // the key for CLSBGB2L alone and the value goes into a PAC.
    storeKeys("BANKDEFF", "CLSBGB2L", kCopyKey);
    copyService("CLS", "CLSBGB2L", 1, 1, "300", "   ");
    const std::string body = "\r\n:15A:\r\n:20:FX0001\r\n-";
    const std::string message = header("BANKDEFF", "300", "CORRUS33") + "{3:{103:CLS}}{4:" + body + "}";
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 0) << r.macMessage;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, message + "{5:{PAC:" + macOf(kCopyKey, body) + "}}");
    // The same with a MAC trailer: it becomes the PAC trailer.
    const Result m = authenticate(message + "{5:{MAC:}}");
    EXPECT_EQ(m.text, message + "{5:{PAC:" + macOf(kCopyKey, body) + "}}");
}

TEST_F(AutpCopy, CopyModeTwoAddsThePacOverTheListedFields) {
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    storeKeys("BANKDEFF", "TRGTDEFF", kCopyKey);
    copyService("TGT", "TRGTDEFF", 2, 1, "103", "57A");
    fields("TGT", "103", {"20", "32A"});
    const std::string body = "\r\n:20:REFERENCE1\r\n:57A:TRGTDEFFXXX\r\n:32A:240315EUR1000,00\r\n-";
    const std::string message = header("BANKDEFF", "103", "CORRUS33") + "{4:" + body + "}";
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 0) << r.macMessage << "|" << r.pacMessage;
    const std::string mac = macOf(kSendKey, body);
    // The PAC text is put together from the listed fields 20 and 32A, the hyphen and the MAC
    // value. Field 57A is not listed and drops out. As the MAC is part of this text, it has to be
    // computed first.
    const std::string pacText = "\r\n:20:REFERENCE1\r\n:32A:240315EUR1000,00\r\n-" + mac;
    EXPECT_EQ(r.text, header("BANKDEFF", "103", "CORRUS33") + "{3:{103:TGT}}{4:" + body + "}{5:{MAC:" + mac +
                          "}{PAC:" + macOf(kCopyKey, pacText) + "}}");
    EXPECT_EQ(r.pacMessage.rfind("QRX9131I", 0), 0u) << r.pacMessage;
}

TEST_F(AutpCopy, ReceivedPacIsVerifiedWithTheCopyServicesKeys) {
    storeKeys("BANKDEFF", "CORRUS33", nullptr, {{kNewKey, "240101"}});
    storeKeys("BANKDEFF", "TRGTDEFF", nullptr, {{kCopyKey, "240101"}});
    copyService("TGT", "TRGTDEFF", 2, 1, "103", "57A");
    fields("TGT", "103", {"20"});
    const std::string body = "\r\n:20:REFERENCE1\r\n:57A:TRGTDEFFXXX\r\n-";
    const std::string mac = macOf(kNewKey, body);
    // On a received message the content of field 115 comes first in the PAC text, then the one
    // listed field 20, the hyphen and the MAC. Without SVC115 in front the value would not match.
    const std::string pac = macOf(kCopyKey, "SVC115\r\n:20:REFERENCE1\r\n-" + mac);
    const std::string base = outputHeader("BANKDEFF", "103", "CORRUS33", "240315") + "{3:{103:TGT}{115:SVC115}}{4:" +
                             body + "}{5:{MAC:" + mac + "}";
    Result r = authenticate(base + "{PAC:" + pac + "}}");
    EXPECT_EQ(r.rc, 0) << r.macMessage << "|" << r.pacMessage;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pacMessage.rfind("QRX9131I", 0), 0u) << r.pacMessage;
    r = authenticate(base + "{PAC:0BADC0DE}}");
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.status, 7);
    // An empty PAC does not count as a wrong one: it gives status 9 with a message of its own,
    // while rc keeps the 0 of the MAC step. A caller must look at status and not at rc alone.
    r = authenticate(base + "{PAC:}}");
    EXPECT_EQ(r.rc, 0) << "the MAC step's result";
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.pacMessage.rfind("QRX9133E", 0), 0u) << r.pacMessage;
}

TEST_F(AutpCopy, ReceivedPacWithoutCopyDefinition) {
    storeKeys("BANKDEFF", "CORRUS33", nullptr, {{kNewKey, "240101"}});
    const std::string mac = macOf(kNewKey, kBody);
    const std::string message = outputHeader("BANKDEFF", "103", "CORRUS33", "240315") + "{4:" + kBody + "}{5:{MAC:" +
                                mac + "}{PAC:12345678}}";
    // The MAC is right, but no copy service is defined, so nothing says which key and fields the
    // PAC needs: status 8 and not 7, which means a wrong value.
    const Result r = authenticate(message);
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.pacMessage.rfind("QRX9134E", 0), 0u) << r.pacMessage;
}

}  // namespace

namespace {

// The FIN Copy search is traced: the service code of the user header, and
// every definition looked at by content.
TEST_F(AutpCopy, TheFinCopySearchIsTraced) {
    const std::string path = ::testing::TempDir() + "autp_trace_" + std::to_string(getpid()) + ".dat";
    tracetest::openTrace(path, 1 << 20);
    // log_level is global; the old value is put back before the first expectation on the results,
    // so later tests run at the level they had.
    const short level = log_level;
    log_level = 3;
    storeKeys("BANKDEFF", "CLSBGB2L", kCopyKey);
    storeKeys("BANKDEFF", "CORRUS33", kSendKey);
    copyService("CLS", "CLSBGB2L", 1, 1, "300", "   ");
    const std::string body = "\r\n:15A:\r\n:20:FX0001\r\n-";
    const Result copy = authenticate(header("BANKDEFF", "300", "CORRUS33") + "{3:{103:CLS}}{4:" + body + "}");
    const Result plain = authenticate(header("BANKDEFF", "103", "CORRUS33") + "{4:" + kBody + "}");
    log_level = level;
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(plain.status, 0);
    const std::string file = tracetest::bytes(path);
    std::remove(path.c_str());
    // Each search for CLS starts at the label found before it, so the code has to stand behind the
    // label and not just somewhere in the file.
    const size_t code = file.find("pcsid ");
    ASSERT_NE(code, std::string::npos);
    EXPECT_NE(file.find("CLS", code), std::string::npos);
    const size_t defs = file.find("check defs ");
    ASSERT_NE(defs, std::string::npos);
    EXPECT_NE(file.find("CLS", defs), std::string::npos);
}

}  // namespace
