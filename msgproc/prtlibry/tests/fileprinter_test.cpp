// Printing through the file printer: documents as PDF files that pdftotext
// reads back, printers refused for the port "FILE:", the file modes of the
// print and write functions, the printer queue list and printer descriptions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prtlibry/prtlibry.h"
#include "testsupport/child.h"
#include "testsupport/instance.h"
#include "testsupport/running.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using zibol::test::slurp;

// Prints through a spooler whose printers are folders and whose documents are numbered PDF files.
// The fixture installs this spooler for the whole process, and the tests create printer folders,
// call the library and then look at the files, the return codes and the logs. Text is checked by
// turning the PDF back into pages with pdftotext. One test puts a wrapper in front of the spooler
// to make the end of a document fail.
class FilePrinter : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        root = inst.root() + "/printers";
        fs::create_directories(root);
        spooler = QRXMakeFilePrintSpooler(root.c_str());
        // The library gets a plain pointer while the fixture keeps the ownership, so TearDown has
        // to take it back before the member is destroyed.
        QRXSetPrintSpooler(spooler.get());
    }
    void TearDown() override { QRXSetPrintSpooler(nullptr); }

    // The folder alone makes a printer; a settings file is written only when there is something to
    // set.
    void printerFolder(const std::string& name, const std::string& settings = "") {
        fs::create_directories(root + "/" + name);
        if (!settings.empty()) std::ofstream(root + "/" + name + "/settings") << settings;
    }
    // Lists every entry of the folder, so a settings file appears too. Sorting is needed because
    // the directory iterator promises no order.
    std::vector<std::string> documents(const std::string& name) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(root + "/" + name)) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    // The text of a PDF as pdftotext -layout gives it, pages split at form feeds.
    std::vector<std::string> pagesOf(const std::string& pdf) {
        if (access("/usr/bin/pdftotext", X_OK) != 0) {
            // A missing tool counts as a failure here, not as a skip.
            ADD_FAILURE() << "pdftotext (package poppler-utils) is not installed";
            return {};
        }
        zibol::test::Child tool("/usr/bin/pdftotext", {"-layout", pdf, "-"});
        int status = 0;
        EXPECT_TRUE(tool.wait(60s, &status));
        std::vector<std::string> pages;
        std::string all = tool.output(), page;
        for (char c : all) {
            if (c == '\f') {
                pages.push_back(page);
                page.clear();
            } else {
                page += c;
            }
        }
        // pdftotext ends each page with a form feed, so normally nothing is left; text after the
        // last one would count as a further page.
        if (!page.empty()) pages.push_back(page);
        return pages;
    }
    std::string diagnosis() const { return slurp(inst.logDir() + "/Logs/Base/qrxdiag.log"); }

    std::string root;
    std::unique_ptr<QRXPrintSpooler> spooler;
};

TEST_F(FilePrinter, ABufferOfNumberedLinesPrintsAsOnePdfWithThePagesTheGeometryGives) {
    printerFolder("lp1");
    std::string text;
    // 150 lines need more than one page, and the CR LF endings check that the carriage return does
    // not get into the text.
    for (int i = 1; i <= 150; ++i) text += "Line " + std::to_string(i) + " of the buffer\r\n";
    ASSERT_EQ(p_buffer_to_printer(text.data(), static_cast<long>(text.size()), "lp1"), 0) << diagnosis();
    ASSERT_EQ(documents("lp1"), std::vector<std::string>{"000001.pdf"});

    // The geometry of the device: half an inch of margin, 10 points in lines.
    QRXPrinterData printer;
    ASSERT_TRUE(spooler->getPrinter("lp1", &printer));
    // A second device for the same printer supplies the measurements, so the expected page length
    // is not a fixed number.
    auto device = spooler->createDC(printer, nullptr);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->selectFont("Courier New", -(10 * device->pixelsPerInchY() / 72)));
    int height = 0, leading = 0;
    device->textMetrics(&height, &leading);
    const int top = device->pixelsPerInchY() / 2, line = height + leading;
    // The same rule as in PrintLine: a line may still start exactly at the bottom margin, hence
    // the + 1. With a height of 6600, a margin of 300 and lines of 94, 6000 / 94 gives 63, so 64
    // lines fit.
    const int perPage = (device->verticalResolution() - top - top) / line + 1;
    ASSERT_GT(perPage, 10);
    // Below 150 the text is certain to break across pages, which is what the test is about.
    ASSERT_LT(perPage, 150);

    std::vector<std::string> pages = pagesOf(root + "/lp1/000001.pdf");
    // Rounds up: with 64 lines on a page, (150 + 63) / 64 gives 3 pages.
    ASSERT_EQ(static_cast<int>(pages.size()), (150 + perPage - 1) / perPage);
    int next = 1;
    for (size_t p = 0; p < pages.size(); ++p) {
        std::istringstream lines(pages[p]);
        std::string l;
        int onPage = 0;
        while (std::getline(lines, l)) {
            // The text layout may contain blank lines for the margins, which are not lines of the
            // buffer.
            if (l.find_first_not_of(' ') == std::string::npos) continue;
            // The left margin comes back as leading blanks, so the comparison starts at the first
            // other character.
            EXPECT_EQ(l.substr(l.find_first_not_of(' ')), "Line " + std::to_string(next) + " of the buffer");
            ++next;
            ++onPage;
        }
        // Full pages hold perPage lines and the last one the rest: with 64 on a page, page 3 has
        // 150 - 128 = 22.
        EXPECT_EQ(onPage, p + 1 < pages.size() ? perPage : 150 - perPage * static_cast<int>(p)) << "page " << p + 1;
    }
    // One past the last line, which proves that all 150 were found in order.
    EXPECT_EQ(next, 151);
}

TEST_F(FilePrinter, APrinterOnThePortFileCannotBeUsedAndItsFileStays) {
    // Written in lower case, because the port is compared without regard to case.
    printerFolder("tofile", "port=file:\ncomment=asks for a file\n");
    QRXPrinterInfo info("tofile");
    EXPECT_EQ(info.State(), 0);
    const std::string file = inst.root() + "/report.txt";
    std::ofstream(file) << "report\n";
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "tofile", "r"), 8);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(diagnosis().find("QRX0237E"), std::string::npos) << diagnosis();
    EXPECT_NE(diagnosis().find("tofile"), std::string::npos) << diagnosis();
    // The settings file is the sole entry, so no document was started for the refused printer.
    EXPECT_EQ(documents("tofile"), std::vector<std::string>{"settings"});
    // An unknown printer is refused the same way.
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "nosuchprinter", "r"), 8);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(FilePrinter, ModeRDeletesTheFileAfterAGoodPrintAndOtherModesKeepIt) {
    printerFolder("lp1");
    const std::string file = inst.root() + "/report.txt";
    std::ofstream(file) << "first\n";
    // Any mode other than "r" would do here; the file has to survive for the second print.
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "lp1", "keep"), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "lp1", "r"), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(documents("lp1"), (std::vector<std::string>{"000001.pdf", "000002.pdf"}));
    std::vector<std::string> pages = pagesOf(root + "/lp1/000002.pdf");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NE(pages[0].find("first"), std::string::npos);
    // A file that cannot be read is no good print.
    EXPECT_EQ(p_file_to_printer(file.c_str(), "lp1", "r"), 8);
    EXPECT_EQ(p_file_to_printer(nullptr, "lp1", "r"), 8);
    EXPECT_NE(diagnosis().find("QRX0220E"), std::string::npos);
}

// A spooler whose documents fail when they are handed to the printer.
class FailingSpooler : public QRXPrintSpooler {
public:
    explicit FailingSpooler(QRXPrintSpooler* real) : real_(real) {}
    bool getPrinter(const char* name, QRXPrinterData* data) override { return real_->getPrinter(name, data); }
    bool enumPrinters(bool remote, std::vector<std::string>* names) override {
        return real_->enumPrinters(remote, names);
    }
    std::unique_ptr<QRXPrintDevice> createDC(const QRXPrinterData& printer, const QRXDEVMODE* settings) override {
        struct Device : QRXPrintDevice {
            std::unique_ptr<QRXPrintDevice> real;
            int pixelsPerInchX() const override { return real->pixelsPerInchX(); }
            int pixelsPerInchY() const override { return real->pixelsPerInchY(); }
            int horizontalResolution() const override { return real->horizontalResolution(); }
            int verticalResolution() const override { return real->verticalResolution(); }
            bool selectFont(const char* f, int h) override { return real->selectFont(f, h); }
            void textMetrics(int* h, int* l) const override { real->textMetrics(h, l); }
            bool startDoc(const char* n) override { return real->startDoc(n); }
            bool startPage() override { return real->startPage(); }
            bool textOut(int x, int y, const char* t, int n) override { return real->textOut(x, y, t, n); }
            bool endPage() override { return real->endPage(); }
            bool endDoc() override { return false; }
        };
        auto d = std::make_unique<Device>();
        d->real = real_->createDC(printer, settings);
        // A refusal by the real spooler has to be passed on as null; a wrapper around no device
        // would crash at its first call.
        return d->real ? std::move(d) : nullptr;
    }

private:
    QRXPrintSpooler* real_;
};

TEST_F(FilePrinter, APrintThatFailsAfterTheDocumentWasStartedKeepsTheFileAndFails) {
    printerFolder("lp1");
    FailingSpooler failing(spooler.get());
    QRXSetPrintSpooler(&failing);
    const std::string file = inst.root() + "/only-copy.txt";
    std::ofstream(file) << "the only copy\n";
    // The text itself is printed without error and the failure shows up in EndPrinting, so the
    // result must be taken after that call or the only copy would be deleted.
    EXPECT_EQ(p_file_to_CustomizedPrinter(file.c_str(), "lp1", "r"), 8);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(diagnosis().find("QRX0237E"), std::string::npos) << diagnosis();
    EXPECT_EQ(p_buffer_to_printer("x", 1, "lp1"), 8);
    // The real endDoc was not reached, and no PDF appears in the folder.
    EXPECT_EQ(documents("lp1"), std::vector<std::string>{});
}

TEST_F(FilePrinter, BufferToFileAppendsOrReplaces) {
    const std::string file = inst.root() + "/out.txt";
    EXPECT_EQ(p_buffer_to_file("one\n", 4, file.c_str(), "w"), 0);
    EXPECT_EQ(p_buffer_to_file("two\n", 4, file.c_str(), "a"), 0);
    EXPECT_EQ(slurp(file), "one\ntwo\n");
    // The zero byte in the middle shows that the given length counts and not the end of a C
    // string.
    EXPECT_EQ(p_buffer_to_file(std::string("3\0\n", 3).data(), 3, file.c_str(), "w"), 0);
    EXPECT_EQ(slurp(file), std::string("3\0\n", 3));
    // A missing buffer gives 4; a missing name or a file that cannot be opened gives 8.
    EXPECT_EQ(p_buffer_to_file(nullptr, 4, file.c_str(), "w"), 4);
    EXPECT_EQ(p_buffer_to_file("x", 1, nullptr, "w"), 8);
    EXPECT_EQ(p_buffer_to_file("x", 1, (inst.root() + "/no/such/dir/f").c_str(), "a"), 8);
    EXPECT_NE(diagnosis().find("QRX4046E"), std::string::npos) << diagnosis();
    EXPECT_EQ(p_buffer_to_printer(nullptr, 1, "lp1"), 4);
}

// The report mode of the user administration: "ab" appends CR LF lines and
// form feeds as they are; no name is message 220.
TEST_F(FilePrinter, BufferToFileWithModeAbAppendsEveryByteAndNoNameIsMessage220) {
    const std::string file = inst.root() + "/report.txt";
    const std::string page = "\r\n line\r\n\f\r\n next\r\n";
    EXPECT_EQ(p_buffer_to_file(page.data(), static_cast<long>(page.size()), file.c_str(), "ab"), 0);
    EXPECT_EQ(p_buffer_to_file(page.data(), static_cast<long>(page.size()), file.c_str(), "ab"), 0);
    // Two identical pages one after the other show that nothing was replaced and that no line
    // ending or form feed was converted.
    EXPECT_EQ(slurp(file), page + page);
    EXPECT_EQ(p_buffer_to_file("x", 1, "", "ab"), 8);
    EXPECT_NE(diagnosis().find("QRX0220E"), std::string::npos) << diagnosis();
    // With both the buffer and the name missing, the buffer decides the result: 4, not 8.
    EXPECT_EQ(p_buffer_to_file(nullptr, 1, nullptr, "ab"), 4);
}

TEST_F(FilePrinter, TheQueueListNumbersThePrintersAndLeavesOutNamesLongerThan64) {
    printerFolder("alpha");
    // One character over the limit, while the next printer has exactly the 64 that are still
    // allowed.
    printerFolder(std::string(65, 'l'));
    printerFolder(std::string(64, 'm'));
    printerFolder("zeta");
    GkSList* list = p_get_printer_queues();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(xvt_slist_count(list), 3);
    long data = -1;
    EXPECT_STREQ(xvt_slist_get_elt(list, 0, &data), "alpha");
    // The number stored with an element is its position in the list. The name left out takes no
    // number, so 0, 1 and 2 follow without a gap.
    EXPECT_EQ(data, 0);
    EXPECT_EQ(std::string(xvt_slist_get_elt(list, 1, &data)), std::string(64, 'm'));
    EXPECT_EQ(data, 1);
    EXPECT_STREQ(xvt_slist_get_elt(list, 2, &data), "zeta");
    EXPECT_EQ(data, 2);
    EXPECT_EQ(p_free_printer_queues(list), 0);
    EXPECT_NE(diagnosis().find("QRX0289W"), std::string::npos) << diagnosis();
    fs::remove_all(root);
    fs::create_directories(root);
    // Without printers the result is null, not an empty list.
    EXPECT_EQ(p_get_printer_queues(), nullptr);
}

TEST_F(FilePrinter, ThePrinterDescriptionCarriesTheSettingsAndItsCopyOwnsItsDeviceMode) {
    // Orientation 2 is read back as landscape and paper 11 as A5.
    printerFolder("lp2", "comment=second floor\ndriver=PDF writer\norientation=2\npaper=11\ncopies=2\nstatus=0\n");
    QRXPrinterInfo info("lp2");
    ASSERT_EQ(info.State(), 1);
    EXPECT_STREQ(info.GetPrinterName(), "lp2");
    EXPECT_STREQ(info.GetComment(), "second floor");
    EXPECT_STREQ(info.GetDriverName(), "PDF writer");
    EXPECT_EQ(info.GetOrientation(), QRXPrinterInfo::landscape);
    EXPECT_EQ(info.GetPaperSize(), QRXPrinterInfo::A5);
    ASSERT_NE(info.GetDriverData(), nullptr);
    EXPECT_EQ(info.GetDriverData()->dmCopies, 2);
    QRXPrinterInfo copy(info);
    // Different addresses show that the copy has its own block. Sharing one would let the changes
    // below reach info and have both destructors free it.
    ASSERT_NE(copy.GetDriverData(), info.GetDriverData());
    copy.SetOrientation(QRXPrinterInfo::portrait);
    copy.SetPaperSize(QRXPrinterInfo::letter);
    copy.SetNumberOfCopies(5);
    EXPECT_EQ(copy.GetOrientation(), QRXPrinterInfo::portrait);
    EXPECT_EQ(copy.GetDriverData()->dmPaperSize, 1);
    EXPECT_EQ(copy.GetDriverData()->dmCopies, 5);
    // The original keeps its orientation although the copy was turned to portrait.
    EXPECT_EQ(info.GetOrientation(), QRXPrinterInfo::landscape);
    // 9 is outside the enum's range, so the call is refused and the letter size set before
    // remains.
    copy.SetPaperSize(static_cast<QRXPrinterInfo::PaperSizeType>(9));
    EXPECT_EQ(copy.GetPaperSize(), QRXPrinterInfo::letter);

    // Values that match no known code still give a usable printer; the getters fall back to
    // landscape and legal and trace the fact.
    printerFolder("odd", "orientation=7\npaper=99\n");
    QRXPrinterInfo odd("odd");
    EXPECT_EQ(odd.GetOrientation(), QRXPrinterInfo::landscape);
    EXPECT_EQ(odd.GetPaperSize(), QRXPrinterInfo::legal);
    const std::string base = slurp(inst.logDir() + "/Traces/Base/qrxbase.trc");
    EXPECT_NE(base.find("Unknown orientation!"), std::string::npos);
    EXPECT_NE(base.find("Unknown paper size!"), std::string::npos);

    // A landscape A5 printer prints on such pages.
    ASSERT_EQ(p_buffer_to_printer("wide", 4, "lp2"), 0);
    ASSERT_TRUE(fs::exists(root + "/lp2/000001.pdf"));
    zibol::test::Child tool("/usr/bin/pdfinfo", {root + "/lp2/000001.pdf"});
    int status = 0;
    ASSERT_TRUE(tool.wait(60s, &status));
    // An upright A5 page is 420 points wide and 595 high, so the width of 595 in front shows that
    // both the paper and the orientation reached the document.
    EXPECT_NE(tool.output().find("595 x 420 pts (A5)"), std::string::npos) << tool.output();
}

}  // namespace
