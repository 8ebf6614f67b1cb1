// The alarm path of automatic print: a message put into a queue that was found
// empty reaches its printer once "ALARM_SEMA" of the printer is cleared, the
// printer's name with "\" made "_" as the semaphore's appendix.
#include "prtrun.h"

namespace {

using namespace prtrun;

class AlarmPath : public PrintServer {
protected:
    std::vector<Definition> definitions() override { return {{"QRXP0001", "\\\\srv\\p1", "1", {"SWIN"}}}; }
};

TEST_F(AlarmPath, ANewMessageIsPrintedOnThePrinterOfItsQueue) {
    const std::string folder = printers + "/\\\\srv\\p1";
    fs::create_directories(folder);
    ASSERT_TRUE(waitEmptySeen("SWIN")) << probe({"area"}) << diagnosis();
    EXPECT_EQ(entry("SWIN"), "SWIN \\\\srv\\p1 0 E 0 0");
    const std::string mrn = put("SWIN", "for the printer on srv");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(folder + "/000001.pdf"); }, 10s)) << diagnosis();
    zibol::test::Child text("/usr/bin/pdftotext", {"-layout", folder + "/000001.pdf", "-"});
    int status = 0;
    ASSERT_TRUE(text.wait(30s, &status));
    EXPECT_NE(text.output().find("*** SWIN: #000001 ***"), std::string::npos) << text.output();
    EXPECT_NE(text.output().find("for the printer on srv"), std::string::npos) << text.output();
    EXPECT_TRUE(waitUntil([&] { return messages("SWIN") == 0; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return printedLog().size() == 1; }, 20s));
    EXPECT_EQ(printedLog()[0], mrn + std::string(14, ' ') + " Sent to print manager queue \\\\srv\\p1 from queue SWIN");
    for (const auto& e : fs::directory_iterator(inst.dataDir()))
        EXPECT_NE(e.path().filename().string().rfind("qrxp.", 0), 0u) << e.path();
    EXPECT_EQ(entry("SWIN"), "SWIN \\\\srv\\p1 0 E 0 1");
}

}  // namespace
