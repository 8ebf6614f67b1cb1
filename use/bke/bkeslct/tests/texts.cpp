// The selection texts, character for character: the head, each condition,
// the masks and the user search, the pre-agreement masks, the exchange
// window, and the profile they are rebuilt from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bkeslct/bkeslct.h"
#include "testsupport/instance.h"

namespace {

// Compares the generated statements with texts assembled here from shared pieces, blanks included,
// so a changed space in the builder already fails a test. The Texts fixture gives each test its
// own HOME and therefore an empty profile, and its app method makes application objects with a
// fixed current time. Most tests set fields directly and call one builder; the others go through
// the profile file or the exported functions, which read it from that HOME.
const std::string kHead =
    "SELECT DISTINCT B.BK_USER_SPEC_COR, B.KMA_COR, B.BK_USER_SPEC_USR, B.KMA_USR, B.F_SUSP_APPR, B.F_SUSPEND, "
    "B.F_DELETE, B.SUSP_DATE_APPR, B.EFF_DATE_VAL, B.END_DATE_VAL ";
// Starts with a blank, as do most pieces; together with the blank that ends the head this gives
// the doubled blanks in the expected texts.
const std::string kOrder = " ORDER BY B.BK_USER_SPEC_USR, B.BK_USER_SPEC_COR ";
// The head expected as soon as a criterion needs alias A.
const std::string kJoinHead = kHead +
                              "FROM ZIBOL2.BK_DATA A, ZIBOL2.QRXXAUTK B WHERE A.BK_USER_SPEC_USR = B.BK_USER_SPEC_USR "
                              "AND A.BK_USER_SPEC_COR = B.BK_USER_SPEC_COR AND B.F_DEL_APPR = 'N' ";
const std::string kOne(1, '\x01');

// Midnight local time, made in the same way as in the code under test, so that the expected dates
// do not depend on the time zone of the machine.
time_t localDay(int y, int m, int d) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_isdst = -1;
    return mktime(&t);
}

class Texts : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/bkeslctXXXXXX";
        home = mkdtemp(pattern);
        // The old value is copied before setenv replaces it. An unset HOME is remembered as empty,
        // which ProfilePath treats alike.
        oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", oldHome.c_str(), 1);
        std::string cmd = "rm -rf '" + home + "'";
        (void)std::system(cmd.c_str());
    }
    // An application object as a call makes it, at a fixed day.
    CIncludeDialog2App app(const char* lt = "", int32_t extra = 0) {
        // The times are set after InitInstance, so that no value from the real clock remains in
        // them. One hour past midnight lies on 2 January 2024 and still differs from the midnight
        // that a parsed from-date gives.
        CIncludeDialog2App a(lt, nullptr, nullptr, extra);
        a.InitInstance();
        a.now = localDay(2024, 1, 2) + 3600;
        a.fromDate = a.now;
        return a;
    }
    std::string home, oldHome;
};

// Starts from a missing profile, so no criterion is set and the statement is head and ordering
// alone.
TEST_F(Texts, EmptyChoicesGiveTheHeadAndTheOrderingAndSetTheFlag) {
    unsigned char flag = 0;
    char* text = GetIncludeStmt("", nullptr, &flag, 30);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N' " + kOrder);
    // Spelled out once without the shared constants, so that an error in kHead cannot hide in both
    // sides of the comparison.
    EXPECT_EQ(std::string(text),
              "SELECT DISTINCT B.BK_USER_SPEC_COR, B.KMA_COR, B.BK_USER_SPEC_USR, B.KMA_USR, B.F_SUSP_APPR, "
              "B.F_SUSPEND, B.F_DELETE, B.SUSP_DATE_APPR, B.EFF_DATE_VAL, B.END_DATE_VAL FROM ZIBOL2.QRXXAUTK B "
              "WHERE B.F_DEL_APPR = 'N'  ORDER BY B.BK_USER_SPEC_USR, B.BK_USER_SPEC_COR ");
    EXPECT_EQ(flag, 1);
    FreeIncludeStmt(text);
    // A null LT counts as empty; the dialog's cancel leaves the flag alone.
    flag = 7;
    // The text comes back here too, although the flag keeps its 7; it is released in the same way
    // as the first one.
    text = StartIncludeDialog(nullptr, nullptr, &flag, 0);
    EXPECT_EQ(std::string(text), kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N' " + kOrder);
    EXPECT_EQ(flag, 7);
    FreeIncludeStmt(text);
}

// The twelve characters are cut to BANKBEBB. Both branches of BuildSelectHead are covered, because
// each writes the comparison on its own.
TEST_F(Texts, OwnLtGivesItsFirstEightCharactersToBothHeads) {
    CIncludeDialog2App a = app("BANKBEBBAXXX");
    EXPECT_EQ(a.BuildIncludeStmt(),
              kHead + "FROM ZIBOL2.QRXXAUTK B WHERE SUBSTR(B.KMA_USR,1,8) = 'BANKBEBB' AND B.F_DEL_APPR = 'N' " + kOrder);
    // Needs the join, which switches the same object to the other head.
    a.condIndex[0] = CIncludeDialog2App::FindCondition("Timeouts");
    EXPECT_EQ(a.BuildIncludeStmt(), kJoinHead + "AND SUBSTR(B.KMA_USR,1,8) = 'BANKBEBB' " +
                                        " AND ( (A.BK_STATUS_SND BETWEEN 7 AND 10 OR A.BK_STATUS_RCV BETWEEN 7 AND 10) "
                                        " ) " + kOrder);
    // A quote in the LT stays inside its literal.
    CIncludeDialog2App q = app("O'BRIEN");
    EXPECT_NE(q.BuildIncludeStmt().find("= 'O''BRIEN' "), std::string::npos);
}

// Sets conditions 2 and 3 without 1 first, which must leave the statement as if nothing were
// chosen.
TEST_F(Texts, ConditionOneLeftEmptyDropsTheOthersAndJoinWordsStandBetween) {
    CIncludeDialog2App a = app();
    a.condIndex[1] = 2;
    a.condIndex[2] = 4;
    EXPECT_EQ(a.BuildIncludeStmt(), kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N' " + kOrder);
    // Now 19 and 2 are joined by index 1, "or". The third is cleared so that just one join word
    // appears.
    a.condIndex[0] = 19;
    a.joinIndex[0] = 1;
    a.condIndex[2] = 0;
    EXPECT_EQ(a.BuildIncludeStmt(), kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N'  AND ( (B.F_DELETE = 'D') " +
                                        " or  (B.F_SUSP_APPR = 'N')  ) " + kOrder);
    // Condition 3 without condition 2 is ignored.
    a.condIndex[1] = 0;
    a.condIndex[2] = 4;
    EXPECT_EQ(a.BuildIncludeStmt(),
              kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N'  AND ( (B.F_DELETE = 'D')  ) " + kOrder);
}

// Checks the 22 conditions one by one through the complete statement, so the head also shows
// whether joinNeeded was set as the table says.
TEST_F(Texts, EveryConditionHasItsTextAndTheJoinWhereItNeedsIt) {
    // The start shared by the subqueries tied to B; the doubled blanks come from the seams between
    // the pieces and belong to the expected text.
    const std::string c = " (SELECT C.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA C  WHERE B.BK_USER_SPEC_USR = C.BK_USER_SPEC_USR "
                          " AND B.BK_USER_SPEC_COR = C.BK_USER_SPEC_COR";
    // Builds the six comparisons in the order of the code, first SND_KEYS and then RCV_KEYS, with
    // two blanks after each OR.
    auto origins = [](char o) {
        std::string s = " ( ";
        const char* pos[] = {"SND_KEYS, 19", "SND_KEYS, 63", "SND_KEYS, 107", "RCV_KEYS, 19", "RCV_KEYS, 63",
                             "RCV_KEYS, 107"};
        for (int i = 0; i < 6; ++i)
            s += std::string(i ? " " : "") + "SUBSTR(B." + pos[i] + ",1) = '" + o + (i < 5 ? "' OR " : "') ");
        return s;
    };
    // The condition number, whether alias A is needed, and the exact predicate.
    struct Case {
        int index;
        bool join;
        std::string text;
    } cases[] = {
        {1, true, " (A.BK_STATUS_SND BETWEEN 1 AND 3  OR A.BK_STATUS_SND BETWEEN 8 AND 10  OR A.BK_STATUS_RCV BETWEEN 1 AND 3 "
                  " OR A.BK_STATUS_RCV BETWEEN 8 AND 10) "},
        {2, false, " (B.F_SUSP_APPR = 'N') "},
        {3, true, " (A.BK_STATUS_SND BETWEEN 11 AND 13  OR A.BK_STATUS_RCV BETWEEN 11 AND 13) "},
        {4, false, " (B.F_SUSP_APPR = 'S') "},
        {5, true, " (A.BK_STATUS_SND BETWEEN 1 AND 4  OR A.BK_STATUS_RCV BETWEEN 1 AND 4) "},
        {6, false, origins('B')},
        {7, true, " (A.BK_STATUS_SND BETWEEN 4 AND 7  OR A.BK_STATUS_RCV BETWEEN 4 AND 7) "},
        {8, false, " (B.F_EXCLUSION_VAL = '" + kOne + "') "},
        {9, false, " (EXISTS " + c + " AND ( (C.BK_STATUS_RCV = 0  AND C.BK_EFF_DATE_RCV NOT LIKE '')  OR (C.BK_STATUS_SND = 0 "
                   " AND C.BK_EFF_DATE_SND NOT LIKE ''))))"},
        {10, false, origins('M')},
        {11, false, " (NOT EXISTS " + c + " AND (C.BK_STATUS_SND BETWEEN 1 AND 3  OR C.BK_STATUS_SND BETWEEN 8 AND 10 "
                    " OR C.BK_STATUS_RCV BETWEEN 1 AND 3  OR C.BK_STATUS_RCV BETWEEN 8 AND 10))) "},
        {12, false, " (NOT EXISTS " + c + " AND (C.BK_STATUS_SND BETWEEN 1 AND 4  OR C.BK_STATUS_RCV BETWEEN 1 AND 4))) "},
        {13, false, " (NOT EXISTS " + c + " AND (C.BK_STATUS_SND BETWEEN 11 AND 13  OR C.BK_STATUS_RCV BETWEEN 11 AND 13))) "},
        {14, false, " (NOT EXISTS " + c + "  AND C.BK_STATUS_SND = 0 AND C.BK_EFF_DATE_SND > '2024-01-02'))"},
        {15, false, " (NOT EXISTS " + c + "  AND C.BK_STATUS_RCV = 0 AND C.BK_EFF_DATE_RCV > '2024-01-02'))"},
        {16, false, " (NOT EXISTS " + c + " AND ( (C.BK_STATUS_RCV = 0  AND C.BK_EFF_DATE_RCV NOT LIKE '')  OR (C.BK_STATUS_SND = 0 "
                    " AND C.BK_EFF_DATE_SND NOT LIKE ''))))"},
        {17, true, " (A.BK_STATUS_SND = 0  AND A.BK_EFF_DATE_SND NOT LIKE ''  AND NOT EXISTS  (SELECT C.BK_USER_SPEC_USR FROM "
                   "ZIBOL2.BK_DATA C  WHERE A.BK_USER_SPEC_USR = C.BK_USER_SPEC_USR  AND A.BK_USER_SPEC_COR = "
                   "C.BK_USER_SPEC_COR  AND C.BK_STATUS_RCV = 0  AND C.BK_EFF_DATE_RCV NOT LIKE '')) "},
        {18, true, " (A.BK_STATUS_RCV = 0  AND A.BK_EFF_DATE_RCV NOT LIKE ''  AND NOT EXISTS  (SELECT C.BK_USER_SPEC_USR FROM "
                   "ZIBOL2.BK_DATA C  WHERE A.BK_USER_SPEC_USR = C.BK_USER_SPEC_USR  AND A.BK_USER_SPEC_COR = "
                   "C.BK_USER_SPEC_COR  AND C.BK_STATUS_SND = 0  AND C.BK_EFF_DATE_SND NOT LIKE '')) "},
        {19, false, " (B.F_DELETE = 'D') "},
        {20, false, " (B.F_SUSPEND = 'S' AND ((B.F_SUSPEND <> B.F_SUSP_APPR) OR (B.SUSPEND_DATE <> B.SUSP_DATE_APPR))) "},
        {21, false, " (B.F_SUSPEND = 'N' AND ((B.F_SUSPEND <> B.F_SUSP_APPR) OR (B.SUSPEND_DATE <> B.SUSP_DATE_APPR))) "},
        {22, true, " (A.BK_STATUS_SND BETWEEN 7 AND 10 OR A.BK_STATUS_RCV BETWEEN 7 AND 10) "},
    };
    for (const Case& k : cases) {
        // A new object for each case, so nothing set by the case before can influence the text or
        // the join.
        CIncludeDialog2App a = app();
        a.condIndex[0] = k.index;
        const std::string head = k.join ? kJoinHead : kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N' ";
        EXPECT_EQ(a.BuildIncludeStmt(), head + " AND (" + k.text + " ) " + kOrder) << k.index;
        // Looks the name up again, which ties the order of the name table to the case numbers.
        EXPECT_EQ(CIncludeDialog2App::FindCondition(CIncludeDialog2App::kConditionNames[k.index]), k.index);
    }
    // One trailing blank is enough to make the name unknown.
    EXPECT_EQ(CIncludeDialog2App::FindCondition("Exclusions "), 0);
}

// Covers the four masks together with their fixed order in the statement. Percent sign and
// underscore must pass unchanged, since they are wildcards of LIKE.
TEST_F(Texts, MasksAreUpperCasedWithQuotesDoubledAndSavedUpperCase) {
    CIncludeDialog2App a = app();
    a.corDestMask = "ab'c%";
    a.ownDestMask = "own%";
    a.corKmaMask = "k_";
    a.ownKmaMask = "%order%";
    EXPECT_EQ(a.BuildIncludeStmt(), kHead + "FROM ZIBOL2.QRXXAUTK B WHERE B.F_DEL_APPR = 'N' " +
                                        "AND ( B.BK_USER_SPEC_COR LIKE 'AB''C%' ) AND ( B.BK_USER_SPEC_USR LIKE 'OWN%' ) "
                                        "AND ( B.KMA_COR LIKE 'K_' ) AND ( B.KMA_USR LIKE '%ORDER%' ) " + kOrder);
    // The member itself has changed, not just the text built from it; this is the form that the
    // profile then receives.
    EXPECT_EQ(a.corDestMask, "AB'C%");
    ASSERT_TRUE(a.SaveProfile());
    // A second object reads the file back, which shows the quote stored singly: doubling belongs
    // to the statement and not to the value.
    CIncludeDialog2App b = app();
    b.LoadProfile();
    EXPECT_EQ(b.corDestMask, "AB'C%");
}

// Grows one object step by step: one pair, then three pairs with a gap after them, then a first
// pair without a kind, then the search switched off.
TEST_F(Texts, UserSearchChainsSetPairsAndEndsAtTheFirstUnsetOne) {
    CIncludeDialog2App a = app();
    a.userSearchOn = true;
    a.kindName[0] = "pre-agreement was updated";
    a.userId[0] = "abc";
    EXPECT_EQ(a.BuildUserMaskSql(), " AND ((B.USERID_UPD LIKE 'abc')  ) ");
    a.kindName[1] = "key information was updated";
    // The first eight characters are O'NEILLX. Cutting before doubling gives O''NEILLX, nine
    // characters between the quotes.
    a.userId[1] = "O'NEILLXYZ";   // cut to eight, quote doubled
    a.userJoin[0] = "and";
    a.kindName[2] = "suspend information was approved";
    a.userId[2] = "S%";
    a.userJoin[2] = "";          // any word but "and" joins with or
    a.userJoin[1] = "xor";
    a.kindName[4] = "pre-agreement was approved";  // after an unset pair 4: ignored
    a.userId[4] = "LATE";
    // The join words stand directly before the opening bracket, without a blank, and pair 5 leaves
    // no trace.
    EXPECT_EQ(a.BuildUserMaskSql(), " AND ((B.USERID_UPD LIKE 'abc') and(B.USERID_KEY_UPD LIKE 'O''NEILLX') "
                                    "or(B.USERID_S_APPR LIKE 'S%')  ) ");
    // Pair 1 without a kind: nothing, whatever the others hold.
    a.kindName[0] = "<no value specified>";
    EXPECT_EQ(a.BuildUserMaskSql(), "");
    a.kindName[0] = "pre-agreement was updated";
    a.userSearchOn = false;
    EXPECT_EQ(a.BuildUserMaskSql(), "");
    // Every kind has its column.
    const char* columns[] = {"USERID_UPD", "USERID_APPR", "USERID_DEL", "USERID_KEY_UPD", "USERID_SUSP", "USERID_S_APPR"};
    // Starts at 1 because entry 0 has no column; the list of columns here begins with the first
    // real kind, hence i - 1.
    for (int i = 1; i < CIncludeDialog2App::kKinds; ++i)
        EXPECT_STREQ(CIncludeDialog2App::GetUserIdColumn(CIncludeDialog2App::kKindNames[i]), columns[i - 1]);
}

// Uses three states of the four pairs: none or both set, the first side alone, and the other side
// alone.
TEST_F(Texts, PreagreementMaskAddsAPairOnlyWhenExactlyOneOfItsFlagsIsSet) {
    CIncludeDialog2App a = app();
    const std::string first = " AND ( SUBSTR(B.VAL_PR,1,1) >'" + kOne + "')";
    // With no flag set the method still gives its opening condition on the first character.
    EXPECT_EQ(a.BuildPreagMaskSql("VAL_PR", "PR_TECH_VAL"), first);
    a.uniDir = a.biDir = true;
    a.manually = a.automatically = true;
    a.ownBank = a.corBank = true;
    a.viaBke = a.viaPaper = true;
    EXPECT_EQ(a.BuildPreagMaskSql("VAL_PR", "PR_TECH_VAL"), first);
    // Leaves uni-directional, automatically, own bank and via BKE set, so each pair now adds its
    // condition.
    a.biDir = a.manually = a.corBank = a.viaPaper = false;
    EXPECT_EQ(a.BuildPreagMaskSql("VAL_PR", "PR_TECH_VAL"),
              first + " AND ( SUBSTR(B.VAL_PR,1,1) > '1')  AND ( SUBSTR(B.VAL_PR,16,1) ='" + kOne + "')  AND ( (SUBSTR(B.VAL_PR,1,1) > '1') OR "
                      "((SUBSTR(B.VAL_PR,1,1) = '0') AND (B.KMA_USR < B.KMA_COR)) OR ((SUBSTR(B.VAL_PR,1,1) = '1') AND "
                      "(B.KMA_USR >= B.KMA_COR))) AND (  PR_TECH_VAL = '1')");
    a.uniDir = a.automatically = a.ownBank = a.viaBke = false;
    a.biDir = a.manually = a.corBank = a.viaPaper = true;
    // Called with the other column pair, which shows that both names come from the arguments.
    EXPECT_EQ(a.BuildPreagMaskSql("NEW_PR", "PR_TECH_NEW"),
              " AND ( SUBSTR(B.NEW_PR,1,1) >'" + kOne + "') AND ( SUBSTR(B.NEW_PR,1,1) < '2')  AND ( SUBSTR(B.NEW_PR,16,1) <'" + kOne +
                  "')  AND ( (SUBSTR(B.NEW_PR,1,1) < '2') AND ((SUBSTR(B.NEW_PR,1,1) = '0') AND (B.KMA_USR > B.KMA_COR)) OR "
                  "((SUBSTR(B.NEW_PR,1,1) = '1') AND (B.KMA_USR <= B.KMA_COR))) AND (  PR_TECH_NEW = '0')");
    // Both blocks, in order, only with the pre-agreement criteria on.
    a.approved = a.unapproved = true;
    // Approved and unapproved are ticked but preagOn is still false, so neither block may appear.
    std::string text = a.BuildIncludeStmt();
    EXPECT_EQ(text.find("VAL_PR"), std::string::npos);
    a.preagOn = true;
    text = a.BuildIncludeStmt();
    ASSERT_NE(text.find("B.VAL_PR"), std::string::npos);
    EXPECT_LT(text.find("B.VAL_PR"), text.find("B.NEW_PR"));
}

// The exchange window: F the from-date, T = F + days + extra days.
TEST_F(Texts, ExchangeWindowVariantsFollowTheYearTwoThousand) {
    // Left open inside the quoted date, like its counterpart in the code, because the cases
    // continue it with their own date.
    const std::string noLater = " AND NOT EXISTS (SELECT D.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA D WHERE A.BK_USER_SPEC_USR = "
                                "D.BK_USER_SPEC_USR AND A.BK_USER_SPEC_COR = D.BK_USER_SPEC_COR AND D.BK_END_DATE_SND > '";
    const std::string prDate = "SUBSTR(B.VAL_PR,4,6)";
    const std::string like = " SUBSTR(B.VAL_PR,4,1) IN ('7','8','9')";
    const std::string notLike = " SUBSTR(B.VAL_PR,4,1) NOT IN ('7','8','9')";
    // The receive part depends on the dates and the old-keys flag alone, so one function serves
    // all five cases. With old keys the from-date fl is not used.
    auto receive = [](bool old, const std::string& tl, const std::string& fl) {
        const std::string r = " (SELECT D.BK_USER_SPEC_USR FROM ZIBOL2.BK_DATA D WHERE A.BK_USER_SPEC_USR = "
                              "D.BK_USER_SPEC_USR AND A.BK_USER_SPEC_COR = D.BK_USER_SPEC_COR AND D.BK_END_DATE_RCV > '" +
                              tl + "' AND D.BK_STATUS_RCV BETWEEN 0 AND 3 )";
        return old ? " NOT EXISTS" + r
                   : " (NOT EXISTS" + r + " AND A.BK_END_DATE_RCV >= '" + fl + "' AND A.BK_STATUS_RCV BETWEEN 0 AND 3)";
    };
    const std::string tail = ") AND (B.F_EXCLUSION_VAL <> '" + kOne + "') ";
    // days and extra add up to the length of the window: "30" and 30 lead from 2 January to 2
    // March 2024, "20" and 0 from 20 December 1999 to 9 January 2000, and "x9" and 10 count as 10.
    // The fields tl and fl are the end and start as they appear in the receive part.
    struct Case {
        const char* name;
        time_t from;
        const char* days;
        int32_t extra;
        bool old;
        std::string send;
        const char* tl;
        const char* fl;
    } cases[] = {
        {"old keys, T after 2000", localDay(2024, 1, 2), "30", 30, true,
         " ((" + like + " OR '240302' >= " + prDate + ")" + noLater +
             "2024-03-02' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ))",
         "2024-03-02", "2024-01-02"},
        {"old keys, T before 2000", localDay(1999, 6, 1), "10", 0, true,
         " (((" + like + ") AND '990611' >= " + prDate + ")" + noLater +
             "1999-06-11' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ))",
         "1999-06-11", "1999-06-01"},
        {"T and F after 2000", localDay(2024, 1, 2), "", 5, false,
         " ((( '240107' >=  " + prDate + ")" + noLater +
             "2024-01-07' AND D.BK_STATUS_SND BETWEEN 0 AND 3 )) AND(" + notLike +
             " AND '240102' <=  " + prDate + " OR( A.BK_END_DATE_SND >= '2024-01-02' AND "
             "A.BK_STATUS_SND BETWEEN 0 AND 3)))",
         "2024-01-07", "2024-01-02"},
        {"T after, F before 2000", localDay(1999, 12, 20), "20", 0, false,
         " (((" + like + ") OR '000109' >=  " + prDate + ")" + noLater +
             "2000-01-09' AND D.BK_STATUS_SND BETWEEN 0 AND 3 ) AND (((" + notLike + ") OR '991220' <=  " + prDate + ") OR(A.BK_END_DATE_SND >= '1999-12-20' AND A.BK_STATUS_SND BETWEEN 0 AND 3)))",
         "2000-01-09", "1999-12-20"},
        {"T and F before 2000", localDay(1999, 6, 1), "x9", 10, false,
         " ((((" + like + ") AND '990611' >=  " + prDate + ")" + noLater +
             "1999-06-11' AND D.BK_STATUS_SND BETWEEN 0 AND 3 )) AND('990601' <=  " + prDate +
             " AND (A.BK_END_DATE_SND >= '1999-06-01' AND A.BK_STATUS_SND BETWEEN 0 AND 3)))",
         "1999-06-11", "1999-06-01"},
    };
    for (const Case& k : cases) {
        CIncludeDialog2App a = app("", k.extra);
        a.fromDate = k.from;
        a.dayCountText = k.days;
        a.oldKeys = k.old;
        a.exchangeOn = true;
        // Neither send nor receive ticked counts as both.
        EXPECT_EQ(a.BuildExchangeSql(), " AND (" + k.send + " OR" + receive(k.old, k.tl, k.fl) + tail) << k.name;
        EXPECT_TRUE(a.joinNeeded);
        // Send alone: the receive part and its OR must be gone.
        a.send = true;
        EXPECT_EQ(a.BuildExchangeSql(), " AND (" + k.send + tail) << k.name;
        a.send = false;
        a.receive = true;
        EXPECT_EQ(a.BuildExchangeSql(), " AND (" + receive(k.old, k.tl, k.fl) + tail) << k.name;
        a.receive = false;
        // A result of 0 from rfind at position 0 means that the text begins with the join head. No
        // condition is chosen here, so the window alone has caused the join.
        EXPECT_EQ(a.BuildIncludeStmt().rfind(kJoinHead, 0), 0u) << k.name;
    }
}

// Thirty days back from 10 January 2000 is 11 December 1999, so the end lies before 2000 and the
// start after it, the one combination that has no send part.
TEST_F(Texts, NegativeWindowAcrossTwoThousandGivesAValidTextWithoutSendPart) {
    CIncludeDialog2App a = app("", -30);
    a.fromDate = localDay(2000, 1, 10);
    a.exchangeOn = true;
    const std::string text = a.BuildExchangeSql();
    EXPECT_EQ(text.find("BK_END_DATE_SND"), std::string::npos);
    // The receive part follows the bracket directly, without a leading OR.
    EXPECT_EQ(text.rfind(" AND ( (NOT EXISTS", 0), 0u) << text;
    a.send = true;
    // With send alone nothing is left for the window; the predicate 1 = 0 selects no row and keeps
    // the brackets filled.
    EXPECT_EQ(a.BuildExchangeSql(), " AND ( 1 = 0) AND (B.F_EXCLUSION_VAL <> '" + kOne + "') ");
}

// Checks the file itself for mode, group line and order of keys, and then reads it back through a
// second object.
TEST_F(Texts, ConfirmedProfileHoldsTheFortyTwoValuesInOrderWithModeSixHundred) {
    CIncludeDialog2App a = app();
    a.approved = true;
    a.userId[4] = "U5";
    // Stored as plain text, whatever it says; reading the profile leniently is tested further
    // below.
    a.statement = "DELETE FROM ZIBOL2.QRXXAUTK";
    a.fromDateText = "02.01.2024";
    ASSERT_TRUE(a.SaveProfile());
    const std::string path = home + "/.config/zibol/jux/ZIBOLBkeSlct/bkeslct.ini";
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    // The mask removes the file type bits that st_mode carries as well.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> keys;
    std::getline(in, line);
    EXPECT_EQ(line, "[Values]");
    while (std::getline(in, line)) keys.push_back(line.substr(0, line.find('=')));
    // The order in which SaveProfile adds its values. A new key must be entered here at the same
    // place.
    const std::vector<std::string> order = {
        "APPR_PREAG", "CB_EXCHANGE", "CB_PREAG", "OLD_KEYS", "RECEIVE", "SEND", "UN_APPR_PREAG", "USER_MASK",
        "COR_DEST", "COR_KMA", "OWN_DEST", "OWN_KMA", "SELECT_STMT", "B_AND_1", "B_AND_2", "B_COND_1", "B_COND_2",
        "B_COND_3", "ST_DAY", "FR_DAYS", "AND_1", "AND_2", "AND_3", "AND_4", "COND_1", "COND_2", "COND_3", "COND_4",
        "COND_5", "USER_1", "USER_2", "USER_3", "USER_4", "USER_5", "UNI_DIR", "BI_DIR", "AUTO", "MANUAL",
        "OWN_BANK", "COR_BANK", "VIA_BKE", "VIA_PAPER"};
    EXPECT_EQ(keys, order);
    CIncludeDialog2App b = app();
    b.LoadProfile();
    EXPECT_TRUE(b.approved);
    EXPECT_EQ(b.userId[4], "U5");
    // Midnight from the stored text, not the 01:00 that app sets, so the date really came from the
    // file.
    EXPECT_EQ(b.fromDate, localDay(2024, 1, 2));
}

// A zero byte in a value, raw or written \x00, would end the statement inside
// its literal: the value is refused with a line that names it.
TEST_F(Texts, AProfileValueWithAZeroByteIsRefusedWithALineNamingIt) {
    const std::string dir = home + "/.config/zibol/jux/ZIBOLBkeSlct";
    (void)std::system(("mkdir -p '" + dir + "'").c_str());
    // COR_DEST holds the escape as four typed characters, OWN_DEST a real zero byte. The length 4
    // is needed there, because a string made from the literal alone would end after XY.
    std::ofstream(dir + "/bkeslct.ini", std::ios::binary)
        << "[Values]\nCOR_DEST=AB\\x00CD\nOWN_DEST=" << std::string("XY\0Z", 4) << "\nCOR_KMA=K%\n";
    // Capturing starts before the object is made, so that messages from the first read onward are
    // included.
    testing::internal::CaptureStderr();
    CIncludeDialog2App a = app();
    a.LoadProfile();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the value of COR_DEST in " + dir + "/bkeslct.ini holds a zero byte"), std::string::npos) << err;
    EXPECT_NE(err.find("the value of OWN_DEST in "), std::string::npos) << err;
    EXPECT_EQ(a.corDestMask, "");
    EXPECT_EQ(a.ownDestMask, "");
    // A refused value does not stop the reading: the entry after it is still taken.
    EXPECT_EQ(a.corKmaMask, "K%");
    const std::string statement = a.BuildIncludeStmt();
    EXPECT_EQ(statement.find('\0'), std::string::npos);
    EXPECT_NE(statement.find("( B.KMA_COR LIKE 'K%' )"), std::string::npos) << statement;
    // An empty mask adds no condition, so the refused value leaves no trace in the statement.
    EXPECT_EQ(statement.find("B.BK_USER_SPEC_COR LIKE"), std::string::npos) << statement;
}

TEST_F(Texts, ProfileValuesAreReadLeniently) {
    const std::string dir = home + "/.config/zibol/jux/ZIBOLBkeSlct";
    (void)std::system(("mkdir -p '" + dir + "'").c_str());
    // Puts a foreign group with SEND=1 in front of the values. The stream is a temporary and is
    // closed at the end of the statement, so the file is complete before it is read.
    auto write = [&](const std::string& body) {
        std::ofstream(dir + "/bkeslct.ini") << "[Other]\nSEND=1\n[Values]\n" << body;
    };
    // Any non-zero flag is set; missing values are 0 or empty; a stored
    // statement is never what comes back.
    write("CB_PREAG=7\nAPPR_PREAG=-1\nSELECT_STMT=DELETE FROM ZIBOL2.QRXXAUTK\nB_COND_1=Exclusions\nB_AND_1=order\n"
          "B_COND_2=Pending Delete\n");
    unsigned char flag = 0;
    // Goes through the exported function, which has to read the profile by itself and build the
    // statement anew.
    char* text = GetIncludeStmt("", nullptr, &flag, 0);
    std::string s(text);
    FreeIncludeStmt(text);
    EXPECT_EQ(s.find("DELETE FROM"), std::string::npos);
    // Two stored names have become conditions 8 and 19, and the join word "order", which is
    // neither of the two known words, comes out as "or".
    EXPECT_NE(s.find(" AND ( (B.F_EXCLUSION_VAL = '" + kOne + "')  or  (B.F_DELETE = 'D')  ) "), std::string::npos) << s;
    // Shows that 7 and -1 both count as set. The key for the unapproved block is missing, so the
    // next check expects no NEW_PR.
    EXPECT_NE(s.find(" AND ( SUBSTR(B.VAL_PR,1,1) >'"), std::string::npos);
    EXPECT_EQ(s.find("SUBSTR(B.NEW_PR"), std::string::npos);
    // A from-date that is no calendar date, an empty one and a day count of
    // letters start the window now, without days.
    for (const char* day : {"31.02.20x4", "", "31.02.2024"}) {
        write(std::string("CB_EXCHANGE=1\nSEND=1\nFR_DAYS=abc\nST_DAY=") + day + "\n");
        CIncludeDialog2App a = app();
        a.RebuildStmt();
        // Each of them must fall back to the fixed current time.
        EXPECT_EQ(a.fromDate, a.now) << day;
        // The day count "abc" adds 0 days, so the window ends on the day it starts.
        EXPECT_NE(a.statement.find("D.BK_END_DATE_SND > '2024-01-02'"), std::string::npos) << day;
    }
}

}  // namespace
