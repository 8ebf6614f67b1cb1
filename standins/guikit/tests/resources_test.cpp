// The layout of every resource file of the tree at the kit's fonts: each
// control lies inside its window's client area and each text fits its
// rectangle (wrapped at words); and the text control's wrapping, ellipsis and
// tooltip when a text is set that does not fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "kit.h"
#include "common/restree.h"

namespace {

namespace fs = std::filesystem;

// Parses resource text into a gk::Resources local to each test and checks the layout at two
// levels. Some tests hand the parsed result to gk::layoutFaults, which returns its findings as
// texts; others build a window with gk::buildTop and read the Qt widgets, reached from a control's
// id through the window's controls map and gk::find. The tests of gk::KitText make that widget
// directly under a plain QWidget. Widgets are shown before their visible state is read, and the
// built windows also need a round of event processing for their scroll bars.
class GuiResources : public gktest::OffscreenSuite {};

TEST_F(GuiResources, EveryControlOfEveryResourceFileLiesInsideItsWindowAndEveryTextFits) {
    std::vector<fs::path> files = gktest::resourceFiles();
    std::vector<std::string> names;
    for (const fs::path& f : files) names.push_back(f.filename().string());
    // These names guard the search itself: if it found no files, the loop below would pass without
    // checking anything.
    for (const char* known : {"menuwndw.res", "useradm.res", "printopr.res", "guikit_demo.res"})
        EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        // A fresh object per file, so that no window of one file is still there when the next is
        // checked.
        gk::Resources res;
        std::string error;
        ASSERT_TRUE(gk::parseResources(gktest::slurp(file).c_str(), res, error)) << error;
        // The faults are joined so that one failure prints all of a file's faults and the loop
        // goes on to the next file; a file that does not parse ends the test.
        std::string faults;
        for (const std::string& f : gk::layoutFaults(res)) faults += f + "\n";
        EXPECT_EQ(faults, "");
    }
}

TEST_F(GuiResources, LayoutFaultsNameControlsOutsideTheirWindowAndTextsThatDoNotFit) {
    gk::Resources res;
    std::string error;
    // Texts 1 and 2 are equally wide, but 1 has 60 pixels of height and 2 only 18, so only 2 is a
    // fault. Both end at x 200, the client width, which still counts as inside; the list ends at
    // 220 and the button starts at -1.
    ASSERT_TRUE(gk::parseResources(R"(dialog 7 "D" rect 0 0 200 100
  text 1 "A sentence long enough to need a second line of the rectangle." rect 0 0 200 60
  text 2 "A sentence long enough to need a second line that it has not." rect 0 60 200 78
  list 3 "" rect 10 10 220 90
  button 4 "OK" rect -1 80 60 100
end
)",
                                    res, error))
        << error;
    std::vector<std::string> faults = gk::layoutFaults(res);
    // Must stop the test on a wrong count, because the lines below index the vector.
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0].rfind("dialog 7 text 2: ", 0), 0u) << faults[0];
    EXPECT_EQ(faults[1], "dialog 7 control 3: rect 10 10 220 90 lies outside the client area 200x100");
    EXPECT_EQ(faults[2], "dialog 7 control 4: rect -1 80 60 100 lies outside the client area 200x100");
}

TEST_F(GuiResources, ATextWrapsInItsRectangleAndIsElidedWithItsWholeTextAsTooltipWhenItDoesNotFit) {
    const QString sentence = "Select the information that should be displayed on the title line of the main "
                             "application windows:";
    // Declared before the texts made under it, so each text is destroyed first and the parent
    // never deletes a child that a unique_ptr owns.
    QWidget parent;
    parent.resize(2100, 400);
    parent.show();
    // The cases' heights are multiples of the measured line: with a line of 15 pixels they are 17,
    // 60 and 17.
    const int lineHeight = QFontMetrics(gk::controlFont(0)).height();
    const struct Case {
        const char* what;
        int width, height;
        bool whole;
    } cases[] = {
        {"one line wide enough", 2000, lineHeight + 2, true},
        {"wrapped into three lines", 260, 4 * lineHeight, true},
        {"too small even wrapped", 260, lineHeight + 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto text = std::make_unique<gk::KitText>(sentence, &parent);
        // The rectangle comes after the text, so the fit has to be worked out again when the size
        // changes.
        text->setGeometry(0, 0, c.width, c.height);
        text->show();
        EXPECT_EQ(text->fullText(), sentence);
        if (c.whole) {
            EXPECT_EQ(text->text().toStdString(), sentence.toStdString());
            EXPECT_EQ(text->toolTip().toStdString(), "");
        } else {
            EXPECT_TRUE(text->text().endsWith(QString::fromUtf8("\u2026"))) << text->text().toStdString();
            // Without its last character, the ellipsis, and the blank before it, the shown text
            // must be a beginning of the sentence.
            EXPECT_TRUE(sentence.startsWith(text->text().chopped(1).trimmed())) << text->text().toStdString();
            EXPECT_EQ(text->toolTip().toStdString(), sentence.toStdString());
        }
        // A new text is measured again; one that fits drops the tooltip.
        text->setFullText("Short");
        EXPECT_EQ(text->text().toStdString(), "Short");
        EXPECT_EQ(text->toolTip().toStdString(), "");
    }
}

// A heading in a larger fixed font than its one-line rectangle was laid out
// for is drawn whole: the rectangle grows to the font's line.
TEST_F(GuiResources, ATextInAFontTallerThanItsRectangleGrowsToTheLineInsteadOfBeingElided) {
    QWidget parent;
    parent.resize(600, 200);
    parent.show();
    QFont big("Monospace");
    big.setStyleHint(QFont::TypeWriter);
    big.setPointSize(11);
    const QString heading = " BIC             Bank name  ";
    auto text = std::make_unique<gk::KitText>(heading, &parent);
    // Two pixels less than a line of the big font: for a line of 18 the rectangle is 16 high and
    // must grow to at least 18.
    text->setGeometry(8, 32, 322, QFontMetrics(big).height() - 2);
    text->show();
    // Set after the rectangle, so the font change alone must make the text grow.
    text->setFont(big);
    EXPECT_EQ(text->text().toStdString(), heading.toStdString());
    EXPECT_EQ(text->toolTip().toStdString(), "");
    EXPECT_GE(text->height(), QFontMetrics(big).height());
}

TEST_F(GuiResources, AListWiderThanItsWindowEndsAtTheEdgeAndScrollsToItsLongLines) {
    gk::Resources res;
    std::string error;
    ASSERT_TRUE(gk::parseResources("dialog 9 \"D\" rect 0 0 300 200\n  list 1 \"\" rect 10 10 500 190 fixed\nend\n", res,
                                    error))
        << error;
    gk::Obj* dlg = gk::buildTop(res.windows.at(9), true, 0);
    ASSERT_NE(dlg, nullptr);
    auto* list = dynamic_cast<QListWidget*>(gk::find(dlg->controls.at(1))->widget);
    ASSERT_NE(list, nullptr);
    // The resource gives edges, QRect a position and size: the right edge 500 is cut to the
    // client's 300, which leaves a width of 300 - 10 = 290.
    EXPECT_EQ(list->geometry(), QRect(10, 10, 290, 180));
    // Even at 3 pixels a letter this line needs 360, more than the list's 290.
    list->addItem(QString(120, 'x'));
    dlg->widget->show();
    QApplication::processEvents();
    EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
    EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
    delete dlg->widget;
}

}  // namespace

namespace {

// A list with more lines than its rectangle holds, and a multi-line text
// longer than its rectangle (a message's details), scroll to their end; the
// text wraps at the rectangle's width rather than running past it.
TEST_F(GuiResources, AListOrTextLongerThanItsRectangleScrollsToItsEnd) {
    gk::Resources res;
    std::string error;
    ASSERT_TRUE(gk::parseResources("window 9 \"W\" rect 0 0 400 300\n"
                                   "  list 1 \"\" rect 10 10 390 140 fixed\n"
                                   "  mltext 2 \"\" rect 10 150 390 290 readonly\n"
                                   "end\n",
                                   res, error))
        << error;
    gk::Obj* win = gk::buildTop(res.windows.at(9), false, 0);
    ASSERT_NE(win, nullptr);
    auto* list = dynamic_cast<QListWidget*>(gk::find(win->controls.at(1))->widget);
    auto* text = dynamic_cast<QPlainTextEdit*>(gk::find(win->controls.at(2))->widget);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(text, nullptr);
    for (int i = 0; i < 60; ++i) list->addItem(QString("line %1").arg(i));
    QString details;
    for (int i = 0; i < 40; ++i) details += QString("word%1 ").arg(i).repeated(6) + "\n";
    text->setPlainText(details);
    win->widget->show();
    QApplication::processEvents();
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    list->scrollToBottom();
    QApplication::processEvents();
    // Both rectangles are in viewport coordinates; a last line that is only partly scrolled into
    // view fails.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(59))));
    EXPECT_TRUE(text->verticalScrollBar()->isVisible());
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(text->horizontalScrollBar()->isVisible());  // wrapped, not cut
    // Wrapping is display only and must add no line breaks to the text.
    EXPECT_EQ(text->toPlainText(), details);
    // Fetched first because win is not used once its own handle is forgotten; the controls go
    // before it, as the loop still reads win->controls.
    QWidget* widget = win->widget;
    for (const auto& [ctlId, handle] : win->controls) gk::forget(handle);
    gk::forget(win->id);
    delete widget;
}

}  // namespace
