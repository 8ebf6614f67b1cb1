// The relationship list over key records written by the keyed record store,
// on both backends: every include condition, the pre-agreement masks and the
// exchange window list exactly their pairs; a stored statement is never run;
// the list's nodes, names and companion queries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "bkemaint/bkedefs.h"
#include "bkemaint/bkequery.h"
#include "bkeslct/bkeslct.h"
#include "keyrec_testing.h"

namespace {

using keyrectest::setSlot;

void slot(auth_key_slot* s, const char* id, const char* eff, const char* end, int16_t status) {
    setSlot(s, 0xA5, eff, end, status);
    std::memcpy(s->key_id, id, 2);
}

// R1 BANKBEBB/CORRDEFF: BKE keys (send 3, a second send 8, receive 4), excluded, bi-directional, automatic.
// R2 BANKBEBB/CORRFRPP: one manual send key starting 2069, suspended with re-activation pending, delete pending.
// R4 BANKBEBB/CORRGB2L: one manual receive key, uni-directional.
// R3 OTHRUS33/CORRDEFF: a BKE send key in slot 2 in error (11), suspension pending; the correspondent starts.
auth_sxxx record(int which) {
    auth_sxxx r{};
    const char* pairs[][2] = {{}, {"BANKBEBB", "CORRDEFF"}, {"BANKBEBB", "CORRFRPP"}, {"OTHRUS33", "CORRDEFF"},
                              {"BANKBEBB", "CORRGB2L"}};
    r = keyrectest::makeRecord(pairs[which][0], pairs[which][1]);
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    std::snprintf(r.kma_usr, sizeof r.kma_usr, "%sXXX", pairs[which][0]);
    std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", pairs[which][1]);
    std::memcpy(r.val_pr, "0\x0c\x00" "240315\x00" "1230\x00\x00\x00", 17);
    std::memcpy(r.exclusion_val, "\x02", 2);
    std::memcpy(r.tech_val, "0", 2);
    std::memset(r.user_ids, 0, sizeof r.user_ids);
    switch (which) {
    case 1:
        slot(&r.snd_keys[0], "B1", "240301", "250301", 3);
        slot(&r.snd_keys[1], "B2", "240401", "250401", 8);
        slot(&r.rcv_keys[0], "B1", "240302", "250302", 4);
        std::memcpy(r.exclusion_val, "\x01", 2);
        r.val_pr[15] = 1;
        std::memcpy(r.tech_val, "1", 2);
        std::strcpy(r.user_ids[0], "abc");
        break;
    case 2:
        slot(&r.snd_keys[0], "M1", "690101", "700101", 0);
        std::memcpy(r.susp_approved, "S", 2);
        std::memcpy(r.suspended, "N", 2);
        std::memcpy(r.deleted, "D", 2);
        std::strcpy(r.susp_date_2, "20240110");
        r.val_pr[0] = '2';
        std::memcpy(r.tech_val, "1", 2);
        std::strcpy(r.user_ids[0], "abcd");
        break;
    case 3:
        slot(&r.snd_keys[1], "B1", "240201", "250201", 11);
        std::memcpy(r.suspended, "S", 2);
        std::strcpy(r.start_date_val, "        ");
        r.val_pr[0] = '0';
        std::strcpy(r.kma_usr, "OTHRUS33XXX");
        break;
    case 4:
        slot(&r.rcv_keys[0], "M1", "240105", "250105", 0);
        r.val_pr[0] = '3';
        std::memcpy(r.new_pr, r.val_pr, 17);
        r.new_pr[0] = '2';
        std::memcpy(r.tech_new, "1", 2);
        std::strcpy(r.user_ids[1], "abc");
        break;
    }
    return r;
}

const char* kR1 = "BANKBEBB/CORRDEFF";
const char* kR2 = "BANKBEBB/CORRFRPP";
const char* kR4 = "BANKBEBB/CORRGB2L";
const char* kR3 = "OTHRUS33/CORRDEFF";

class Queries : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        char pattern[] = "/tmp/bkemaintXXXXXX";
        home = mkdtemp(pattern);
        setenv("HOME", home.c_str(), 1);
        ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
        for (int i = 1; i <= 4; ++i) {
            auth_sxxx r = record(i);
            ASSERT_EQ(dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1), 0) << i << " " << vsqlerr << " " << rdx::lastSqlca().sqlerrmc;
        }
        ASSERT_EQ(rdx::commitWork(), 0);
        BkeSettings = {1, 1, 0, 0};
    }
    void TearDown() override {
        BKEFindClose();
        dbm_close(1);
        keyrectest::Database::TearDown();
        (void)std::system(("rm -rf '" + home + "'").c_str());
    }
    // The pairs the selection lists, "own/cor own/cor ...", and its result.
    std::string list(const std::string& selection, int16_t kind = 1000, int32_t* result = nullptr) {
        bke_list_s* head = nullptr;
        int16_t count = -1;
        int32_t rc = BKEFindFirst(selection.c_str(), &head, BKE_LIST_LIMIT, &count, kind);
        if (result) *result = rc;
        std::string out;
        int n = 0;
        for (bke_list_s* p = head; p; p = p->next, ++n) out += std::string(out.empty() ? "" : " ") + p->own_dest + "/" + p->cor_dest;
        EXPECT_EQ(n, count);
        BKEFreeList(head);
        return rc == 0 || result ? out : "rc=" + std::to_string(rc);
    }
    CIncludeDialog2App app() {
        CIncludeDialog2App a("", nullptr, nullptr, 0);
        a.InitInstance();
        return a;
    }
    std::string home;
};

std::string joined(std::initializer_list<const char*> pairs) {
    std::string out;
    for (const char* p : pairs) out += std::string(out.empty() ? "" : " ") + p;
    return out;
}

TEST_F(Queries, EveryConditionListsExactlyItsRelationships) {
    const std::string all = joined({kR1, kR2, kR4, kR3});
    const std::string expected[CIncludeDialog2App::kConditions] = {
        all,
        joined({kR1}),                 // 1 Active BKE
        joined({kR1, kR4, kR3}),       // 2 not suspended
        joined({kR3}),                 // 3 errors
        joined({kR2}),                 // 4 approved suspend
        joined({kR1}),                 // 5 await
        joined({kR1, kR3}),            // 6 BKE keys (positions 19 and 63)
        joined({kR1}),                 // 7 discontinued
        joined({kR1}),                 // 8 exclusions
        joined({kR2, kR4}),            // 9 keys
        joined({kR2, kR4}),            // 10 manual keys
        joined({kR2, kR4, kR3}),       // 11 no active BKE
        joined({kR2, kR4, kR3}),       // 12 no await status
        joined({kR1, kR2, kR4}),       // 13 no errors
        joined({kR1, kR4, kR3}),       // 14 no future send key
        all,                           // 15 no future receive key
        joined({kR1, kR3}),            // 16 no keys
        joined({kR2}),                 // 17 only send keys
        joined({kR4}),                 // 18 only receive keys
        joined({kR2}),                 // 19 pending delete
        joined({kR3}),                 // 20 pending suspend
        joined({kR2}),                 // 21 pending re-activate
        joined({kR1}),                 // 22 timeouts
    };
    for (int i = 0; i < CIncludeDialog2App::kConditions; ++i) {
        CIncludeDialog2App a = app();
        a.condIndex[0] = i;
        EXPECT_EQ(list(a.BuildIncludeStmt()), expected[i]) << i << " " << CIncludeDialog2App::kConditionNames[i];
    }
    // The LT's bank part and a join word.
    CIncludeDialog2App lt("OTHRUS33AXXX", nullptr, nullptr, 0);
    EXPECT_EQ(list(lt.BuildIncludeStmt()), kR3);
    CIncludeDialog2App a = app();
    a.condIndex[0] = 8;
    a.joinIndex[0] = 1;
    a.condIndex[1] = 19;
    EXPECT_EQ(list(a.BuildIncludeStmt()), joined({kR1, kR2}));
}

TEST_F(Queries, MasksAndUserSearchFindTheirRelationships) {
    CIncludeDialog2App a = app();
    a.corDestMask = "corr%";
    a.ownKmaMask = "bank%";
    EXPECT_EQ(list(a.BuildIncludeStmt()), joined({kR1, kR2, kR4}));
    a = app();
    a.corDestMask = "x'%";
    EXPECT_EQ(list(a.BuildIncludeStmt()), "");
    a = app();
    a.userSearchOn = true;
    a.kindName[0] = "pre-agreement was updated";
    a.userId[0] = "abc";
    EXPECT_EQ(list(a.BuildIncludeStmt()), kR1);
    a.userId[0] = "abc%";
    EXPECT_EQ(list(a.BuildIncludeStmt()), joined({kR1, kR2}));
    a.userId[0] = "abc";
    a.userJoin[0] = "or";
    a.kindName[1] = "pre-agreement was approved";
    a.userId[1] = "abc";
    EXPECT_EQ(list(a.BuildIncludeStmt()), joined({kR1, kR4}));
}

TEST_F(Queries, PreagreementChoicesOfBothBlocksListTheirRelationships) {
    struct Case {
        const char* name;
        bool CIncludeDialog2App::*flag;
        std::string pairs;
    } cases[] = {
        {"uni-directional", &CIncludeDialog2App::uniDir, joined({kR2, kR4})},
        {"bi-directional", &CIncludeDialog2App::biDir, joined({kR1, kR3})},
        {"automatically", &CIncludeDialog2App::automatically, joined({kR1})},
        {"manually", &CIncludeDialog2App::manually, joined({kR2, kR4, kR3})},
        {"own bank", &CIncludeDialog2App::ownBank, joined({kR1, kR2, kR4})},
        {"correspondent", &CIncludeDialog2App::corBank, joined({kR3})},
        {"via BKE", &CIncludeDialog2App::viaBke, joined({kR1, kR2})},
        {"via paper", &CIncludeDialog2App::viaPaper, joined({kR4, kR3})},
    };
    for (const Case& k : cases) {
        CIncludeDialog2App a = app();
        a.preagOn = a.approved = true;
        a.*k.flag = true;
        EXPECT_EQ(list(a.BuildIncludeStmt()), k.pairs) << k.name;
        // The new block: only R4 has a new pre-agreement (uni-directional, via BKE, manual, own bank).
        a.approved = false;
        a.unapproved = true;
        const bool r4 = k.flag == &CIncludeDialog2App::uniDir || k.flag == &CIncludeDialog2App::manually ||
                        k.flag == &CIncludeDialog2App::ownBank || k.flag == &CIncludeDialog2App::viaBke;
        EXPECT_EQ(list(a.BuildIncludeStmt()), r4 ? kR4 : "") << k.name << " (new)";
    }
}

TEST_F(Queries, ExchangeWindowVariantsRunAndListTheirRelationships) {
    auto day = [](int y, int m, int d) {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        t.tm_isdst = -1;
        return mktime(&t);
    };
    struct Case {
        const char* name;
        time_t from;
        const char* days;
        int32_t extra;
        bool old;
        std::string both, receive;
    } cases[] = {
        {"T and F after 2000", day(2024, 1, 1), "400", 0, false, joined({kR4, kR3}), kR4},
        // Old keys: no later key is enough, so R2 (its send key ends in 2070) is in by its receive side.
        {"old keys", day(2024, 1, 1), "400", 0, true, joined({kR2, kR4, kR3}), joined({kR2, kR4, kR3})},
        // T in 2024: R4's receive key ends after it.
        {"T after, F before 2000", day(1999, 12, 1), "9000", 0, false, joined({kR4, kR3}), ""},
        {"T and F before 2000", day(1999, 1, 1), "10", 0, false, "", ""},
        {"old keys, T before 2000", day(1999, 1, 1), "10", 0, true, joined({kR2, kR3}), joined({kR2, kR3})},
        {"negative across 2000", day(2000, 1, 10), "", -30, false, "", ""},
    };
    for (const Case& k : cases) {
        CIncludeDialog2App a("", nullptr, nullptr, k.extra);
        a.InitInstance();
        a.fromDate = k.from;
        a.dayCountText = k.days;
        a.oldKeys = k.old;
        a.exchangeOn = true;
        int32_t rc = -1;
        EXPECT_EQ(list(a.BuildIncludeStmt(), 1000, &rc), k.both) << k.name;
        EXPECT_EQ(rc, 0) << k.name;
        a.receive = true;
        EXPECT_EQ(list(a.BuildIncludeStmt(), 1000, &rc), k.receive) << k.name;
        EXPECT_EQ(rc, 0) << k.name;
    }
}

// A pre-agreement dated 1998, whose send key ends between F and T: the window
// from 20 December 1999 over 20 days takes it by its 1900s date, on both
// backends (the date follows a zero byte of the pre-agreement field).
TEST_F(Queries, PreagreementOfTheNineteenHundredsIsRecognisedOnBothBackends) {
    auth_sxxx r = keyrectest::makeRecord("BANKBEBB", "CORROLD1");
    std::memset(r.snd_keys, 0, sizeof r.snd_keys);
    std::memset(r.rcv_keys, 0, sizeof r.rcv_keys);
    std::strcpy(r.kma_usr, "BANKBEBBXXX");
    std::strcpy(r.kma_cor, "CORROLD1XXX");
    std::memcpy(r.val_pr, "0\x0c\x00" "980101\x00" "1230\x00\x00\x00", 17);
    std::memcpy(r.exclusion_val, "\x02", 2);
    slot(&r.snd_keys[0], "B1", "980101", "000105", 0);
    ASSERT_EQ(dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1), 0) << vsqlerr;
    ASSERT_EQ(rdx::commitWork(), 0);
    struct tm t = {};
    t.tm_year = 99;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_isdst = -1;
    CIncludeDialog2App a = app();
    a.fromDate = mktime(&t);
    a.dayCountText = "20";
    a.exchangeOn = true;
    a.send = true;
    EXPECT_EQ(list(a.BuildIncludeStmt()), "BANKBEBB/CORROLD1");
    // Its date is not after the window's start, so the variant of dates after
    // 2000 does not take it by its send side.
    a.fromDate += 30 * 86400L;
    EXPECT_EQ(list(a.BuildIncludeStmt()), "");
}

TEST_F(Queries, SavedStatementIsNeverRunAndForeignTextsAreRefused) {
    const std::string dir = home + "/.config/zibol/jux/ZIBOLBkeSlct";
    (void)std::system(("mkdir -p '" + dir + "'").c_str());
    {
        std::FILE* f = std::fopen((dir + "/bkeslct.ini").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("[Values]\nSELECT_STMT=DELETE FROM ZIBOL2.QRXXAUTK\n", f);
        std::fclose(f);
    }
    unsigned char flag = 0;
    for (int run = 0; run < 2; ++run) {
        char* text = run == 0 ? StartIncludeDialog("", nullptr, &flag, 30) : GetIncludeStmt("", nullptr, &flag, 30);
        EXPECT_EQ(list(text), joined({kR1, kR2, kR4, kR3}));
        FreeIncludeStmt(text);
    }
    int32_t rc = 0;
    EXPECT_EQ(list("DELETE FROM ZIBOL2.QRXXAUTK", 1000, &rc), "");
    EXPECT_LT(rc, 0);
    EXPECT_EQ(list("SELECT * FROM ZIBOL2.QRXXAUTK B; DELETE FROM ZIBOL2.QRXXAUTK", 1000, &rc), "");
    EXPECT_LT(rc, 0);
    EXPECT_EQ(list(app().BuildIncludeStmt()), joined({kR1, kR2, kR4, kR3}));
}

TEST_F(Queries, ListNodesCarryTheirTextsDatesAndNames) {
    ASSERT_EQ(direct.runScript("INSERT INTO QRXCORRR (SADD, FIN_INST) VALUES ('CORRDEFFXXX', 'CORR BANK FRANKFURT');"
                               "INSERT INTO QRXCORRR (SADD, FIN_INST) VALUES ('CORRGB2LXXX', 'CORR BANK LONDON');"),
              0);
    BkeSettings.with_address = 1;
    CIncludeDialog2App a = app();
    a.ownDestMask = "%order%";   // no relationship; the name query must not be cut at it
    bke_list_s* head = nullptr;
    int16_t count = 0;
    EXPECT_EQ(BKEFindFirst(a.BuildIncludeStmt().c_str(), &head, BKE_LIST_LIMIT, &count, 1000), 0);
    EXPECT_EQ(head, nullptr);
    CIncludeDialog2App b = app();
    ASSERT_EQ(BKEFindFirst(b.BuildIncludeStmt().c_str(), &head, BKE_LIST_LIMIT, &count, 1000), 0);
    ASSERT_EQ(count, 4);
    bke_list_s* r1 = head;
    bke_list_s* r2 = r1->next;
    bke_list_s* r4 = r2->next;
    bke_list_s* r3 = r4->next;
    EXPECT_EQ(r2->prev, r1);
    EXPECT_STREQ(r1->cor_kma, "CORRDEFFXXX");
    EXPECT_STREQ(r1->own_kma, "BANKBEBBXXX");
    EXPECT_STREQ(r1->as_text, " ");
    EXPECT_EQ(r1->spap_text, nullptr);
    EXPECT_EQ(r1->dp_text, nullptr);
    EXPECT_STREQ(r1->start_date, "2024-03-01");
    EXPECT_STREQ(r2->as_text, "S");
    EXPECT_STREQ(r2->spap_text, "AP");
    EXPECT_STREQ(r2->dp_text, "DP");
    EXPECT_STREQ(r2->susp_date, "2024-01-10");
    EXPECT_STREQ(r3->spap_text, "SP");
    EXPECT_STREQ(r3->start_date, "");
    EXPECT_STREQ(r3->susp_date, "");
    // Every relationship of one bank identifier gets its name.
    EXPECT_STREQ(r1->fin_inst, "CORR BANK FRANKFURT");
    EXPECT_STREQ(r3->fin_inst, "CORR BANK FRANKFURT");
    EXPECT_STREQ(r4->fin_inst, "CORR BANK LONDON");
    EXPECT_EQ(r2->fin_inst, nullptr);
    BKEFreeList(head);
    // A mask with the word ORDER keeps the names.
    CIncludeDialog2App c = app();
    c.corDestMask = "%order%";
    c.joinIndex[0] = 1;
    EXPECT_EQ(list(c.BuildIncludeStmt()), "");
    // A name query that fails leaves the list whole and the names null.
    ASSERT_EQ(direct.runScript("DROP TABLE QRXCORRR;"), 0);
    ASSERT_EQ(BKEFindFirst(b.BuildIncludeStmt().c_str(), &head, BKE_LIST_LIMIT, &count, 1000), 0);
    EXPECT_EQ(count, 4);
    for (bke_list_s* p = head; p; p = p->next) EXPECT_EQ(p->fin_inst, nullptr);
    BKEFreeList(head);
    // The limit.
    ASSERT_EQ(BKEFindFirst(b.BuildIncludeStmt().c_str(), &head, 2, &count, 1000), 0);
    EXPECT_EQ(count, 2);
    BKEFreeList(head);
}

// More correspondents than one bound name list holds: the names come from one
// read of the correspondent table and still land on their own lines only.
TEST_F(Queries, NamesOfAListOfManyCorrespondents) {
    std::string names;
    for (int i = 0; i < 230; ++i) {
        char cor[9];
        std::snprintf(cor, sizeof cor, "MANY%04d", i);
        auth_sxxx r = keyrectest::makeRecord("BANKBEBB", cor);
        std::snprintf(r.kma_cor, sizeof r.kma_cor, "%sXXX", cor);
        ASSERT_EQ(dbm_add(DBM_SEL_AUTK, reinterpret_cast<char*>(&r), 1), 0) << i << " " << vsqlerr;
        if (i % 2 == 0) names += "INSERT INTO QRXCORRR (SADD, FIN_INST) VALUES ('" + std::string(cor) + "XXX', 'NAME " + cor + "');";
    }
    names += "INSERT INTO QRXCORRR (SADD, FIN_INST) VALUES ('NOTLISTDXXX', 'NOT LISTED');";
    ASSERT_EQ(rdx::commitWork(), 0);
    ASSERT_EQ(direct.runScript(names), 0);
    BkeSettings.with_address = 1;
    bke_list_s* head = nullptr;
    int16_t count = 0;
    ASSERT_EQ(BKEFindFirst(app().BuildIncludeStmt().c_str(), &head, BKE_LIST_LIMIT, &count, 1000), 0);
    EXPECT_EQ(count, 234);
    int named = 0;
    for (bke_list_s* p = head; p; p = p->next) {
        if (std::strncmp(p->cor_dest, "MANY", 4) != 0) {
            EXPECT_EQ(p->fin_inst, nullptr) << p->cor_dest;
            continue;
        }
        const bool even = std::atoi(p->cor_dest + 4) % 2 == 0;
        if (even) {
            ++named;
            EXPECT_STREQ(p->fin_inst, ("NAME " + std::string(p->cor_dest)).c_str());
        } else {
            EXPECT_EQ(p->fin_inst, nullptr) << p->cor_dest;
        }
    }
    EXPECT_EQ(named, 115);
    BKEFreeList(head);
}

TEST_F(Queries, PairKindsReadEachRowAndEndQuietlyAtOneThatIsGone) {
    CIncludeDialog2App a = app();
    EXPECT_EQ(list(a.BuildIncludeStmt(), 1004), joined({kR1, kR2, kR4, kR3}));
    // A pair of key data without its key record (as when the record was
    // deleted between the fetch and the read) ends the list with 0.
    ASSERT_EQ(direct.runScript("INSERT INTO BK_DATA VALUES (0, 'BANKBEBB', 'CORRAAAA', 0, '', '', 0, '', '');"), 0);
    const std::string gone =
        "SELECT DISTINCT A.BK_USER_SPEC_COR, A.BK_USER_SPEC_COR, A.BK_USER_SPEC_USR, A.BK_USER_SPEC_USR, "
        "A.BK_USER_SPEC_USR, A.BK_USER_SPEC_USR, A.BK_USER_SPEC_USR, A.BK_USER_SPEC_USR, A.BK_USER_SPEC_USR, "
        "A.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA A ORDER BY A.BK_USER_SPEC_USR, A.BK_USER_SPEC_COR";
    int32_t rc = -1;
    EXPECT_EQ(list(gone, 1004, &rc), "");
    EXPECT_EQ(rc, 0);
    bke_list_s* head = nullptr;
    int16_t count = 0;
    EXPECT_EQ(BKEFindFirst(gone.c_str(), &head, BKE_LIST_LIMIT, &count, 1003), 0);
    EXPECT_EQ(count, 0);
}

// A reading maps the database file on its session for its own time only:
// the map is gone after a reading to the end, and after the close of one
// cut at its limit, whose cursor kept rows to come.
TEST_F(Queries, AReadingLeavesItsSessionWithoutAMapOfTheFile) {
    if (inst.pg()) GTEST_SKIP() << "the map of the embedded database's file";
    auto mapLimit = [] {
        rdx::Statement st("PRAGMA mmap_size");
        int64_t bytes = -1;
        return st.selectRow() == 0 && st.column(1, &bytes) == 0 ? bytes : -1;
    };
    const std::string selection = app().BuildIncludeStmt();
    EXPECT_EQ(list(selection), joined({kR1, kR2, kR4, kR3}));
    EXPECT_EQ(mapLimit(), 0);
    bke_list_s* head = nullptr;
    int16_t count = 0;
    ASSERT_EQ(BKEFindFirst(selection.c_str(), &head, 2, &count, 1000), 0);
    EXPECT_EQ(count, 2);
    BKEFreeList(head);
    EXPECT_EQ(BKEFindClose(), 0);
    EXPECT_EQ(mapLimit(), 0);
}

TEST_F(Queries, CompanionQueries) {
    bke_rel_holder_s rels{};
    ASSERT_EQ(RelAllList(&rels, "BANKBEBBAXXX"), 0);
    std::string out;
    for (bke_rel_s* p = rels.first; p; p = p->next) out += std::string(p->own_dest) + "/" + p->cor_dest + ":" + p->cor_kma + " ";
    EXPECT_EQ(out, "BANKBEBB/CORRDEFF:CORRDEFFXXX BANKBEBB/CORRFRPP:CORRFRPPXXX BANKBEBB/CORRGB2L:CORRGB2LXXX ");
    BKEFreeRelList(rels.first);
    ASSERT_EQ(RelAllList(&rels, nullptr), 0);
    int n = 0;
    for (bke_rel_s* p = rels.first; p; p = p->next) ++n;
    EXPECT_EQ(n, 4);
    BKEFreeRelList(rels.first);

    bke_inst_holder_s inst{};
    ASSERT_EQ(RelInstList("BANKxx", "CORRyy", &inst), 0);
    out.clear();
    for (bke_inst_s* p = inst.first; p; p = p->next)
        out += std::string(p->own_dest) + "/" + p->cor_dest + ":" + p->start_date + ":" + p->susp_date + ":" + p->f_susp_appr + p->f_suspend + p->f_delete + " ";
    EXPECT_EQ(out, "BANKBEBB/CORRDEFF:2024-03-01::N0N BANKBEBB/CORRFRPP:2024-03-01:2024-01-10:SND BANKBEBB/CORRGB2L:2024-03-01::N0N ");
    BKEFreeInstList(inst.first);

    EXPECT_EQ(RelExists("BANKBEBB", "CORRDEFF"), 1);
    EXPECT_EQ(RelExists("BANKBEBB", "CORRXXXX"), 0);

    int32_t days = -1;
    EXPECT_EQ(BKEGetLookAheadDays(&days), 100);
    ASSERT_EQ(direct.runScript("INSERT INTO QRXUSEDEF (BKESTART) VALUES (45);"), 0);
    EXPECT_EQ(BKEGetLookAheadDays(&days), 0);
    EXPECT_EQ(days, 45);
    char date[11];
    FnFormatDbDate("20240102", date);
    EXPECT_STREQ(date, "2024-01-02");
    FnFormatDbDate("        ", date);
    EXPECT_STREQ(date, "");
}

}  // namespace
