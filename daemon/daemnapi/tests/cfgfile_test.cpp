// The instance configuration reader: the lexer's rules, the grammar's faults
// and their messages, and the records a valid file becomes.
#include "daemnapi/cfgfile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <pwd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "daemnapi/logfile.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the configuration files, and the daemon log as a file.
class CfgFileTest : public ::testing::Test {
protected:
    // Points the global hLogFile, which the reader logs to, at a file in a fresh folder, so that
    // each test sees its own messages only.
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
        char pattern[] = "/tmp/cfgfile_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        logPath_ = dir_ + "/daemon.log";
        hLogFile = fopen(logPath_.c_str(), "w");
        ASSERT_NE(hLogFile, nullptr);
    }
    // gtest calls this even after a failed SetUp, hence the test for an open log. The pointer is
    // set to null so that nothing writes to a closed file.
    void TearDown() override {
        if (hLogFile) fclose(hLogFile);
        hLogFile = nullptr;
        FreeCfgData(&config_);
        fs::remove_all(dir_);
    }

    // Binary mode keeps the bytes exactly as given, which matters for cases about line feeds and
    // the end of the file.
    std::string write(const std::string& text, const std::string& name = "test.cfg") {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        // The reader refuses files that group or others can write, so the mode is set explicitly
        // instead of relying on the umask.
        chmod(path.c_str(), 0644);
        return path;
    }

    int read(const std::string& text) { return readFile(write(text)); }
    // Frees what an earlier read left, so one test can read several files in a row with the same
    // record.
    int readFile(const std::string& path) {
        FreeCfgData(&config_);
        return ReadCfgFile(path.c_str(), &config_);
    }

    std::string log() {
        // The log is written through a buffered stream but read through another one; without the
        // flush the latest messages could be missing.
        fflush(hLogFile);
        std::ifstream in(logPath_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The catalogue message ids of the log, in order ("2041", ...).
    std::vector<std::string> messages() {
        std::vector<std::string> ids;
        std::string text = log();
        // Matches "QRX", four digits, a severity letter and a colon; the group keeps the digits
        // only, so "QRX2041E:" gives "2041".
        std::regex id("QRX(\\d{4})[EWI]:");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it)
            ids.push_back((*it)[1]);
        return ids;
    }

    std::string dir_, logPath_;
    // Starts out all zero, since FreeCfgData runs on it before the first read.
    QrxdInstanceConfig config_{};
};

// Returns the first hit from the head of the list, or null. Where an alias occurs twice, that is
// the entry read later.
const QrxdAliasDef* findAlias(const QrxdInstanceConfig& c, const std::string& alias) {
    for (const QrxdAliasDef* a = c.pAliasList; a; a = a->pNext)
        if (alias == a->szAlias) return a;
    return nullptr;
}

int listLength(const QrxdProcessDef* d) {
    int n = 0;
    for (; d; d = d->pNext) ++n;
    return n;
}

// A PROCESS of the running start list with that NAME value as written.
std::string process(const std::string& nameValue) {
    // The caller supplies the quotes as part of the value, so a test can also pass an unquoted
    // name. The nine flags are a valid set for the start list.
    return "PROCESS( NAME[" + nameValue + "] PATH[\"p\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n";
}

struct FaultCase {
    const char* label;
    std::string body;                    // the whole file
    // 0 for a file that is accepted, 948 for one with a fault. The messages do not follow from it:
    // some accepted files log a warning, and some faults log nothing.
    int result;
    std::vector<std::string> messages;   // exactly these, in this order
};

// gtest finds this by argument type and prints the label instead of the raw bytes of the record.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class CfgFileFaults : public CfgFileTest, public ::testing::WithParamInterface<FaultCase> {};

// Compares the complete list of message ids, so an extra message fails a case just as a missing
// one does.
TEST_P(CfgFileFaults, ResultAndMessages) {
    const FaultCase& c = GetParam();
    EXPECT_EQ(read(c.body), c.result);
    EXPECT_EQ(messages(), c.messages) << log();
}

// Three start list processes a, b and c for the DEPENDENCY cases to refer to.
const std::string kDep2 = process("\"a\"") + process("\"b\"") + process("\"c\"");

// Many cases come in pairs around a limit, such as 12 and 13 characters for a name or 250 and 251
// for a dependency value. In IpcValueOver107 the value is "A," plus 106 characters, which makes
// 108. In TooFewValuesGoesOn the two short rows give 2039 each, and the third program exceeds
// DIMENSION[2], so it gets 2016 and is not looked up, although no process zz exists.
INSTANTIATE_TEST_SUITE_P(
    Grammar, CfgFileFaults,
    ::testing::Values(
        FaultCase{"Empty", "INSTANCE{}", 0, {}},
        FaultCase{"CommentAfterLastBraceWithoutLineFeed", "INSTANCE{\n}\n; the end", 0, {}},
        FaultCase{"KeywordsWithBlanksAndLowerCase", "in stance {\n gen eral ( zibol[\"Z\"] )\n}", 0, {}},
        FaultCase{"EmptyFile", "", 948, {"2020"}},
        FaultCase{"DoesNotBeginWithInstance", "GENERAL()", 948, {"2020"}},
        FaultCase{"MisspelledKeyword", "INSTANCE{ GENERIC( ) }", 948, {"2010"}},
        FaultCase{"QuotedKeywordKeepsItsCase", "INSTANCE{ \"general\"( ) }", 948, {"2019"}},
        FaultCase{"UnknownSection", "INSTANCE{ XTRA( ) }", 948, {"2019"}},
        FaultCase{"EndsInsideASection", "INSTANCE{ GENERAL( ZIBOL[Z]", 948, {"2013"}},
        FaultCase{"EndsInsideAValue", "INSTANCE{ GENERAL( ZIBOL[\"Z", 948, {"2010"}},
        FaultCase{"UnknownGeneralEntry", "INSTANCE{ GENERAL( QUUX[1] ) }", 948, {"2013"}},
        FaultCase{"UserGroupOf11", "INSTANCE{ GENERAL( USERGROUP[\"abcdefghijk\"] ) }", 0, {}},
        FaultCase{"UserGroupOf12", "INSTANCE{ GENERAL( USERGROUP[\"abcdefghijkl\"] ) }", 948, {"2041"}},
        FaultCase{"TimeOfFiveDigitsFailsSilently", "INSTANCE{ GENERAL( TIME[12345] ) }", 948, {}},
        FaultCase{"NameOf12", "INSTANCE{" + process("\"abcdefghijkl\"") + "}", 0, {}},
        FaultCase{"NameOf13", "INSTANCE{" + process("\"abcdefghijklm\"") + "}", 948, {"2041"}},
        FaultCase{"FaultyProcessDoesNotHideLaterFaults",
                  "INSTANCE{" + process("\"abcdefghijklm\"") + process("\"abcdefghijklmn\"") + "}", 948,
                  {"2041", "2041"}},
        FaultCase{"ProcessWithoutFlags", "INSTANCE{ PROCESS( NAME[\"a\"] ) }", 948, {"2012"}},
        FaultCase{"UnknownListType", "INSTANCE{ PROCESS( NAME[\"a\"] FLAGS[Q,N,S,5,0,N,T,10,K] ) }", 948,
                  {"2012"}},
        FaultCase{"ListTypeIsCaseSensitive",
                  "INSTANCE{ PROCESS( NAME[\"a\"] FLAGS[\"s\",N,S,5,0,N,T,10,K] ) }", 948, {"2012"}},
        FaultCase{"FlagsWithEightFields", "INSTANCE{ PROCESS( NAME[\"a\"] FLAGS[S,N,S,5,0,N,T,10] ) }", 948,
                  {"2011"}},
        FaultCase{"FlagsTooLongFailsSilently",
                  "INSTANCE{ PROCESS( NAME[\"a\"] FLAGS[S,N,S,5000,0,N,T,100,K] ) }", 948, {}},
        FaultCase{"UnknownProcessEntry", "INSTANCE{ PROCESS( NAME[\"a\"] WHAT[1] ) }", 948, {"2011"}},
        FaultCase{"MoreProgramsThanDimension",
                  "INSTANCE{" + kDep2 +
                      "DEPENDENCY( DIMENSION[2] PROGRAM[\"a\",1,-] PROGRAM[\"b\",-,1] PROGRAM[\"c\",-,-] ) }",
                  0, {"2016"}},
        FaultCase{"ProgramBeforeDimension", "INSTANCE{" + kDep2 + "DEPENDENCY( PROGRAM[\"a\",1] ) }", 948,
                  {"2017"}},
        FaultCase{"DimensionZero", "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[0] PROGRAM[\"a\"] ) }", 948,
                  {"2017"}},
        FaultCase{"DependencyValue250", "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[1] PROGRAM[\"a\",250] ) }",
                  0, {}},
        FaultCase{"DependencyValue251", "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[1] PROGRAM[\"a\",251] ) }",
                  948, {"2034"}},
        FaultCase{"DependencyValue12A", "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[1] PROGRAM[\"a\",12A] ) }",
                  948, {"2034"}},
        FaultCase{"DependencyValueEmpty",
                  "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[2] PROGRAM[\"a\",,1] ) }", 948, {"2034"}},
        FaultCase{"InvalidValueStillLooksUpTheProcess",
                  "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[1] PROGRAM[\"zz\",Q9] ) }", 948,
                  {"2034", "2015"}},
        FaultCase{"TooFewValuesGoesOn",
                  "INSTANCE{" + kDep2 +
                      "DEPENDENCY( DIMENSION[2] PROGRAM[\"a\",1] PROGRAM[\"b\",-] PROGRAM[\"zz\",1,1] ) }",
                  948, {"2039", "2039", "2016"}},
        FaultCase{"ProgramOfNoProcess", "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[1] PROGRAM[\"zz\",1] ) }",
                  948, {"2015"}},
        FaultCase{"ProgramValueOver240",
                  "INSTANCE{" + kDep2 + "DEPENDENCY( DIMENSION[1] PROGRAM[\"a\"," + std::string(240, '1') +
                      "] ) }",
                  948, {"2040"}},
        FaultCase{"UnknownDependencyEntry", "INSTANCE{" + kDep2 + "DEPENDENCY( MATRIX[1] ) }", 948, {"2018"}},
        FaultCase{"IpcEntryWithoutComma", "INSTANCE{ IPCELEMENTS( QUEUE[\"QRXD_CMD_QUEUE\"] ) }", 948,
                  {"2014"}},
        FaultCase{"IpcAliasOf25", "INSTANCE{ IPCELEMENTS( QUEUE[" + std::string(25, 'A') + ",q] ) }", 0, {}},
        FaultCase{"IpcAliasOf26", "INSTANCE{ IPCELEMENTS( QUEUE[" + std::string(26, 'A') + ",q] ) }", 948,
                  {"2041"}},
        FaultCase{"IpcValueOver107",
                  "INSTANCE{ IPCELEMENTS( QUEUE[A," + std::string(106, 'Q') + "] RESSEM[B,b] ) }", 948,
                  {"2041"}},
        FaultCase{"UnknownIpcEntry", "INSTANCE{ IPCELEMENTS( PIPE[A,a] ) }", 948, {"2014"}}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

// Quotes decide how a value is read: desc[Log server] becomes LOGSERVER, while the quoted path and
// info keep their case and their blanks. Keywords may be written in lower case either way.
TEST_F(CfgFileTest, UnquotedValuesLoseBlanksAndReadUpperCase) {
    ASSERT_EQ(read("INSTANCE{\n"
                   "PROCESS( name[logservr] path[\"/opt/z/bin/log servr\"] desc[Log server]\n"
                   "         info[\"-D  x\"] flags[s,n,s,5,0,n,t,10,k] )\n"
                   "PROCESS( NAME[\"tabload\"] PATH[p] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
                   "}\n"),
              0)
        << log();
    const QrxdProcessDef* first = config_.pStartList;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->szName, "LOGSERVR");
    EXPECT_STREQ(first->szPath, "/opt/z/bin/log servr");
    EXPECT_STREQ(first->szDesc, "LOGSERVER");
    EXPECT_STREQ(first->szInfo, "-D  x");
    // ASSERT, because the next line follows the pointer.
    ASSERT_NE(first->pNext, nullptr);
    EXPECT_STREQ(first->pNext->szName, "tabload");
}

// The first process has a distinct value in nearly every flag, so a mix-up of two fields would
// show. The list letters S, T, C, H and R each lead to a list of their own.
TEST_F(CfgFileTest, FlagsFillEveryFieldAndListsKeepFileOrder) {
    ASSERT_EQ(read("INSTANCE{\n"
                   "PROCESS( NAME[\"s1\"] FLAGS[S,Y,R,12,7,Q,N,3,N] )\n"
                   "PROCESS( NAME[\"t1\"] FLAGS[T,N,N,2,0,N,N,10,N] )\n"
                   "PROCESS( NAME[\"s2\"] FLAGS[S,N,S,5,0,N,T,10,K] )\n"
                   "PROCESS( NAME[\"c1\"] FLAGS[C,N,S,5,0,N,T,10,K] )\n"
                   "PROCESS( NAME[\"h1\"] FLAGS[H,N,S,5,0,N,T,10,K] )\n"
                   "PROCESS( NAME[\"r1\"] FLAGS[R,N,S,5,0,N,T,10,K] )\n"
                   "}\n"),
              0)
        << log();
    const QrxdProcessDef* s1 = config_.pStartList;
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->cListType, 'S');
    EXPECT_EQ(s1->cField2, 'Y');
    EXPECT_EQ(s1->cWait, 'R');
    EXPECT_EQ(s1->usWaitTicks, 12);
    EXPECT_EQ(s1->usField5, 7);
    EXPECT_EQ(s1->cField6, 'Q');
    EXPECT_EQ(s1->cTerminate, 'N');
    EXPECT_EQ(s1->usField8, 3);
    EXPECT_EQ(s1->cKill, 'N');
    // The file has no DEPENDENCY section, so no process has a row in the matrix.
    EXPECT_EQ(s1->usDepIndex, QRXD_DEP_NONE);
    EXPECT_EQ(s1->pInstances, nullptr);
    ASSERT_NE(s1->pNext, nullptr);
    // s2 follows s1 directly, although t1 stands between them in the file: the order is kept
    // within each list.
    EXPECT_STREQ(s1->pNext->szName, "s2");
    EXPECT_EQ(listLength(config_.pStartList), 2);
    EXPECT_EQ(listLength(config_.pStopList), 1);
    EXPECT_EQ(listLength(config_.pConfStartList), 1);
    EXPECT_EQ(listLength(config_.pConfStopList), 1);
    EXPECT_EQ(listLength(config_.pNoList), 1);
    EXPECT_STREQ(config_.pNoList->szName, "r1");
    // The running and the grave list are not filled by reading a file.
    EXPECT_EQ(config_.pRunningList, nullptr);
    EXPECT_EQ(config_.pGraveList, nullptr);
}

// Sets every GENERAL entry used here to a different value to catch one that lands in the wrong
// field, then checks the values the reader adds by itself.
TEST_F(CfgFileTest, GeneralValuesAndTheDaemonsStartingValues) {
    ASSERT_EQ(read("INSTANCE{ GENERAL(\n"
                   " ZIBOL[\"zib1\"] DBNAME[\"db1\"] OWNER[\"owner7\"] IPCD[\"zib1\"]\n"
                   " PathLog[\"/var/log/z\"] ENVD[\"/e\"] NLSPATH[\"/n\"] BIND[\"/b\"]\n"
                   " ACCESS[\"/a\"] CMDS[\"/c\"] XPATH[\"/x\"] USERGROUP[\"zibolsys\"]\n"
                   " TIME[5] SHUTTIME[0012] LOGLEVEL[3] ) }"),
              0)
        << log();
    EXPECT_STREQ(config_.szZibolName, "zib1");
    EXPECT_STREQ(config_.szDbInstance, "db1");
    EXPECT_STREQ(config_.szOwner, "owner7");
    EXPECT_STREQ(config_.szIpcDir, "zib1");
    EXPECT_STREQ(config_.szLogDir, "/var/log/z");
    EXPECT_STREQ(config_.szEnvDir, "/e");
    EXPECT_STREQ(config_.szNlsDir, "/n");
    EXPECT_STREQ(config_.szBinDir, "/b");
    EXPECT_STREQ(config_.szBindFileDir, "/a");
    EXPECT_STREQ(config_.szCmdDir, "/c");
    EXPECT_STREQ(config_.szUexDir, "/x");
    EXPECT_STREQ(config_.szUserGroup, "zibolsys");
    EXPECT_EQ(config_.TIME, 5);
    // "0012" is read as decimal; as an octal number it would be 10.
    EXPECT_EQ(config_.SHUTTIME, 12);
    EXPECT_EQ(config_.LOGLEVEL, 3);
    // The trace level starts from LOGLEVEL, while the two traces and the log period below have
    // starting values that this file does not mention.
    EXPECT_EQ(config_.usTraceLevel, 3);
    EXPECT_EQ(config_.usQueueTrace, 0);
    EXPECT_EQ(config_.usRoutTrace, 0);
    EXPECT_EQ(config_.usLogPeriod, 2);
}

// Rows follow the order of the PROGRAM entries, not that of the PROCESS entries: b is row 0 and a
// is row 1, although a is the first process.
TEST_F(CfgFileTest, DependencyMatrixAndIndices) {
    ASSERT_EQ(read("INSTANCE{" + kDep2 +
                   "DEPENDENCY( DIMENSION[3]\n"
                   " PROGRAM[\"b\",1234,n,X]\n"
                   " PROGRAM[\"a\",-,0,250]\n"
                   ") }"),
              0)
        << log();
    ASSERT_EQ(config_.usDimension, 3);
    EXPECT_STREQ(config_.ppszDepNames[0], "b");
    EXPECT_STREQ(config_.ppszDepNames[1], "a");
    // DIMENSION is 3 but only two programs are given, so the third row exists with an empty name
    // and zero values.
    EXPECT_EQ(config_.ppszDepNames[2][0], '\0');
    const unsigned char* r0 = config_.ppMatrix[0];
    const unsigned char* r1 = config_.ppMatrix[1];
    EXPECT_EQ(r0[0], 123);  // of 1234 only three characters count
    // The lower case n counts the same as N.
    EXPECT_EQ(r0[1], QRXD_DEP_NEEDS);
    EXPECT_EQ(r0[2], QRXD_DEP_EXCLUDES);
    // "-" and "0" are different values: the dash gives QRXD_DEP_NONE, the digit a plain 0.
    EXPECT_EQ(r1[0], QRXD_DEP_NONE);
    EXPECT_EQ(r1[1], 0);
    EXPECT_EQ(r1[2], 250);
    EXPECT_EQ(config_.ppMatrix[2][0], 0);
    const QrxdProcessDef* a = config_.pStartList;
    // usDepIndex links a process to its row: a to 1, b to 0, and c, which has no PROGRAM entry, to
    // QRXD_DEP_NONE.
    EXPECT_EQ(a->usDepIndex, 1);
    EXPECT_EQ(a->pNext->usDepIndex, 0);
    EXPECT_EQ(a->pNext->pNext->usDepIndex, QRXD_DEP_NONE);
}

// The directory is put in front of a name at the moment the entry is read. The first queue comes
// before IPCD and stays without one; the entries after it get "ZIB1/".
TEST_F(CfgFileTest, ObjectNamesTakeTheIpcDirectoryKnownWhenRead) {
    ASSERT_EQ(read("INSTANCE{\n"
                   "IPCELEMENTS( QUEUE[\"QRXD_RPLY_QUEUE,qrxdreplyqueue\"] )\n"
                   "GENERAL( IPCD[\"ZIB1\"] )\n"
                   "IPCELEMENTS( QUEUE[\"QRXD_CMD_QUEUE,qrxdcmdqueue\"]\n"
                   "             SHAREDMEM[\"SEG,old/dir/segname\"]\n"
                   "             EVENTSEM[\"SEG,newer\"] BYTEPIPE[\"BP,bp\"] MSGPIPE[\"MP,mp\"]\n"
                   "             RESSEM[\"RS,rs\"] )\n"
                   "}\n"),
              0)
        << log();
    const QrxdAliasDef* cmd = findAlias(config_, "QRXD_CMD_QUEUE");
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->cKind, 'Q');
    EXPECT_STREQ(cmd->szObjectName, "ZIB1/qrxdcmdqueue");
    const QrxdAliasDef* reply = findAlias(config_, "QRXD_RPLY_QUEUE");
    ASSERT_NE(reply, nullptr);
    EXPECT_STREQ(reply->szObjectName, "qrxdreplyqueue");
    // The later entry of an alias is found first.
    const QrxdAliasDef* seg = findAlias(config_, "SEG");
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->cKind, 'E');
    EXPECT_STREQ(seg->szObjectName, "ZIB1/newer");
    // Only the last part of the written path is kept: "old/dir/segname" becomes "segname" before
    // the new directory goes in front. This older entry is still in the list, right behind the
    // newer one.
    EXPECT_STREQ(seg->pNext->szObjectName, "ZIB1/segname");
    EXPECT_EQ(findAlias(config_, "BP")->cKind, 'B');
    EXPECT_EQ(findAlias(config_, "MP")->cKind, 'M');
    EXPECT_EQ(findAlias(config_, "RS")->cKind, 'R');
}

TEST_F(CfgFileTest, ObjectNameIsCutTo80) {
    // The directory alone fills all 80 characters, so the slash and the queue name are cut off
    // entirely and the result equals the directory.
    std::string ipcd(80, 'D');
    ASSERT_EQ(read("INSTANCE{ GENERAL( IPCD[" + ipcd + "] ) IPCELEMENTS( QUEUE[A,qrxdcmdqueue] ) }"), 0) << log();
    EXPECT_EQ(std::string(config_.pAliasList->szObjectName), ipcd);
}

TEST_F(CfgFileTest, MessagesNameFileAndLine) {
    std::string path = write("INSTANCE{\n; a comment line\nPROCESS(\n NAME[\"abcdefghijklm\"]\n"
                             " FLAGS[S,N,S,5,0,N,T,10,K] ) }\n");
    EXPECT_EQ(readFile(path), 948);
    std::string text = log();
    // The function name is padded with blanks to a column of 14: six characters and eight blanks.
    std::string function = "NAME()" + std::string(8, ' ');
    EXPECT_NE(text.find(" " + function + " QRX2041E: " + path + ", line 4: the value of NAME is longer than 12"),
              std::string::npos)
        << text;
}

// Everything before XX is valid and would have filled the record, yet the one fault near the end
// empties all of it.
TEST_F(CfgFileTest, AFailedReadLeavesTheRecordEmpty) {
    EXPECT_EQ(read("INSTANCE{ GENERAL( ZIBOL[\"Z\"] ) IPCELEMENTS( QUEUE[A,a] ) " + kDep2 + " XX }"), 948);
    EXPECT_EQ(config_.szZibolName[0], '\0');
    EXPECT_EQ(config_.pAliasList, nullptr);
    EXPECT_EQ(config_.pStartList, nullptr);
}

// A file that cannot be opened gives 947 and message 2021, unlike the 948 of a file with faulty
// contents.
TEST_F(CfgFileTest, MissingFileCannotBeOpened) {
    EXPECT_EQ(readFile(dir_ + "/none.cfg"), 947);
    EXPECT_EQ(messages(), std::vector<std::string>{"2021"});
}

// 0664 lets the group write and 0646 lets others write; either is enough for a refusal. The log is
// not cleared between the reads, so it holds one message per refusal and none for the last read.
TEST_F(CfgFileTest, FileThatOthersCanChangeIsRefused) {
    std::string path = write("INSTANCE{}");
    chmod(path.c_str(), 0664);
    EXPECT_EQ(readFile(path), 947);
    chmod(path.c_str(), 0646);
    EXPECT_EQ(readFile(path), 947);
    chmod(path.c_str(), 0644);
    EXPECT_EQ(readFile(path), 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"2021", "2021"}));
}

TEST_F(CfgFileTest, FileOfAnotherOwnerIsRefusedUnlessItOwnsTheInstallation) {
    // Only root may give a file to another user, so without root, or without that user, the test
    // is skipped and not failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    struct passwd* other = getpwnam("zibolnone");
    if (!other) GTEST_SKIP() << "no user zibolnone";
    std::string path = write("INSTANCE{}");
    ASSERT_EQ(chown(path.c_str(), other->pw_uid, other->pw_gid), 0);
    std::string installation = dir_ + "/inst";
    fs::create_directory(installation);
    const char* saved = getenv("QRX_PATH");
    // Copied at once, because the pointer from getenv may no longer hold the old value after
    // setenv.
    std::string savedPath = saved ? saved : "";
    setenv("QRX_PATH", installation.c_str(), 1);
    // At this point the installation folder still belongs to the user running the test, so the
    // file's owner has no claim. After the chown below, file and installation have the same owner
    // and the same file is accepted.
    EXPECT_EQ(readFile(path), 947);
    ASSERT_EQ(chown(installation.c_str(), other->pw_uid, other->pw_gid), 0);
    EXPECT_EQ(readFile(path), 0);
    // Puts the variable back, since the sample tests in this process find their files through it.
    if (saved) setenv("QRX_PATH", savedPath.c_str(), 1);
    else unsetenv("QRX_PATH");
}

// Reads the shipped sample from the folder in QRX_PATH, which must therefore be set when the tests
// run.
TEST_F(CfgFileTest, SampleConfigurationReads) {
    const char* qrxPath = getenv("QRX_PATH");
    ASSERT_NE(qrxPath, nullptr);
    ASSERT_EQ(readFile(std::string(qrxPath) + "/samples/instances/ZIBOL1.cfg"), 0) << log();
    EXPECT_STREQ(config_.szZibolName, "ZIBOL1");
    EXPECT_STREQ(config_.szIpcDir, config_.szZibolName);
    EXPECT_STREQ(findAlias(config_, "QRXD_CMD_QUEUE")->szObjectName, "ZIBOL1/qrxdcmdqueue");
    EXPECT_STREQ(findAlias(config_, "QRXD_RPLY_QUEUE")->szObjectName, "ZIBOL1/qrxdreplyqueue");
    for (const char* alias : {"GPA_CMD_PIPE", "AEVC_OSI_MSG_PIPE", "QRXGPA_MSGLOG_SEM", "GPA_SEG_MSG"})
        EXPECT_NE(findAlias(config_, alias), nullptr) << alias;
    ASSERT_NE(config_.pStartList, nullptr);
    EXPECT_STREQ(config_.pStartList->szName, "ctlpstrt");
    EXPECT_NE(config_.pStopList, nullptr);
    // A return of 0 alone would not rule out warnings, so the log has to be empty too.
    EXPECT_TRUE(messages().empty()) << log();
    // It passes the check of what a daemon can run, and names the log server's objects.
    FreeCfgData(&config_);
    // Stricter than ReadCfgFile and filling the same record, which is why the record is freed
    // before the call.
    ASSERT_EQ(CheckCfgFile((std::string(qrxPath) + "/samples/instances/ZIBOL1.cfg").c_str(), &config_), 0) << log();
    for (const char* alias : {"LOG_PIPE_FILE", "LOG_PIPE_SEM", "LOG_RET_QUEUE", "BASETABLE"})
        EXPECT_NE(findAlias(config_, alias), nullptr) << alias;
}

TEST_F(CfgFileTest, SampleConfigurationRunsQueueManagement) {
    const char* qrxPath = getenv("QRX_PATH");
    ASSERT_NE(qrxPath, nullptr);
    ASSERT_EQ(readFile(std::string(qrxPath) + "/samples/instances/ZIBOL1.cfg"), 0) << log();
    // Compares whole names along the list and gives false for an empty one.
    auto inList = [](const QrxdProcessDef* list, const char* name) {
        for (; list; list = list->pNext)
            if (std::string(list->szName) == name) return true;
        return false;
    };
    EXPECT_TRUE(inList(config_.pStartList, "qserverm"));
    EXPECT_TRUE(inList(config_.pStopList, "qtermcmd"));
    // The objects of queue management are named, not looked up again.
    for (const char* alias : {"Q_Sem_Name_Run", "Q_Sem_Shared_Tab", "Q_Sem_Req_Block", "Q_Shrseg_Tab", "Q_Name",
                              "Q_Pipe_Memory", "Q_Sem_Pipe", "Q_Sem_Attach", "Q_Sem_Detach", "Q_Sem_Pause",
                              "Q_Sem_Shutdown"}) {
        const QrxdAliasDef* a = findAlias(config_, alias);
        ASSERT_NE(a, nullptr) << alias;
        // A slash in the name shows that it was built with the IPC directory in front, as for an
        // entry of IPCELEMENTS read after IPCD.
        EXPECT_NE(std::string(a->szObjectName).find('/'), std::string::npos) << alias;
    }
    // The final dot belongs to the object name and must survive the reading.
    EXPECT_EQ(std::string(findAlias(config_, "Q_Pipe_Memory")->szObjectName).back(), '.');
}

}  // namespace
