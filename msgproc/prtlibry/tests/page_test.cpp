// The page logic of the text printer on a recording device: which line lands on
// which page at which position, the font asked for, and failures of the device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prtlibry/prtlibry.h"
#include "testsupport/instance.h"

namespace {

// One text output of the device. The page is the device's own counter, which startPage raises
// before it answers, so the first page is 1; text drawn before any page start would carry page 0.
struct Drawn {
    int page;
    int x, y;
    std::string text;
};

// 100 pixels per inch, pages 850 x 1100, cells of 8 pixels plus 2 of leading:
// margins of 50, lines 10 apart, a new page below y 1050.
class RecordingDevice : public QRXPrintDevice {
public:
    // Both vectors belong to the fixture and must outlive the device: the printer owns the device
    // and destroys it at the end of print(), while the tests read the results afterwards.
    std::vector<Drawn>* drawn;
    std::vector<std::string>* calls;
    std::string failAt;  // the call that fails
    RecordingDevice(std::vector<Drawn>* d, std::vector<std::string>* c) : drawn(d), calls(c) {}
    int pixelsPerInchX() const override { return 100; }
    int pixelsPerInchY() const override { return 100; }
    int horizontalResolution() const override { return 850; }
    int verticalResolution() const override { return 1100; }
    bool selectFont(const char* face, int height) override {
        return call("font " + std::string(face) + " " + std::to_string(height));
    }
    void textMetrics(int* height, int* leading) const override {
        *height = 8;
        *leading = 2;
    }
    bool startDoc(const char* name) override { return call("doc " + std::string(name)); }
    bool startPage() override {
        ++page;
        return call("page");
    }
    // The text is recorded before the result is decided, so an output that is made to fail still
    // appears in drawn.
    bool textOut(int x, int y, const char* text, int length) override {
        drawn->push_back({page, x, y, std::string(text, length)});
        return call("text");
    }
    bool endPage() override { return call("endpage"); }
    bool endDoc() override { return call("enddoc"); }

private:
    // Logs the call and fails it when its text begins with failAt. The comparison starts at the
    // first character, so "page" fails startPage but not "endpage", and "doc" fails startDoc
    // whatever name follows. An empty failAt would match every call and therefore needs its own
    // test.
    bool call(const std::string& what) {
        calls->push_back(what);
        return what.compare(0, failAt.size(), failAt) != 0 || failAt.empty();
    }
    int page = 0;
};

class TestPrinter : public QRXPrinter {
public:
    TestPrinter(std::unique_ptr<RecordingDevice> d) : QRXPrinter("recorder", std::move(d)) {}
    int newPages = 0;

protected:
    void OnNewPage() override { ++newPages; }
};

class PageLogic : public zibol::test::InstanceTest {
protected:
    std::vector<Drawn> drawn;
    std::vector<std::string> calls;

    std::unique_ptr<TestPrinter> printer(const std::string& failAt = "") {
        auto device = std::make_unique<RecordingDevice>(&drawn, &calls);
        device->failAt = failAt;
        return std::make_unique<TestPrinter>(std::move(device));
    }
    // Prints the text as one whole document; the result is 1 only when both printing and ending
    // returned 1. drawn and calls are not cleared here, so a second print within one test adds to
    // them.
    int print(const std::string& text, const std::string& failAt = "") {
        auto p = printer(failAt);
        EXPECT_EQ(p->StartPrinting("a document name longer than thirty-one characters"), 1);
        int rc = p->PrintText(text.data(), static_cast<long>(text.size()));
        pages = p->PageCount();
        int end = p->EndPrinting();
        return rc == 1 && end == 1 ? 1 : 0;
    }
    int pages = 0;
};

TEST_F(PageLogic, CarriageReturnBeforeLineFeedIsDroppedAndTheLinesFollowEachOther) {
    ASSERT_EQ(print("a\r\nb"), 1);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].text, "a");
    EXPECT_EQ(drawn[1].text, "b");
    EXPECT_EQ(drawn[0].x, 50);
    EXPECT_EQ(drawn[0].y, 50);
    EXPECT_EQ(drawn[1].y, 60);
    EXPECT_EQ(pages, 1);
}

// A form feed starts the next page at once: "a\f" draws on page 1 only and still counts 2 pages.
// The line feed before the form feed in "a\n\fb\r\n" adds no page of its own, nor does the line
// end after "b".
TEST_F(PageLogic, FormFeedsBreakPagesAndATrailingOneLeavesAnEmptyPageStarted) {
    struct Case {
        std::string text;
        std::vector<std::pair<int, std::string>> lines;
        int pages;
    } const cases[] = {
        {"a\fb", {{1, "a"}, {2, "b"}}, 2},
        {"a\f", {{1, "a"}}, 2},
        {"a\n\fb\r\n", {{1, "a"}, {2, "b"}}, 2},
        {"one line without a line feed", {{1, "one line without a line feed"}}, 1},
        {"a\n\nb", {{1, "a"}, {1, ""}, {1, "b"}}, 1},
        {"tab\there\x01", {{1, "tab\there\x01"}}, 1},
    };
    for (const Case& c : cases) {
        drawn.clear();
        calls.clear();
        ASSERT_EQ(print(c.text), 1) << c.text;
        std::vector<std::pair<int, std::string>> got;
        for (const Drawn& d : drawn) got.push_back({d.page, d.text});
        // Empty lines advance the position without drawing.
        std::vector<std::pair<int, std::string>> want;
        for (const auto& l : c.lines)
            if (!l.second.empty()) want.push_back(l);
        EXPECT_EQ(got, want) << c.text;
        EXPECT_EQ(pages, c.pages) << c.text;
    }
    // The empty middle line moved "b" one line down.
    EXPECT_EQ(print("a\n\nb"), 1);
    // The three lines stand at 50, 60 and 70. back() is used because drawn still holds the output
    // of the last case.
    EXPECT_EQ(drawn.back().y, 70);
}

TEST_F(PageLogic, TheFirstLineStartsThePageAndTheDocumentEndsItsLastPage) {
    ASSERT_EQ(print("x"), 1);
    // The document name arrives cut to its first 31 characters, which end in "thi". The font is
    // chosen before the document starts, and the page starts only with the first line.
    const std::vector<std::string> want = {"font Courier New -13", "doc a document name longer than thi", "page",
                                           "text", "endpage", "enddoc"};
    EXPECT_EQ(calls, want);
}

TEST_F(PageLogic, ALineMovesToANewPageOnlyWhenThePositionIsBelowPageHeightMinusTopMargin) {
    std::string text;
    // Line i of the first page stands at 50 + 10 * (i - 1), and the limit is 1100 - 50 = 1050. The
    // first page thus takes 101 lines, and 103 leave two for the second.
    for (int i = 1; i <= 103; ++i) text += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(print(text), 1);
    ASSERT_EQ(drawn.size(), 103u);
    // Line 101 stands exactly at 1050 and stays; line 102 would stand at 1060.
    EXPECT_EQ(drawn[100].page, 1);
    EXPECT_EQ(drawn[100].y, 1050);
    EXPECT_EQ(drawn[101].page, 2);
    EXPECT_EQ(drawn[101].y, 50);
    EXPECT_EQ(drawn[101].text, "line 102");
    EXPECT_EQ(pages, 2);
}

TEST_F(PageLogic, LongLinesAreNotWrapped) {
    const std::string line(500, 'x');
    ASSERT_EQ(print(line + "\n"), 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, line);
}

TEST_F(PageLogic, EveryPageStartCallsTheHook) {
    auto p = printer();
    ASSERT_EQ(p->StartPrinting("doc"), 1);
    EXPECT_EQ(p->newPages, 0) << "no page before the first line";
    const std::string text = "a\fb\fc";
    EXPECT_EQ(p->PrintText(text.data(), static_cast<long>(text.size())), 1);
    EXPECT_EQ(p->newPages, 3);
    EXPECT_EQ(p->EndPrinting(), 1);
}

// Which of the three calls reports the failure depends on the device call that fails, so the test
// asks only that they do not all return 1. State 0 is expected in each case, even when the failure
// comes as late as "enddoc".
TEST_F(PageLogic, AFailingDeviceMakesThePrinterUnusable) {
    for (const char* failing : {"doc", "page", "text", "endpage", "enddoc"}) {
        drawn.clear();
        calls.clear();
        auto p = printer(failing);
        int started = p->StartPrinting("doc");
        int printed = p->PrintText("a\fb", 3);
        int ended = p->EndPrinting();
        EXPECT_FALSE(started == 1 && printed == 1 && ended == 1) << failing;
        EXPECT_EQ(p->State(), 0) << failing;
    }
}

}  // namespace
