// The bind of a package: bind files that are statement lists and those that
// are not, the options recorded with the package, a rebind, the message file.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "rdx/bind.h"
#include "rdx_fixture.h"
#include "testsupport/running.h"

namespace {

using zibol::test::slurp;

class RdxBind : public RdxTest {
protected:
    // Writes the text below the test instance's root and returns the full path. Binary mode keeps
    // each byte as given, so that line breaks and zero bytes reach the bind unchanged.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = inst.root() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(RdxBind, AStatementListBindsWithItsOptionsAndARebindReplacesThem) {
    // The list holds what could upset the splitting: a comment first, a keyword in small letters,
    // a semicolon inside quotes, a blank before a semicolon and a quoted table name. Three
    // statements must be counted, so 'a;b' does not end one.
    const std::string path = file("qrxcjsql.bnd",
                                  "-- the program groups\n"
                                  "DECLARE C1 CURSOR FOR SELECT ID, NAME FROM QRXPRGGP ORDER BY ID;\n"
                                  "select TITLE from QRXPRG where NAME = 'a;b' ;\n"
                                  "UPDATE \"T\" SET V = ? WHERE K = ?;\n");
    RdxBindText text{};
    // The length counts the blank at the end, and the package must give the text back with it.
    text.length = 9;
    std::memcpy(text.data, "BLOCKING ", 9);
    RdxBindOptions options{3, 3, {{RDX_BIND_TEXT, reinterpret_cast<intptr_t>(&text)}, {RDX_BIND_FORMAT, 51},
                                  {RDX_BIND_ISOLATION, RDX_ISO_CURSOR_STABILITY}}};
    sqlca ca;
    const std::string messages = inst.root() + "/bind.msg";
    ASSERT_EQ(rdxBind(path.c_str(), messages.c_str(), &options, &ca), 0) << ca.sqlerrmc;
    EXPECT_EQ(ca.sqlcode, 0);
    rdx::Package p;
    // The package takes its name from the file name, without the extension and in capitals.
    ASSERT_EQ(rdx::queryPackage("QRXCJSQL", &p), 0);
    EXPECT_EQ(p.statements, 3);
    EXPECT_EQ(p.format, 51);
    EXPECT_EQ(p.isolation, 1);
    EXPECT_TRUE(p.hasText);
    EXPECT_EQ(p.text, "BLOCKING ");
    EXPECT_EQ(p.bindFile, path);
    EXPECT_EQ(slurp(messages), "Package QRXCJSQL bound from " + path + ": 3 statements.\n");

    // There is room for three options but only two are in use; the isolation is left out to show
    // that a rebind does not keep the old one.
    RdxBindOptions two{3, 2, {{RDX_BIND_TEXT, reinterpret_cast<intptr_t>(&text)}, {RDX_BIND_FORMAT, 51}}};
    ASSERT_EQ(rdxBind(path.c_str(), nullptr, &two, &ca), 0);
    ASSERT_EQ(rdx::queryPackage("QRXCJSQL", &p), 0);
    EXPECT_EQ(p.isolation, -1) << "the rebind's options only";
    EXPECT_EQ(rdx::queryPackage("OTHER", &p), 100);
}

TEST_F(RdxBind, WhatIsNoStatementListOrNoOptionOfTheLayerIsRefused) {
    struct Case {
        const char* name;
        const char* text;
        int32_t code;
        const char* detail;
    };
    const Case cases[] = {
        {"empty.bnd", "", -104, "line 1: no statement"},
        {"comment.bnd", "-- nothing\n", -104, "line 2: no statement"},
        {"noend.bnd", "SELECT 1;\nSELECT 2\n", -104, "line 2: a statement without its ;"},
        {"quote.bnd", "SELECT 'a;\n", -104, "line 1: a quote without its end"},
        {"ddl.bnd", "SELECT 1;\n\nCREATE TABLE X (A INTEGER);\n", -104, "line 3: no statement begins with CREATE"},
        {"toolongname.bnd", "SELECT 1;", -104, "no package name in the file name"},
    };
    for (const Case& c : cases) {
        const std::string path = file(c.name, c.text);
        sqlca ca;
        const std::string messages = inst.root() + "/fail.msg";
        EXPECT_EQ(rdxBind(path.c_str(), messages.c_str(), nullptr, &ca), c.code) << c.name;
        EXPECT_EQ(ca.sqlcode, c.code);
        EXPECT_STREQ(ca.sqlstate, "42601") << c.name;
        EXPECT_STREQ(ca.sqlerrmc, c.detail) << c.name;
        // The message file must carry the same detail as the sqlca, behind the message number.
        const std::string said = slurp(messages);
        EXPECT_EQ(said.substr(0, 9), "RDX0104N ") << said;
        EXPECT_NE(said.find(c.detail), std::string::npos) << said;
    }
    sqlca ca;
    EXPECT_EQ(rdxBind((inst.root() + "/missing.bnd").c_str(), nullptr, nullptr, &ca), RDX_SQL_CANNOT_OPEN);
    EXPECT_EQ(rdxBind("", nullptr, nullptr, &ca), RDX_SQL_CANNOT_OPEN);
    EXPECT_EQ(rdxBind(inst.root().c_str(), nullptr, nullptr, &ca), RDX_SQL_CANNOT_OPEN) << "a folder";
    std::string zero = "SELECT 1;";
    zero += '\0';
    zero += ";";
    const std::string withZero = file("zero.bnd", "SELECT '" + zero);
    EXPECT_EQ(rdxBind(withZero.c_str(), nullptr, nullptr, &ca), -104);

    // The file itself is a valid list, so each refusal below comes from the options: an unknown
    // option number, an isolation value that is not taken, a text option without a text, and more
    // options in use than there is room for.
    const std::string good = file("good.bnd", "SELECT 1;");
    RdxBindOptions unknown{1, 1, {{7, 1}}};
    EXPECT_EQ(rdxBind(good.c_str(), nullptr, &unknown, &ca), RDX_SQL_ERROR);
    RdxBindOptions isolation{1, 1, {{RDX_BIND_ISOLATION, 3}}};
    EXPECT_EQ(rdxBind(good.c_str(), nullptr, &isolation, &ca), RDX_SQL_ERROR);
    RdxBindOptions noText{1, 1, {{RDX_BIND_TEXT, 0}}};
    EXPECT_EQ(rdxBind(good.c_str(), nullptr, &noText, &ca), RDX_SQL_ERROR);
    RdxBindOptions overused{2, 9, {}};
    EXPECT_EQ(rdxBind(good.c_str(), nullptr, &overused, &ca), RDX_SQL_ERROR);
    // The options are refused before a package is recorded, so none of the four attempts leaves
    // one behind.
    rdx::Package p;
    EXPECT_EQ(rdx::queryPackage("GOOD", &p), 100) << "nothing recorded";
}

}  // namespace
