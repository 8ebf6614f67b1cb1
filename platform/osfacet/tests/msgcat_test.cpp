// Catalogue lookups on catalogue files of the test's own: the prefix, inserts and
// the 16-bit number, the error texts of a missing catalogue or number, the
// 800-byte bound, the insert check, and where catalogues are looked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "osfacet/msgcat.h"
#include "testsupport/instance.h"

namespace {

// Each test writes its own catalogues below a fresh directory named by ZBLNLS. SetUp clears the
// locale variables, so lookups start in English even after a test that set LANG or LC_ALL.
class MsgCat : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        nls = inst.root() + "/nls";
        setenv("ZBLNLS", nls.c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        unsetenv("LANG");
    }
    void TearDown() override { unsetenv("ZBLNLS"); }
    // Writes <nls>/<lang>/<name>.cat with the given lines.
    void writeCatalogue(const std::string& name, const std::vector<std::string>& lines,
                        const std::string& lang = "en") {
        // The results are ignored because a second catalogue in the same test finds the
        // directories already there. The parent has to come first, as mkdir creates one level.
        mkdir(nls.c_str(), 0755);
        mkdir((nls + "/" + lang).c_str(), 0755);
        std::ofstream out(nls + "/" + lang + "/" + name + ".cat");
        for (const auto& l : lines) out << l << "\n";
    }
    std::string nls;
    char target[QRX_MSG_BUFFER_SIZE] = {};
};

TEST_F(MsgCat, InsertsAreFilledAfterThePrefix) {
    // A catalogue line is number, tab, insert classes, tab, text. The first ten characters of the
    // text (here the x's) are a prefix that lookups drop.
    writeCatalogue("queues", {"1234\ts,d\txxxxxxxxxxQueue %s has %d messages"});
    EXPECT_EQ(QRXGetMessage("queues.dll", target, 1234, "IN", 5), 23);
    EXPECT_STREQ(target, "Queue IN has 5 messages");
    // QRXGetMessage2 takes no inserts and returns the text with its conversions unfilled: 24
    // characters against the 23 of the filled one.
    EXPECT_EQ(QRXGetMessage2("queues.dll", target, 1234), 24);
    EXPECT_STREQ(target, "Queue %s has %d messages");
}

TEST_F(MsgCat, NumberIsTakenAsSixteenBits) {
    // 99999 - 65536 = 34463, so a lookup of 99999 must find this entry.
    writeCatalogue("wide", {"34463\t-\t0123456789QRX4463I: the low 16 bits"});
    EXPECT_GT(QRXGetMessage2("wide", target, 99999), 0);
    EXPECT_STREQ(target, "QRX4463I: the low 16 bits");
}

// The return value tells the failures apart: -3 for a catalogue that did not load, -1 for a number
// it lacks. Either way the target receives a full error text, and QRXCatgets, which returns the
// target itself, writes the same one.
TEST_F(MsgCat, MissingCatalogueGivesMinusThreeAndTheNextLoadableOneLoads) {
    EXPECT_EQ(QRXGetMessage("nosuchcat.dll", target, 17, "x"), -3);
    EXPECT_STREQ(target, "ERROR: Message catalog nosuchcat.dll not loaded (tried to get msg 17). GLE=2");
    char other[QRX_MSG_BUFFER_SIZE];
    EXPECT_EQ(QRXCatgets("nosuchcat.dll", 17, other), other);
    EXPECT_STREQ(other, target);

    writeCatalogue("present", {"17\t-\t----------QRX0017I: here"});
    EXPECT_EQ(QRXGetMessage("present", target, 17), 14);
    EXPECT_STREQ(target, "QRX0017I: here");
}

// ZBLNLS must be unset here, since QRX_PATH comes into play without it. The text then gains a tail
// after "GLE=2" that tells an unset QRX_PATH from one naming a directory that does not exist.
TEST_F(MsgCat, MissingInstallationSettingIsNamedInTheOneLine) {
    unsetenv("ZBLNLS");
    const std::string missing = inst.root() + "/notaninstall";
    const struct {
        const char* qrxPath;  // nullptr: unset
        std::string tail;
    } cases[] = {
        {nullptr, ". QRX_PATH is not set: it must name the installation directory (the one that holds bin and nls)."},
        {missing.c_str(), ". QRX_PATH (" + missing + ") is not the installation directory: it must name the one "
                          "that holds bin and nls."},
    };
    const char* old = getenv("QRX_PATH");
    // Copied before the loop, because setenv and unsetenv may invalidate the pointer that getenv
    // returned.
    std::string saved = old ? old : "";
    for (const auto& c : cases) {
        if (c.qrxPath) setenv("QRX_PATH", c.qrxPath, 1);
        else unsetenv("QRX_PATH");
        EXPECT_EQ(QRXGetMessage2("msgcatmain.dll", target, 2159), -3);
        EXPECT_EQ(std::string(target), "ERROR: Message catalog msgcatmain.dll not loaded (tried to get msg 2159). GLE=2" + c.tail);
    }
    if (old) setenv("QRX_PATH", saved.c_str(), 1);
}

// A failed load must not be remembered: the same name is asked for before and after its file is
// written.
TEST_F(MsgCat, CatalogueThatAppearsLaterIsFound) {
    EXPECT_EQ(QRXGetMessage2("later", target, 1), -3);
    writeCatalogue("later", {"1\t-\t----------QRX0001I: now"});
    EXPECT_EQ(QRXGetMessage2("later", target, 1), 13);
}

TEST_F(MsgCat, MissingNumberGivesMinusOneAndTheQrx0000Text) {
    writeCatalogue("few", {"1\t-\t----------QRX0001I: one"});
    EXPECT_EQ(QRXGetMessage("few", target, 2, "x"), -1);
    EXPECT_STREQ(target, "QRX0000E: Error/Info/Warning message 2 not found in catalog few! GLE=2");
    char other[QRX_MSG_BUFFER_SIZE];
    EXPECT_EQ(QRXCatgets("few", 2, other), other);
    EXPECT_STREQ(other, target);
}

// Zero is a valid length here, not a failure. Message 1 is exactly the ten prefix characters and
// message 2 is shorter than the prefix; both must give an empty text.
TEST_F(MsgCat, TextOfOnlyThePrefixIsEmpty) {
    writeCatalogue("short", {"1\t-\t0123456789", "2\t-\tabc"});
    // Old content makes sure that the empty text was really written.
    strcpy(target, "old");
    EXPECT_EQ(QRXGetMessage("short", target, 1), 0);
    EXPECT_STREQ(target, "");
    EXPECT_EQ(QRXGetMessage2("short", target, 2), 0);
    EXPECT_STREQ(target, "");
}

TEST_F(MsgCat, EscapesAndCommentsOfTheFile) {
    writeCatalogue("esc", {"# a comment", "", "5\t-\t----------QRX0005I: a\\tb\\nc\\\\d 100%%"});
    EXPECT_EQ(QRXGetMessage("esc", target, 5), 22);
    EXPECT_STREQ(target, "QRX0005I: a\tb\nc\\d 100%");
}

// Inserts from outside (names, paths, SQL texts) must never run past the
// 800-byte target.
TEST_F(MsgCat, FormattedTextIsCutToTheTarget) {
    // The 5000-character insert would overrun the target many times over. The result is the length
    // stored, 799, and not the full length that snprintf would report; byte 799 holds the
    // terminator.
    writeCatalogue("long", {"9\ts\t----------QRX0009E: The file %s cannot be opened."});
    std::string huge(5000, 'p');
    char guarded[QRX_MSG_BUFFER_SIZE + 64];
    // The 64 bytes behind the target are filled with a marker, so that a write past its end shows.
    memset(guarded, '#', sizeof guarded);
    int n = QRXGetMessage("long", guarded, 9, huge.c_str());
    EXPECT_EQ(n, QRX_MSG_BUFFER_SIZE - 1);
    EXPECT_EQ(strlen(guarded), static_cast<size_t>(QRX_MSG_BUFFER_SIZE - 1));
    for (size_t i = QRX_MSG_BUFFER_SIZE; i < sizeof guarded; ++i) ASSERT_EQ(guarded[i], '#') << i;
}

TEST_F(MsgCat, TextsAreReadUpTo798Characters) {
    // The text is 910 characters with its prefix. Reading stops at 798, and dropping the ten
    // prefix characters leaves 788.
    writeCatalogue("cut", {"3\t-\t----------" + std::string(900, 'z')});
    EXPECT_EQ(QRXGetMessage2("cut", target, 3), 788);
}

// A text whose conversions are not what its callers pass is refused: a lookup
// never reads an argument that was not passed, nor writes through %n.
TEST_F(MsgCat, TextsWhoseInsertsDifferFromTheDeclaredOnesAreRefused) {
    // Each row is the declared insert classes, the text and whether it is accepted. A class fixes
    // the size of the argument, not its sign or notation: d takes %x and %hhd, ld takes %lu and
    // %zu. Order and number count too, except that a text may use fewer inserts than declared.
    const struct { const char* inserts; const char* text; bool accepted; } cases[] = {
        {"s,d", "%s has %d", true},
        {"s,d", "%s only", true},          // fewer inserts than passed is safe
        {"d", "%x %%", true},
        {"ld", "%lu", true},
        {"s,d", "%d has %s", false},       // types swapped
        {"s", "%s and %s", false},         // more than passed
        {"-", "%s", false},
        {"d", "%n", false},
        {"d", "%*d", false},
        {"d", "%1$d", false},
        {"d", "%ld", false},
        {"s", "%ls", false},
        {"q", "%d", false},                // unknown class
        {"d", "trailing %", false},
        // Length modifiers: only those glibc reads as one length.
        {"d,ld,lld,ld", "%hhd %lx %llu %zu", true},
        {"f,f", "%f %lf", true},
        {"ld,s", "%hld then %s", false},
        {"d,s", "%lhd then %s", false},
        {"ld,s", "%ttd then %s", false},
        {"f,s", "%llf then %s", false},
        {"d", "%hc", false},
    };
    std::vector<std::string> lines;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        lines.push_back(std::to_string(100 + i) + "\t" + cases[i].inserts + "\t----------" + cases[i].text);
    writeCatalogue("checked", lines);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // The lookup passes no inserts, so the refusal comes from comparing text and declaration,
        // not from formatting. A refused message counts as missing, hence -1.
        int rc = QRXGetMessage2("checked", target, static_cast<int>(100 + i));
        EXPECT_EQ(rc > 0, cases[i].accepted) << cases[i].inserts << " / " << cases[i].text << " -> " << target;
        if (!cases[i].accepted) {
            EXPECT_EQ(rc, -1);
        }
    }
    std::vector<std::string> problems;
    ASSERT_TRUE(QRXMsgCatCheckFile((nls + "/en/checked.cat").c_str(), problems));
    // Rows 4 to 13 and 16 to 20 are refused, 10 + 5 = 15, and are reported in file order. Index 10
    // is therefore row 16, message 116. A new row in the table shifts these numbers.
    ASSERT_EQ(problems.size(), 15u);
    EXPECT_EQ(problems[0].rfind("line ", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("message 104"), std::string::npos) << problems[0];
    EXPECT_NE(problems[10].find("message 116: the length modifier \"hl\" is not allowed"), std::string::npos)
        << problems[10];
}

TEST_F(MsgCat, MalformedLinesAreRefusedAndTheRestIsKept) {
    // Four of the five lines are refused: no tabs, a number above 65535, a number that is not
    // numeric, and a second 8. A number in the file is not cut to 16 bits as a looked-up one is,
    // and the first of two equal numbers stays.
    writeCatalogue("mixed", {"no tabs here", "70000\t-\t----------big", "x1\t-\t----------bad", "8\t-\t----------QRX0008I: ok",
                             "8\t-\t----------QRX0008I: twice"});
    EXPECT_EQ(QRXGetMessage2("mixed", target, 8), 12);
    EXPECT_STREQ(target, "QRX0008I: ok");
    std::vector<std::string> problems;
    ASSERT_TRUE(QRXMsgCatCheckFile((nls + "/en/mixed.cat").c_str(), problems));
    EXPECT_EQ(problems.size(), 4u);
}

TEST_F(MsgCat, LanguageComesFromTheLocaleWithEnglishAsFallback) {
    writeCatalogue("lang", {"1\t-\t----------QRX0001I: english"});
    writeCatalogue("lang", {"1\t-\t----------QRX0001I: deutsch"}, "de");
    writeCatalogue("only", {"1\t-\t----------QRX0001I: english only"});
    // The language directory is the "de" of de_DE.UTF-8. The catalogue "only" has no German file,
    // so its English one is used.
    setenv("LANG", "de_DE.UTF-8", 1);
    QRXGetMessage2("lang", target, 1);
    EXPECT_STREQ(target, "QRX0001I: deutsch");
    QRXGetMessage2("only", target, 1);
    EXPECT_STREQ(target, "QRX0001I: english only");
    // LC_ALL takes precedence over LANG, and the C locale means English. The German "lang" was
    // read just before, so a loaded catalogue must not outlive a change of language.
    setenv("LC_ALL", "C.UTF-8", 1);
    QRXGetMessage2("lang", target, 1);
    EXPECT_STREQ(target, "QRX0001I: english");
}

// A name with a directory part or a leading dot fails like an absent catalogue, with -3, even
// where it points to an existing file.
TEST_F(MsgCat, NamesArePlainFileNamesOfTheNlsDirectory) {
    writeCatalogue("inside", {"1\t-\t----------QRX0001I: inside"});
    std::string outside = inst.root() + "/outside.cat";
    std::ofstream(outside) << "1\t-\t----------QRX0001I: planted\n";
    for (const std::string& name : {outside, std::string("../outside"), std::string("en/inside"), std::string(".hidden")})
        EXPECT_EQ(QRXGetMessage2(name.c_str(), target, 1), -3) << name;
    unsetenv("ZBLNLS");
    // This leads to the same nls directory as before, now reached through the installation path.
    // With both variables unset there is nowhere left to look.
    setenv("QRX_PATH", inst.root().c_str(), 1);
    EXPECT_EQ(QRXGetMessage2("inside", target, 1), 16) << "$QRX_PATH/nls without ZBLNLS";
    unsetenv("QRX_PATH");
    EXPECT_EQ(QRXGetMessage2("elsewhere", target, 1), -3);
}

// Both catalogues use number 1, so a text kept from the previous catalogue would show at once.
// Repeated rounds also cover going back to one loaded earlier.
TEST_F(MsgCat, SwitchingCataloguesGivesEachOnesOwnTexts) {
    writeCatalogue("one", {"1\t-\t----------QRX0001I: from one"});
    writeCatalogue("two", {"1\t-\t----------QRX0001I: from two"});
    for (int i = 0; i < 3; ++i) {
        QRXGetMessage2("one", target, 1);
        EXPECT_STREQ(target, "QRX0001I: from one");
        QRXGetMessage2("two", target, 1);
        EXPECT_STREQ(target, "QRX0001I: from two");
    }
}

TEST_F(MsgCat, ConcurrentLookupsInTwoCataloguesStayWhole) {
    writeCatalogue("ta", {"1\td\t----------QRX0001I: a=%d"});
    writeCatalogue("tb", {"1\ts\t----------QRX0001I: b=%s"});
    // Each thread has its own buffer and its own flag, read after the join, so the lookup code is
    // all they share. The inserts differ in type, an int against a string, so a text taken from
    // the other catalogue could not pass the comparison.
    auto worker = [](const char* cat, bool number, bool* ok) {
        char buf[QRX_MSG_BUFFER_SIZE];
        for (int i = 0; i < 300; ++i) {
            int n = number ? QRXGetMessage(cat, buf, 1, 42) : QRXGetMessage(cat, buf, 1, "x");
            if (n <= 0 || strcmp(buf, number ? "QRX0001I: a=42" : "QRX0001I: b=x") != 0) *ok = false;
        }
    };
    bool okA = true, okB = true;
    std::thread a(worker, "ta", true, &okA), b(worker, "tb", false, &okB);
    a.join();
    b.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

// The handle is an allocated copy of the name, so the caller's string need not outlive it. Closing
// takes the handle's address in order to set it to null. A null name is refused with 12.
TEST(MsgCatHandle, OpenCopiesTheNameAndCloseFreesIt) {
    char* handle = nullptr;
    const char name[] = "msgcatmain.dll";
    ASSERT_EQ(QRXOpenMessageCat(name, &handle), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, name);
    EXPECT_STREQ(handle, name);
    EXPECT_EQ(QRXCloseMessageCat(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(QRXOpenMessageCat(nullptr, &handle), 12);
}

}  // namespace
