// Every window and dialog of every resource file of the tree, built by the kit
// and shown headless: what each control draws is whole (no "…" that its text
// did not have, no text cut at its control's edge) and lies clear of every
// other control. A list heading starts where its list's lines start.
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
#include <cstdlib>
#include <filesystem>

#include "kit.h"
#include "common/restree.h"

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
        ASSERT_TRUE(gk::parseResources(gktest::readFile(file).c_str(), gk::resources(), error)) << error;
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
