// Every window and dialog of every resource file of the tree, built by the kit
// and shown headless: what each control draws is whole (no "…" that its text
// did not have, no text cut at its control's edge) and lies clear of every
// other control. A list heading starts where its list's lines start, and the
// headings of the programs' lists stand over their fields.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>

#include "cardcolumns.h"
#include "common/restree.h"
#include "kit.h"
#include "lgdcolumns.h"
#include "printcolumns.h"

namespace {

namespace fs = std::filesystem;

class GuiRender : public gktest::OffscreenSuite {};

std::string rectText(const QRect& r) {
    return std::to_string(r.left()) + " " + std::to_string(r.top()) + " " + std::to_string(r.right() + 1) + " " +
           std::to_string(r.bottom() + 1);
}

// A control's drawn text: the rectangle it covers in its window's client
// area, and whether it is drawn whole.
struct Drawn {
    int id = 0;
    QRect text;   // empty: the control draws no text of its own
    bool whole = true;
    std::string what;
};

Drawn drawnText(const gk::Obj* ctl) {
    Drawn d;
    d.id = ctl->resId;
    QWidget* w = ctl->widget;
    const QRect at = w->geometry();
    const QFontMetrics fm(w->font());
    if (auto* t = dynamic_cast<gk::KitText*>(w)) {
        const QString shown = t->text();
        d.what = "\"" + t->fullText().toStdString() + "\"";
        if (shown.isEmpty()) return d;
        const QString ellipsis = QString::fromUtf8("\u2026");
        d.whole = shown == t->fullText() || (shown.contains(ellipsis) == t->fullText().contains(ellipsis) &&
                                            shown.count(ellipsis) == t->fullText().count(ellipsis));
        d.text = fm.boundingRect(t->contentsRect(), int(t->alignment()) | Qt::TextWordWrap, shown)
                     .translated(at.topLeft());
        d.whole = d.whole && t->contentsRect().contains(d.text.translated(-at.topLeft()));
        return d;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QString label = b->text();
        label.remove(QRegularExpression("&(?!&)"));
        d.what = "\"" + label.toStdString() + "\"";
        if (label.isEmpty()) return d;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        QRect room;
        if (qobject_cast<QPushButton*>(b) != nullptr) {
            room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            const QRect textRect = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                                       QSize(fm.horizontalAdvance(label), fm.height()), room);
            d.text = textRect.translated(at.topLeft());
            d.whole = room.width() >= fm.horizontalAdvance(label);
        } else {
            room = b->style()->subElementRect(qobject_cast<QCheckBox*>(b) != nullptr ? QStyle::SE_CheckBoxContents
                                                                                     : QStyle::SE_RadioButtonContents,
                                              &opt, b);
            d.text = QRect(room.left(), room.top() + (room.height() - fm.height()) / 2, fm.horizontalAdvance(label),
                           fm.height())
                         .translated(at.topLeft());
            d.whole = room.right() + 1 >= room.left() + fm.horizontalAdvance(label);
        }
        return d;
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        d.what = "\"" + g->title().toStdString() + "\"";
        if (g->title().isEmpty()) return d;
        d.text = QRect(at.left(), at.top(), fm.horizontalAdvance(g->title()) + 8, fm.height());
        d.whole = d.text.width() <= at.width();
    }
    return d;
}

// The faults of a shown window: controls whose text is not drawn whole, and
// drawn texts that run into another control.
std::vector<std::string> renderFaults(const gk::ResWindow& def, const gk::Obj* top) {
    std::vector<std::string> faults;
    const std::string where = std::string(def.dialog ? "dialog " : "window ") + std::to_string(def.id);
    std::vector<const gk::Obj*> ctls;
    for (const auto& [id, handle] : top->controls) {
        const gk::Obj* c = gk::find(handle);
        if (c != nullptr && c->widget != nullptr && !c->widget->isHidden()) ctls.push_back(c);
    }
    for (const gk::Obj* c : ctls) {
        const Drawn d = drawnText(c);
        if (d.text.isEmpty()) continue;
        if (!d.whole)
            faults.push_back(where + " control " + std::to_string(d.id) + " " + d.what + " is cut: drawn at " +
                             rectText(d.text) + " in " + rectText(c->widget->geometry()));
        for (const gk::Obj* o : ctls) {
            // Controls that start at the same point are alternatives that
            // the program shows one at a time.
            if (o == c || o->widget->geometry().topLeft() == c->widget->geometry().topLeft()) continue;
            // A group box frames the controls inside it; only its title is its own.
            QRect other = o->widget->geometry();
            if (qobject_cast<QGroupBox*>(o->widget) != nullptr || dynamic_cast<gk::KitText*>(o->widget) != nullptr) {
                other = drawnText(o).text;
                if (other.isEmpty() || o->resId < c->resId) continue;  // each pair of texts once
            }
            if (qobject_cast<QGroupBox*>(c->widget) != nullptr && c->widget->geometry().contains(other)) continue;
            if (d.text.intersects(other))
                faults.push_back(where + " control " + std::to_string(d.id) + " " + d.what + " drawn at " +
                                 rectText(d.text) + " runs into control " + std::to_string(o->resId) + " at " +
                                 rectText(other));
        }
    }
    return faults;
}

// The leftmost column of rect in picture that holds ink (a pixel darker than
// mid grey), or -1.
int firstInk(const QImage& picture, const QRect& rect) {
    for (int x = std::max(0, rect.left()); x <= std::min(picture.width() - 1, rect.right()); ++x)
        for (int y = std::max(0, rect.top()); y <= std::min(picture.height() - 1, rect.bottom()); ++y)
            if (qGray(picture.pixel(x, y)) < 128) return x;
    return -1;
}

// The faults of a shown window's list headings: a heading (a fixed-font text
// just above a fixed-font list, at its left edge) whose first letter is not drawn in the column
// where the list draws the same text as a line.
std::vector<std::string> headingFaults(const gk::ResWindow& def, const gk::Obj* top) {
    std::vector<std::string> faults;
    for (const gk::ResControl& list : def.controls) {
        const bool fixed = (list.flags & GK_F_FIXEDFONT) != 0;
        auto* l = list.type == GK_CTL_LISTBOX && fixed ? qobject_cast<QListWidget*>(gk::find(top->controls.at(list.id))->widget)
                                              : nullptr;
        if (l == nullptr) continue;
        for (const gk::ResControl& text : def.controls) {
            const int gap = list.rect.top - text.rect.bottom;
            auto* t = dynamic_cast<gk::KitText*>(gk::find(top->controls.at(text.id))->widget);
            if (t == nullptr || (text.flags & GK_F_FIXEDFONT) == 0 || gap < 0 || gap > 8 || std::abs(text.rect.left - list.rect.left) > 4 ||
                t->text().trimmed().isEmpty())
                continue;
            l->clear();
            l->addItem(t->text());
            QApplication::processEvents();
            const QImage picture = top->client->grab().toImage();
            const int heading = firstInk(picture, t->geometry());
            const QRect line = l->visualItemRect(l->item(0)).translated(l->viewport()->mapTo(top->client, QPoint()));
            const int column = firstInk(picture, line);
            l->clear();
            if (heading != column)
                faults.push_back(std::string(def.dialog ? "dialog " : "window ") + std::to_string(def.id) + " heading " +
                                 std::to_string(text.id) + " starts at x " + std::to_string(heading) + ", list " +
                                 std::to_string(list.id) + "'s lines at x " + std::to_string(column));
        }
    }
    return faults;
}

// Shows a window that the kit has built, hands it to check and removes it again.
template <typename Check>
void withShown(gk::Obj* top, Check check) {
    ASSERT_NE(top, nullptr);
    top->widget->show();
    QApplication::processEvents();
    check(top);
    QWidget* widget = top->widget;
    for (const auto& [ctlId, handle] : top->controls) gk::forget(handle);
    gk::forget(top->id);
    delete widget;
}

TEST_F(GuiRender, RenderFaultsNameCutTextsAndTextsDrawnIntoAnotherControl) {
    std::string error;
    gk::resources() = gk::Resources();
    ASSERT_TRUE(gk::parseResources(R"(dialog 7 "D" rect 0 0 400 200
  text 1 "A heading far too long for the little rectangle it was given here" rect 10 10 60 30
  text 2 "Name of the account holder" rect 10 50 300 70
  edit 3 "" rect 120 50 300 72
  check 4 "A check box with a long label" rect 10 100 60 120
  button 5 "OK" rect 10 150 110 176
  text 6 "Alternative" rect 200 150 300 170
  text 7 "Other one" rect 200 150 300 170
end
)",
                                    gk::resources(), error))
        << error;
    withShown(gk::buildTop(gk::resources().windows.at(7), true, 0), [](gk::Obj* top) {
        std::vector<std::string> faults = renderFaults(gk::resources().windows.at(7), top);
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        ASSERT_EQ(faults.size(), 3u) << all;
        EXPECT_EQ(faults[0].rfind("dialog 7 control 1 \"A heading far too long", 0), 0u) << faults[0];
        EXPECT_NE(faults[0].find(" is cut"), std::string::npos) << faults[0];
        EXPECT_EQ(faults[1].rfind("dialog 7 control 2 \"Name of the account holder\" drawn at", 0), 0u) << faults[1];
        EXPECT_NE(faults[1].find("runs into control 3 at 120 50 300 72"), std::string::npos) << faults[1];
        EXPECT_EQ(faults[2].rfind("dialog 7 control 4 \"A check box with a long label\" is cut", 0), 0u) << faults[2];
    });
}

TEST_F(GuiRender, EveryWindowAndDialogOfEveryResourceFileDrawsItsTextsWholeAndClearOfEachOther) {
    const std::vector<fs::path> files = gktest::resourceFiles();
    ASSERT_GT(files.size(), 10u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::string error;
        gk::resources() = gk::Resources();
        ASSERT_TRUE(gk::parseResources(gktest::slurp(file).c_str(), gk::resources(), error)) << error;
        std::string faults;
        for (const auto& [id, def] : gk::resources().windows) {
            withShown(gk::buildTop(def, def.dialog, 0), [&](gk::Obj* top) {
                for (const std::string& f : renderFaults(def, top)) faults += f + "\n";
                for (const std::string& f : headingFaults(def, top)) faults += f + "\n";
                // GUIKIT_RENDER_DIR keeps a picture of each window to look at.
                if (const char* dir = std::getenv("GUIKIT_RENDER_DIR"))
                    top->widget->grab().save(QString::fromStdString(std::string(dir) + "/" + file.stem().string() +
                                                                    "_" + std::to_string(id) + ".png"));
            });
        }
        EXPECT_EQ(faults, "");
    }
}

}  // namespace

namespace {

// A list whose lines differ in length (a right's name after a short one)
// draws each line whole: none is cut to the first line's width with "…".
TEST_F(GuiRender, EveryLineOfAListIsDrawnWholeWhateverTheFirstLineIsLong) {
    std::string error;
    gk::resources() = gk::Resources();
    ASSERT_TRUE(gk::parseResources("dialog 8 \"D\" rect 0 0 400 300\n"
                                   "  list 1 \"\" rect 10 10 300 290 multiple\n"
                                   "  list 2 \"\" rect 310 10 390 290 fixed\n"
                                   "end\n",
                                   gk::resources(), error))
        << error;
    // The program fills its lists before its dialog is shown, in one insert.
    gk::Obj* top = gk::buildTop(gk::resources().windows.at(8), true, 0);
    for (int id : {1, 2}) {
        GkSList* lines = xvt_slist_create();
        for (const char* line : {"7", "101", "2101 Start and stop the automatic print of message queues", "2102"})
            xvt_slist_add_at_elt(lines, nullptr, line, 0);
        xvt_list_add(top->controls.at(id), -1, lines);
        xvt_slist_destroy(lines);
    }
    withShown(top, [](gk::Obj* top) {
        for (int id : {1, 2}) {
            SCOPED_TRACE(id);
            auto* list = qobject_cast<QListWidget*>(gk::find(top->controls.at(id))->widget);
            ASSERT_NE(list, nullptr);
            const QFontMetrics fm(list->font());
            for (int row = 0; row < list->count(); ++row) {
                const QString line = list->item(row)->text();
                EXPECT_GE(list->visualItemRect(list->item(row)).width(), fm.horizontalAdvance(line))
                    << line.toStdString();
            }
            // The longest line reaches past the list: the list scrolls to it.
            EXPECT_GT(list->horizontalScrollBar()->maximum(), 0);
        }
    });
}

}  // namespace

namespace {

// The mnemonic marker of a menu title ("&") and of a button ("~") becomes the
// letter Qt underlines; an underscore of the title is the title's own text.
TEST_F(GuiRender, MnemonicMarkersBecomeTheUnderlinedLetterAndUnderscoresStayText) {
    std::string error;
    gk::resources() = gk::Resources();
    ASSERT_TRUE(gk::parseResources("window 5 \"W\" rect 0 0 300 100 menu 1000\n"
                                   "  button 1 \"~New\" rect 10 10 110 36\n"
                                   "end\n"
                                   "menubar 1000\n"
                                   "  popup 1001 \"&User_List\"\n"
                                   "    item 1005 \"&Select all\\tCtrl+A\"\n"
                                   "  end\n"
                                   "end\n",
                                   gk::resources(), error))
        << error;
    withShown(gk::buildTop(gk::resources().windows.at(5), false, 0), [](gk::Obj* top) {
        QMenu* popup = top->popups.at(1001);
        EXPECT_EQ(popup->title().toStdString(), "&User_List");
        EXPECT_EQ(QKeySequence::mnemonic(popup->title()), QKeySequence(Qt::ALT | Qt::Key_U));
        EXPECT_EQ(top->items.at(1005)->text().toStdString(), "&Select all");
        EXPECT_EQ(top->items.at(1005)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        auto* button = qobject_cast<QPushButton*>(gk::find(top->controls.at(1))->widget);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(QKeySequence::mnemonic(button->text()), QKeySequence(Qt::ALT | Qt::Key_N));
    });
}

}  // namespace

namespace {

// A program's list heading as its program lays it out: the resource file, its
// window, list and heading controls, the list's line format with the field
// the heading starts at, the words of each field's heading, and a line of the
// format whose every field is filled to its width without a blank.
struct ListHeading {
    const char* program;
    const char* resourceFile;
    int window, list, heading;
    const char* format;
    int firstField;
    std::vector<int> words;
    std::string line;
    std::vector<std::string> fields;  // the values of the line, in field order
};

std::string filledLine(const char* format, const std::vector<std::string>& v) {
    char text[256];
    if (v.size() == 4 && std::string(format).find("%10d") != std::string::npos)
        std::snprintf(text, sizeof text, format, v[0].c_str(), v[1].c_str(), std::atoi(v[2].c_str()), v[3].c_str());
    else if (v.size() == 4)
        std::snprintf(text, sizeof text, format, v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str());
    else
        std::snprintf(text, sizeof text, format, v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str(), v[4].c_str(),
                      v[5].c_str(), v[6].c_str());
    return text;
}

// Each heading of the lists of lgdusers, printopr and iccardui starts over
// the values of its field, as drawn: its first letter in the pixel column of
// its field's first character; a heading wider than the room up to the next
// field ends a blank before that field instead, still standing over its own.
TEST_F(GuiRender, ProgramListHeadingsStartOverTheirFieldsValues) {
    const std::string root = GUIKIT_SOURCE_ROOT;
    // Letters differ by a pixel in where their ink starts; a column is 7 or more.
    constexpr int kInkSlack = 1;
    const std::vector<std::string> users = {"U234567890", std::string(25, 'N'), std::string(15, 'H'),
                                            std::string(15, 'T')};
    const std::vector<std::string> queues = {"Q2345678", std::string(46, 'P'), "1234567890", "S234567890"};
    const std::vector<std::string> cards = {"S2", "D2345678", std::string(14, 'A'), std::string(19, '8'),
                                            "USER", std::string(20, 'N'), std::string(15, 'C')};
    const ListHeading cases[] = {
        {"lgdusers", "/ufm/lgdusers/lgdusers.res", 101, 3, 4, LGD_LINE_FORMAT, 0,
         {std::begin(LGD_HEADING_WORDS), std::end(LGD_HEADING_WORDS)}, filledLine(LGD_LINE_FORMAT, users), users},
        {"printopr", "/msgproc/printopr/printopr.res", 101, 5, 6, PRINTOPR_ROW_FORMAT, 0,
         {std::begin(PRINTOPR_HEADING_WORDS), std::end(PRINTOPR_HEADING_WORDS)},
         filledLine(PRINTOPR_ROW_FORMAT, queues), queues},
        {"iccardui", "/use/icc/iccardui/iccardui.res", 101, 1, 2, CARD_LINE_FORMAT, 0,
         {std::begin(CARD_HEADING_WORDS), std::end(CARD_HEADING_WORDS)}, filledLine(CARD_LINE_FORMAT, cards), cards},
        {"iccardui", "/use/icc/iccardui/iccardui.res", 101, 1, 3, CARD_LINE_FORMAT, CARD_HEADING2_FIRST_FIELD,
         {std::begin(CARD_HEADING2_WORDS), std::end(CARD_HEADING2_WORDS)}, filledLine(CARD_LINE_FORMAT, cards),
         cards},
    };
    for (const ListHeading& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " heading " + std::to_string(c.heading));
        std::string error;
        gk::resources() = gk::Resources();
        ASSERT_TRUE(gk::parseResources(gktest::slurp(root + c.resourceFile).c_str(), gk::resources(), error))
            << error;
        const gk::ResWindow& def = gk::resources().windows.at(c.window);
        gk::Obj* top = gk::buildTop(def, false, 0);
        ASSERT_NE(top, nullptr);
        const QString original = dynamic_cast<gk::KitText*>(gk::find(top->controls.at(c.heading))->widget)->fullText();
        ASSERT_TRUE(gk_list_set_heading(top->controls.at(c.list), top->controls.at(c.heading), nullptr, c.format,
                                        c.firstField, c.words.data(), static_cast<int>(c.words.size())));
        xvt_list_add(top->controls.at(c.list), -1, c.line.c_str());
        withShown(top, [&](gk::Obj* top) {
            auto* heading = dynamic_cast<gk::KitText*>(gk::find(top->controls.at(c.heading))->widget);
            auto* list = qobject_cast<QListWidget*>(gk::find(top->controls.at(c.list))->widget);
            // The heading's words are the resource's, in their order.
            EXPECT_EQ(heading->fullText().simplified(), original.simplified());
            EXPECT_EQ(heading->text(), heading->fullText()) << "the heading is cut";
            const QImage picture = top->client->grab().toImage();
            if (const char* dir = std::getenv("GUIKIT_RENDER_DIR"))
                picture.save(QString::fromStdString(std::string(dir) + "/" + c.program + "_heading" +
                                                    std::to_string(c.heading) + ".png"));
            const QRect row = list->visualItemRect(list->item(0)).translated(list->viewport()->mapTo(top->client, QPoint()));
            const int lineX = firstInk(picture, row);
            const int headingX = firstInk(picture, heading->geometry());
            const QFontMetrics fm(list->font());
            // The x of a character column counted from a drawn one.
            auto columnX = [&](int x0, int columns) { return x0 + fm.horizontalAdvance(QString(columns, ' ')); };
            ASSERT_GE(lineX, 0);
            ASSERT_GE(headingX, 0);
            // The field starts of the line, in characters, from its drawn values.
            std::vector<int> fieldAt;
            size_t from = 0;
            for (const std::string& v : c.fields) {
                from = c.line.find(v, from);
                ASSERT_NE(from, std::string::npos) << v;
                fieldAt.push_back(static_cast<int>(from));
                from += v.size();
            }
            // Each heading's start in the heading's text, in order.
            const QStringList tokens = original.split(' ', Qt::SkipEmptyParts);
            const std::string shown = heading->fullText().toStdString();
            const size_t lead = shown.find_first_not_of(' ');
            size_t at = 0;
            int token = 0;
            for (size_t i = 0; i < c.words.size(); ++i) {
                const std::string title = tokens.mid(token, c.words[i]).join(' ').toStdString();
                token += c.words[i];
                at = shown.find(title, at);
                ASSERT_NE(at, std::string::npos) << title;
                // Pixel columns: the heading's from its first letter, the line's from its first value.
                const int titleX = columnX(headingX, static_cast<int>(at - lead));
                const int field = c.firstField + static_cast<int>(i);
                const int fieldX = columnX(lineX, fieldAt[field] - fieldAt[0]);
                const bool last = static_cast<size_t>(field + 1) >= fieldAt.size();
                const int room = last ? INT_MAX : fieldAt[field + 1] - fieldAt[field] - 1;
                if (static_cast<int>(title.size()) <= room) {
                    EXPECT_NEAR(titleX, fieldX, kInkSlack) << title;
                } else {
                    const int nextX = columnX(lineX, fieldAt[field + 1] - fieldAt[0]);
                    EXPECT_NEAR(columnX(titleX, static_cast<int>(title.size() + 1)), nextX, kInkSlack) << title;
                    EXPECT_LE(titleX, fieldX) << title;
                }
                at += title.size();
            }
        });
    }
}

}  // namespace
