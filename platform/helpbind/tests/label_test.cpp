// The pure parts of the help binding, without a display: the label check of
// message texts and the help file of each program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helpbind/helpbind.h"

namespace {

struct LabelCase {
    const char* message;
    int result;
    const char* label;
};

TEST(HelpLabel, CheckGivesTheLastFailingStepAndCopiesEightCharacters) {
    // The cases with several faults fix the order of the checks: "ABCA052X" fails all three and
    // gives 3, while "QRX4052" lacks only its eighth character and gives 2.
    const LabelCase cases[] = {
        {"QRX4052E: text", 0, "QRX4052E"}, {"QRX4052P: text", 2, "QRX4052P"}, {"QRXA052E: text", 3, "QRXA052E"},
        {"ABC4052E: text", 1, "ABC4052E"}, {"ABCA052X: text", 3, "ABCA052X"}, {"BZV1234W", 0, "BZV1234W"},
        {"GXT0001I: x", 0, "GXT0001I"},    {"TPZ9999A: x", 0, "TPZ9999A"},    {"QRX40", 3, "QRX40"},
        {"", 3, ""},                       {"QRX4052", 2, "QRX4052"},
    };
    for (const LabelCase& c : cases) {
        // Filled beforehand, so that leftover characters would show up when a short or empty
        // message is copied.
        char label[9] = "xxxxxxxx";
        EXPECT_EQ(QrxCheckMsgLabel(c.message, label), c.result) << c.message;
        EXPECT_STREQ(label, c.label) << c.message;
    }
    // The label is optional; the check alone must work without a buffer.
    EXPECT_EQ(QrxCheckMsgLabel("QRX4052E", nullptr), 0);
}

TEST(HelpLabel, HelpFileOfEachProgram) {
    setenv("QRX_PATH", "/opt/zibol", 1);
    // Covers the default file, both programs with a file of their own, two from the shared list
    // and a name that already is a file.
    const std::pair<const char*, const char*> cases[] = {
        {"msgconsl", "/opt/zibol/help/qrx2husr.chm"}, {"diagview", "/opt/zibol/help/qrx2husr.chm"},
        {"custgui", "/opt/zibol/help/qrx2hcus.chm"},  {"msgandcd", "/opt/zibol/help/qrx2hdia.chm"},
        {"stkadmin", "/opt/zibol/help/qrx2huse.chm"}, {"bkemaint", "/opt/zibol/help/qrx2huse.chm"},
        {"own.chm", "/opt/zibol/help/own.chm"},
    };
    for (auto [name, path] : cases) {
        char* p = QrxGetHelpFilePath(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_STREQ(p, path) << name;
        // Each path is a new heap copy that belongs to the caller.
        free(p);
    }
    // An empty QRX_PATH must count as a missing one, or the path would start at /help.
    setenv("QRX_PATH", "", 1);
    EXPECT_EQ(QrxGetHelpFilePath("msgconsl"), nullptr);
    unsetenv("QRX_PATH");
    EXPECT_EQ(QrxGetHelpFilePath("msgconsl"), nullptr);
}

}  // namespace
