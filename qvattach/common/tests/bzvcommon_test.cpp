// The attachment's option parser and printers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bzvcommon/bzvcommon.h"

namespace {

struct Parsed {
    int rc;
    int action = 0, flag = 0;
    std::string name, value, plain;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tool");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p{};
    BzvOption table[] = {
        {"a", true, false, &p.name, 1, &p.action, ""},  {"b", true, false, &p.name, 2, &p.action, ""},
        {"v", true, false, &p.value, 0, nullptr, ""},   {"f", false, false, &p.flag, 0, nullptr, ""},
        {"", false, false, &p.plain, 0, nullptr, ""},   {nullptr, false, false, nullptr, 0, nullptr, ""},
    };
    p.rc = BzvParseOptions(static_cast<int>(args.size()), argv.data(), 1, table);
    return p;
}

TEST(BzvParseOptions, GroupsValuesFlagsAndPlainArguments) {
    Parsed p = parse({"-A", "x", "-v", "-f", "-F", "word"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.action, 1);
    EXPECT_EQ(p.name, "x");
    EXPECT_EQ(p.value, "-f");  // a value is the next argument, whatever it looks like
    EXPECT_EQ(p.flag, 1);
    EXPECT_EQ(p.plain, "word");
    struct Case {
        std::vector<std::string> args;
        int rc;
    };
    const Case cases[] = {
        {{"-a", "x", "-b", "y"}, 3},  // one of a group
        {{"-a", "x", "-a", "y"}, 3},  // each once
        {{"-v"}, 2},                  // the value is missing: the argument count
        {{"-"}, 1},
        {{"-z"}, 1},
        {{"one", "two"}, 2},  // one plain argument
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.args).rc, c.rc) << c.args[0];
}

TEST(BzvPrint, StringTableAndMissingTexts) {
    static const BzvString table[] = {{5, "five %s"}, {0, nullptr}};
    testing::internal::CaptureStdout();
    BzvPrintResString(5);
    BzvUseStringTable(table);
    BzvPrintResString(5, "x");
    BzvPrintResString(6);
    BzvPrintResString(0, "a", "b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[error]   Handle to string resource cannot be opened.five x \n"
              "[error]   String with id 6 not found in string resource. \na\nb\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(BzvPrintMessage(0, BZV_ERROR | 2042, "u1"), BZV_ERROR | 2042);
    EXPECT_EQ(BzvPrintMessage(0, BZV_ERROR | 2999), BZV_ERROR | 2999);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "QRX2042E: The user account u1 does not exist.\n"
              "[error]   The message string 'BZV2999' cannot be found in the message dll attachmsgcat.\n");
}

}  // namespace
