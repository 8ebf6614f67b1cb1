// The MT 999 commands under AddressSanitizer: random and cut texts of every
// command, each in a message area of its own on the heap, are answered with
// return code 08 or refused, and nothing is written past the message area or
// the answer area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mt999text.h"
#include "usereqs/cmd999.h"
#include "usereqs/keys.h"
#include "zovdb.h"

namespace {

class CommandBounds : public zovdb::ZovDb {
protected:
    void SetUp() override {
        zovdb::ZovDb::SetUp();
        setenv("QRX_ZOV_HOST", "ZIBOLWYBXXXX BANKDEFFAGXX", 1);
        ASSERT_EQ(tpz_open_db(), 0);
    }
    void TearDown() override {
        unsetenv("QRX_ZOV_HOST");
        zovdb::ZovDb::TearDown();
    }
};

struct Seed {
    std::string text;
    const char* answered;  // the return code line of an answer; null: no answer
    size_t at;             // its position
};

std::vector<Seed> seeds() {
    std::vector<Seed> all;
    for (const char* c : {"BKE PREAGREEMENT", "BKE MANUAL START", "BKE DISCONTINUAT", "BKE DELETE RECOR",
                          "BKE DISTRIBUTE K"})
        all.push_back({mt999::bke(c, mt999::preagreement()), "RETURN CODE       :", 626});
    all.push_back({mt999::bke("BKE SUSPENSION R", {{"OWN DESTINATION", "BANKDEFF"}, {"COR DESTINATION", "CORRUS33"}},
                              "REF0000000000001", "ZIBOLWYBXXXX", "SUSPENSION        :ON\r\n"),
                   "RETURN CODE       :", 626});
    all.push_back({mt999::session("BANKDEFFA", 'G', "SESS KEY REQUEST", "1203000045",
                                  {mt999::keyLine("LSN", 1, std::string(32, '0'))}),
                   "RC:", 189});
    all.push_back({mt999::session("BANKDEFFA", 'G', "SESS KEY PRELOAD", "",
                                  {mt999::keyLine("LSN", 1, std::string(32, 'A')), mt999::keyLine("SSN", 2, "XYZ")}),
                   nullptr, 0});
    all.push_back({mt999::header("ZIBOLWYBXXXX", "AUTH KEYS UPDATE") +
                       ":21:BANKDEFFCORRUS33\r\n:79:HOMEID        :BANKDEFF\r\nCORR ID       :CORRUS33\r\n"
                       "COMMAND       :KEY-UPDATE\r\nSTK KCV       :MANUAL  \r\n1 SEND KEY    :\r\n-}",
                   nullptr, 0});
    return all;
}

TEST_F(CommandBounds, RandomAndCutTextsOfEveryCommand) {
    std::mt19937 random(1999);
    int refusedWith08 = 0, answers = 0;
    const std::string alphabet = "0123456789ABCDEF :.\r\n-}OWNDESTIONKMAYSLRUP()";
    for (const Seed& seed : seeds()) {
        for (int i = 0; i < 1000; ++i) {
            std::string t = seed.text;
            if (i % 3 == 0) {
                t = t.substr(0, 75 + random() % (t.size() - 75));  // the command stays readable
            } else {
                const int changes = 1 + static_cast<int>(random() % 20);
                for (int k = 0; k < changes; ++k) {
                    const size_t at = 75 + random() % (t.size() - 75);
                    t[at] = i % 2 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xFF);
                }
                if (i % 7 == 0) t += std::string(random() % 2000, 'Z');
            }
            auto m = std::make_unique<apdu01tx_s>();
            std::memcpy(m->text, t.data(), t.size());
            m->length = static_cast<int16_t>(t.size() + 4);
            const int16_t rc = proc_cmd_999(m.get(), "        ", nullptr, "BANKDEFFA");
            ASSERT_TRUE(rc == 0 || rc == 8) << i;
            ASSERT_GE(m->length, 4) << i;
            ASSERT_LE(m->length, APDU_TEXT_SIZE + 4) << i;
            if (rc == 0 && seed.answered) {
                // Always a whole answer: its return code line and its end.
                const std::string answer(m->text, static_cast<size_t>(m->length - 4));
                ASSERT_EQ(answer.compare(seed.at, std::strlen(seed.answered), seed.answered), 0) << i << "\n" << answer;
                ASSERT_EQ(answer.substr(answer.size() - 2), "-}") << i;
                ++answers;
                if (answer.compare(seed.at + std::strlen(seed.answered), 2, "08") == 0) ++refusedWith08;
            }
        }
    }
    // Nearly all of them break the layout or name no record.
    EXPECT_GT(refusedWith08, answers * 9 / 10);
}

TEST_F(CommandBounds, LongTextAtTheEndOfTheAreaMovesWithinIt) {
    // A session key request filling the whole area: the inserted parameter
    // field moves the text within the area.
    auto m = std::make_unique<apdu01tx_s>();
    const std::string head = mt999::header("BANKDEFFAGXX", "SESS KEY REQUEST", "READERA XXXX") + ":79:ICCPARMS:\r\n";
    std::memset(m->text, 'L', sizeof m->text);
    std::memcpy(m->text, head.data(), head.size());
    m->length = static_cast<int16_t>(APDU_TEXT_SIZE + 4);
    EXPECT_EQ(proc_cmd_999(m.get(), "        ", nullptr, "BANKDEFFA"), 0);
    EXPECT_EQ(std::string(m->text + 90, 10), std::string(10, '?'));
    EXPECT_EQ(std::string(m->text + 100, 4), "\r\nLL");
    EXPECT_LE(m->length, APDU_TEXT_SIZE + 4);
}

}  // namespace
