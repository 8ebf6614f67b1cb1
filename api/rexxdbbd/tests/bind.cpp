// QRXZRxRDXBind from a REXX procedure under regina: the options the bind
// receives from the isolation level, the variables after a bind and after a
// bind file that does not parse, and the calls it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "rdx/bind.h"
#include "rdx/instance.h"
#include "testsupport/instance.h"
#include "testsupport/rexx.h"

namespace {

// Runs one REXX script that makes every call in sequence, printing each answer on a line that
// starts with its own word, and then checks the captured output. The stored options are not
// visible from REXX, so the packages are read back from the database afterwards, under the bind
// file's name in upper case: cs.bnd becomes CS. The order of the calls matters, because some
// checks rely on what earlier calls left in the variables.
class RexxBind : public zibol::test::InstanceTest {
protected:
    void SetUp() override { ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0); }
    std::string bindFile(const std::string& name, const std::string& text) {
        const std::string path = inst.root() + "/" + name;
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before the script binds it.
        std::ofstream(path) << text;
        return path;
    }
    static bool has(const std::string& output, const std::string& line) { return zibol::test::saidLine(output, line); }
};

TEST_F(RexxBind, TheBindGetsItsOptionsAndTheVariablesTheOutcome) {
    const std::string good = "SELECT ID FROM QRXPRGGP;\n";
    const std::string cs = bindFile("cs.bnd", good), none = bindFile("none.bnd", good),
                      other = bindFile("other.bnd", good), rr = bindFile("rr.bnd", good),
                      refuse = bindFile("refuse.bnd", good),
                      bad = bindFile("bad.bnd", "SELECT 1;\nDROP TABLE QRXPRGGP;\n");
    const std::string messages = inst.root() + "/bind.msg";
    const std::string body =
        "call RxFuncAdd 'QRXZRxLoadFuncs', 'REXXDBBD', 'QRXZRXLOADFUNCS'\n"
        "say 'load' QRXZRxLoadFuncs()\n"
        "say 'again' QRXZRxLoadFuncs()\n"
        "say 'six' QRXZRxRDXBind('" + cs + "', 'm', 'o', 'CS', 'C', 'S') symbol('C') symbol('S')\n"
        "say 'cs' QRXZRxRDXBind('" + cs + "', '" + messages + "', 'BLOCKING ALL', 'CS', 'C', 'S', 'T')\n"
        "say 'vars' '[' || C || ']' '[' || S || ']' '[' || T || ']'\n"
        "say 'none' QRXZRxRDXBind('" + none + "', '', 'X', '', 'C', 'S', 'T')\n"
        "say 'other' QRXZRxRDXBind('" + other + "', '', 'X', 'ZZ', 'C', 'S', 'T')\n"
        "say 'rr' QRXZRxRDXBind('" + rr + "', '', '', 'RR', 'V.1', 'V.2', 'V.3') V.1\n"
        "say 'bad' QRXZRxRDXBind('" + bad + "', '', '', 'UR', 'C', 'S', 'T')\n"
        "say 'badvars' C S pos('0A'x, T) right(T, 14)\n"
        "say 'badtext' T\n"
        "say 'nofile' QRXZRxRDXBind('', '', '', 'UR', 'C', 'S', 'T')\n"
        "say 'novar' QRXZRxRDXBind('" + cs + "', '', '', 'UR', 'C', '', 'T')\n"
        "say 'refused' QRXZRxRDXBind('" + refuse + "', '', '', 'UR', 'C', 'A B', 'T') C\n";
    zibol::test::RexxRun r = zibol::test::runRexx(inst.root(), "bind", body);
    const std::string& out = r.output;
    ASSERT_TRUE(r.ended) << out;
    EXPECT_EQ(r.exitCode, 0) << out;
    EXPECT_TRUE(has(out, "load 0")) << out;
    EXPECT_TRUE(has(out, "again 0")) << "registered already counts as done\n" << out;
    // The six-argument call has to come before the first bind: the count is checked before any
    // variable is set, and symbol answers LIT only while C and S have no value.
    EXPECT_TRUE(has(out, "six 10004 LIT LIT")) << out;
    EXPECT_TRUE(has(out, "cs 0")) << out;
    // A successful bind leaves state and text empty, and the package hands back one blank for
    // each.
    EXPECT_TRUE(has(out, "vars [0] [ ] [ ]")) << out;
    EXPECT_TRUE(has(out, "none 0")) << out;
    EXPECT_TRUE(has(out, "other 0")) << out;
    EXPECT_TRUE(has(out, "rr 0 0")) << "compound variables are resolved\n" << out;
    EXPECT_TRUE(has(out, "bad -104")) << out;
    // pos gives 0 because no line feed is left, and the last 14 characters are exactly
    // SQLSTATE=42601.
    EXPECT_TRUE(has(out, "badvars -104 42601 0 SQLSTATE=42601")) << "the text without its line end\n" << out;
    EXPECT_NE(out.find("badtext RDX0104N  The statement text is not valid. (line 2: no statement begins with DROP)  "
                       "SQLSTATE=42601\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(has(out, "nofile 10008")) << out;
    EXPECT_TRUE(has(out, "novar 10008")) << out;
    // A B is no valid variable name, so 10007 replaces the bind's own 0. C still held -104 from
    // the bad bind, so the 0 printed for it was set by this call.
    EXPECT_TRUE(has(out, "refused 10007 0")) << "the other variables are still set\n" << out;

    rdx::Package p;
    ASSERT_EQ(rdx::queryPackage("CS", &p), 0);
    EXPECT_TRUE(p.hasText);
    EXPECT_EQ(p.text, "BLOCKING ALL");
    EXPECT_EQ(p.format, 51);
    // The novar call names the same file with UR, so this also shows that a refused call does not
    // bind over the package.
    EXPECT_EQ(p.isolation, RDX_ISO_CURSOR_STABILITY);
    ASSERT_EQ(rdx::queryPackage("NONE", &p), 0);
    EXPECT_EQ(p.text, "X");
    EXPECT_EQ(p.format, 51);
    EXPECT_EQ(p.isolation, -1) << "only the two fixed options";
    ASSERT_EQ(rdx::queryPackage("OTHER", &p), 0);
    EXPECT_EQ(p.isolation, RDX_ISO_REPEATABLE_READ);
    ASSERT_EQ(rdx::queryPackage("RR", &p), 0);
    // Empty option text is still passed, with length 0, whereas an empty isolation level adds no
    // option.
    EXPECT_TRUE(p.hasText);
    EXPECT_EQ(p.text, "");
    // 100 is SQL's not-found code: the failed bind left no package.
    EXPECT_EQ(rdx::queryPackage("BAD", &p), 100);
    std::ifstream in(messages);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Package CS bound from " + cs + ": 1 statements.");
}

}  // namespace
