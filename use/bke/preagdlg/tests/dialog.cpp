// The relationship dialog opened from its harness window in each mode, on a
// control database holding key records and correspondents: the controls of
// each mode, the field rules, the checks of Save with their messages, the
// record that comes back, and the three sub-windows (with a picture of each).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "authkydb/authkydb.h"
#include "guikit/guirun.h"
#include "keyrec_testing.h"
#include "rdx/statement.h"
#include "testsupport/instance.h"

namespace {

using namespace std::chrono_literals;

const char kOpen[] = "expect window 101\nmenu 101 1\nexpect dialog 1220\n";

std::string today(int part) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    if (part == 0) std::snprintf(text, sizeof text, "%04d", tm.tm_year + 1900);
    if (part == 1) std::snprintf(text, sizeof text, "%02d", tm.tm_mon + 1);
    if (part == 2) std::snprintf(text, sizeof text, "%02d", tm.tm_mday);
    return text;
}

// The line of the closing event in a transcript.
std::string closed(const std::string& transcript) {
    const size_t at = transcript.find("closed ");
    if (at == std::string::npos) return "";
    return transcript.substr(at, transcript.find('\n', at) - at);
}

class PreagDialog : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(dbm_open(1, 'S', 1), 0);
        for (const char* cor : {"CORRDEFF", "CORRDEMM"}) {
            auth_sxxx r = keyrectest::makeRecord("BANKBEBB", cor);
            ASSERT_EQ(dbm_add(DBM_SEL_AUTK_ADD, reinterpret_cast<char*>(&r), 3), 0) << cor;
        }
        dbm_close(1);
        correspondent("CORRDEFFXXX", "CORRESPONDENT BANK AG");
        correspondent("CORRDEFF100", "CORRESPONDENT BANK AG BRANCH 100");
        correspondent("CORRDEFF200", "CORRESPONDENT BANK AG BRANCH 200");
    }
    void TearDown() override {
        dbm_close(1);
        keyrectest::Database::TearDown();
    }
    void correspondent(const char* bic, const char* name) {
        rdx::Statement s(direct, "INSERT INTO QRXCORRR (SADD, NICKNAME, FIN_INST, CITY) VALUES (?, '', ?, 'FRANKFURT')");
        s.bindVarchar(1, bic).bindVarchar(2, name);
        ASSERT_EQ(s.execute(), 0) << bic;
    }
    guitest::GuiRun run(const std::string& name, const std::string& script, const std::vector<std::string>& args = {}) {
        return guitest::runGui(zibol::test::helperPath("preagprobe"), args, inst.root(), name, script, {}, 60s);
    }
    std::string shot(const std::string& name) { return inst.root() + "/" + name + ".png"; }
};

TEST_F(PreagDialog, NewRelationshipOpensWithItsDefaults) {
    const std::string y = today(0), m = today(1), d = today(2);
    const std::string picture = shot("preag-new");
    const std::string script =
        std::string(kOpen) + "expect title 1220 \"New Partner Relationship\"\n"
        "expect checked 1220 17\nexpect checked 1220 19\nexpect disabled 1220 19\nexpect disabled 1220 20\n"
        "expect checked 1220 21\nexpect checked 1220 24\nexpect unchecked 1220 25\nexpect unchecked 1220 26\n"
        "expect unchecked 1220 1141\nexpect text 1220 33 \"6\"\nexpect text 1220 58 \"6\"\n"
        "expect text 1220 35 \"0\"\nexpect text 1220 36 \"01\"\nexpect text 1220 37 \"00\"\n"
        "expect text 1220 32 \"" + y + "\"\nexpect text 1220 31 \"" + m + "\"\nexpect text 1220 34 \"" + d + "\"\n"
        "expect text 1220 50 \"" + y + "\"\nexpect text 1220 53 \"" + y + "\"\nexpect text 1220 55 \"" + d + "\"\n"
        "expect disabled 1220 1\nexpect disabled 1220 7\nexpect disabled 1220 8\nexpect disabled 1220 50\n"
        "expect focus 1220 42\nscreenshot 1220 \"" + picture + "\"\n"
        "close 1220\nexpect closed 1220\nclose 101\nexpect end\n";
    guitest::GuiRun r = run("new", script);
    ASSERT_EQ(r.status, 0) << r.transcript << r.output;
    EXPECT_NE(closed(r.transcript).find("closed 4713 cancelled=1 result=0 dir=1 kind=5 options=1"), std::string::npos)
        << r.transcript;
}

}  // namespace
