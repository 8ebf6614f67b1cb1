// The REXX function package without a running instance: loading it, the
// constants, the return code texts, and incorrect calls, which the package
// refuses before any API call (the interpreter raises error 40 and no variable
// is set), whatever the arguments hold.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/instance.h"
#include "testsupport/rexx.h"

namespace {

using zibol::test::runRexx;

// Put in front of each test's procedure by run. RxFuncAdd makes only the loader known to the
// interpreter; calling the loader then makes the other functions available. Each say must directly
// follow its call, because the next call replaces the special variable RESULT.
const std::string kLoad =
    "call RxFuncAdd 'QRXLoadFuncs','REXXBNDG','QRXLoadFuncs'\n"
    "say 'add' result\n"
    "call QRXLoadFuncs\n"
    "say 'load' result length(result)\n";

class RexxPackage : public zibol::test::InstanceTest {
protected:
    // Runs the prologue and the body as one procedure and gives back what it printed. The checks
    // are EXPECT, not ASSERT, since ASSERT cannot be used in a function that returns a value; the
    // output is thus returned even after a failure and the caller's own checks still run on it.
    std::string run(const std::string& body) {
        zibol::test::RexxRun r = runRexx(inst.root(), "proc", kLoad + body);
        EXPECT_TRUE(r.ended) << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
    static bool has(const std::string& output, const std::string& line) { return zibol::test::saidLine(output, line); }
};

TEST_F(RexxPackage, LoadsDefinesTheConstantsAndGivesTheCodeTexts) {
    // QRXInit comes first because it sets the constants as REXX variables. A variable that was not
    // set would print as its own name in capitals, so a missing constant shows up in the output.
    const std::string out = run(
        "r = QRXInit()\n"
        "say 'init' r FLD_MSGNET GROUP_API CON_ID_FATAL QRXerrno FLD_TXHEAD GROUP_TELEX_VERIFY_TESTKEY INT_REQ\n"
        "say QRXGetErrorText(302)\n"
        "say QRXGetErrorText(999)\n"
        "say QRXGetErrorText(0)\n"
        "say QRXGetErrorText('x')\n"
        "say QRXGetErrorText(65535)\n"
        "call try 'init1', 'x = QRXInit(1)'\n"
        "call QRXUnloadFuncs\n"
        "say 'unload' length(result) RxFuncQuery('QRXInit') RxFuncQuery('QRXCheck') RxFuncQuery('QRXLoadFuncs')\n");
    EXPECT_TRUE(has(out, "add 0")) << out;
    // Two blanks, because REXX puts one on either side of the empty result.
    EXPECT_TRUE(has(out, "load  0")) << "no result, not the untouched result area\n" << out;
    // In the order of the say: return value 0, FLD_MSGNET 2, GROUP_API 406, CON_ID_FATAL F,
    // QRXerrno NO_ERROR, FLD_TXHEAD 8, GROUP_TELEX_VERIFY_TESTKEY 604, INT_REQ R.
    EXPECT_TRUE(has(out, "init 0 2 406 F NO_ERROR 8 604 R")) << out;
    EXPECT_TRUE(has(out, "No matching message could be found.")) << out;
    // The answers to 999, 0, 'x' and 65535 in turn. A text that begins with no number counts as 0,
    // so 'x' gives the success text.
    EXPECT_TRUE(has(out, "Unknown return value.\nFunction completed successfully.\nFunction completed successfully.\n"
                         "Unknown return value."))
        << out;
    EXPECT_TRUE(has(out, "init1 error 40")) << out;
    // RxFuncQuery answers 1 for a function that is not registered. The loader goes too, so using
    // the package again would need a new RxFuncAdd.
    EXPECT_TRUE(has(out, "unload 0 1 1 1")) << "the functions are deregistered\n" << out;
}

TEST_F(RexxPackage, IncorrectCallsRaiseError40AndSetNoVariable) {
    struct Case {
        const char* label;
        const char* statement;
    };
    // A statement must not contain a double quote, because the loop below wraps it in a pair of
    // them, and output variables should be V or W, the two checked at the end. The length and
    // handle cases sit one above the limit: 17 key characters, 11 handles, 28001 text characters.
    const Case cases[] = {
        {"count0", "call QRXAttach 'a', 'b'"},
        {"count1", "call QRXDetach 1"},
        {"count2", "call QRXQueryQueue 'API_IN', 'V', 1"},
        {"count3", "call QRXFirstEntry 'API_IN', 0, 'V'"},
        {"count4", "call QRXCreate 1, 2"},
        {"count5", "call QRXCheck"},
        {"count6", "call QRXGetErrorText"},
        {"count7", "call QRXKeyRead 'API_IN', 1, 'K', 0, 'V'"},
        {"count8", "call QRXWriteLog 'text', 'I'"},
        {"key17", "call QRXWhereIs 1, copies('K', 17), 'V'"},
        {"keyread17", "call QRXKeyRead 'API_IN', 1, copies('K', 17), 0, 'V', 'W'"},
        {"handles11", "call QRXWaitSemList 'V', 1000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0"},
        {"nofinal0", "call QRXWaitSemList 'V', 1000, 1, 2"},
        {"text28001", "call QRXPutMsgText copies('x', 28001)"},
        {"field8", "call QRXWriteField 8, 'abc'"},
        {"field11", "call QRXWriteField 11, 'abc'"},
        {"field12", "call QRXWriteField 12, 'abc'"},
        {"fieldneg", "call QRXWriteField -1, 'abc'"},
        {"zeroappl", "call QRXSetAppl 'AB'||'00'x||'C'"},
        {"zerouser", "call QRXAttach 'us'||'00'x, 'pw', 'API'"},
        {"zeropw", "call QRXAttach 'user', 'p'||'00'x||'w', 'API'"},
        {"zeroqueue", "call QRXAdd 'API'||'00'x||'IN'"},
        {"zerotext", "call QRXPutMsgText 'ab'||'00'x||'cd'"},
        {"zerokey", "call QRXWhereIs 1, 'K'||'00'x, 'V'"},
        {"zerofield", "call QRXWriteField 7, 'a'||'00'x"},
        {"zerolog", "call QRXWriteLog 'a'||'00'x, 'I', '.'"},
        {"novar", "call QRXQueryQueue 'API_IN', ''"},
        {"absentvar", "call QRXCreateSem , 'SEM'"},
    };
    // The marker is assigned after QRXInit, which itself sets QRXerrno and would overwrite it.
    std::string body = "call QRXInit\nQRXerrno = 'BEFORE'\n";
    for (const Case& c : cases) body += std::string("call try '") + c.label + "', \"" + c.statement + "\"\n";
    body += "say 'vars' symbol('V') symbol('W') QRXerrno\n";
    const std::string out = run(body);
    for (const Case& c : cases) EXPECT_TRUE(has(out, std::string(c.label) + " error 40")) << c.label << "\n" << out;
    // symbol() gives LIT for a variable that has no value and VAR for one that has. One refused
    // call that set V, W or QRXerrno would change this line.
    EXPECT_TRUE(has(out, "vars LIT LIT BEFORE")) << out;
}

// The counterpart of the test above: the same limits from the permitted side (16 key characters,
// 10 handles, 28000 text characters) get past the argument check and come back with an API return
// code.
TEST_F(RexxPackage, ValidCallsWithoutAnInstanceAnswerWithTheApiCode) {
    const std::string out = run(
        "call try 'attach', \"call QRXAttach 'user', 'pw', 'API'\"\n"
        "say 'errno' QRXerrno\n"
        "call try 'absent', \"call QRXAttach 'user', , 'API'\"\n"
        "call try 'put', \"call QRXPutMsgText copies('x', 28000)\"\n"
        "say 'errno' QRXerrno\n"
        "call try 'key16', \"call QRXWhereIs 1, copies('K', 16), 'V'\"\n"
        "say 'where' V\n"
        "call try 'handles10', \"call QRXWaitSemList 'I', 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0\"\n"
        "call try 'afterzero', \"call QRXWaitSemList 'I', 10, 1, 0, 5, 0\"\n"
        "call try 'read8', \"call QRXReadField 8, 'F'\"\n"
        "say 'read8' symbol('F')\n"
        "call try 'field', \"call QRXWriteField 7, copies('c', 5000)\"\n");
    EXPECT_TRUE(has(out, "attach valid 1")) << out;
    EXPECT_TRUE(has(out, "errno ERR_SYSTEM_NOT_UP")) << out;
    // An omitted password is a valid call and gets the same code as a given one, unlike an omitted
    // variable name, which raises error 40.
    EXPECT_TRUE(has(out, "absent valid 1")) << out;
    EXPECT_TRUE(has(out, "put valid 202")) << "no message created\n" << out;
    EXPECT_TRUE(has(out, "errno ERR_NO_MSG_CREATED")) << out;
    EXPECT_TRUE(has(out, "key16 valid 5")) << out;
    // The call failed with 5, yet V was set to 0: a valid call may set its output variable even
    // when the API reports an error.
    EXPECT_TRUE(has(out, "where 0")) << out;
    EXPECT_TRUE(has(out, "handles10 valid 255")) << "unknown handles\n" << out;
    // A zero handle before the end of the list does not make the call incorrect, as long as the
    // last argument is zero.
    EXPECT_TRUE(has(out, "afterzero valid 255")) << out;
    EXPECT_TRUE(has(out, "read8 valid 5")) << out;
    EXPECT_TRUE(has(out, "read8 LIT")) << out;
    EXPECT_TRUE(has(out, "field valid 5")) << out;
}

}  // namespace
