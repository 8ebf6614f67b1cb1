// Drawing in a window's client area: the client keeps a picture of what the
// program drew (so that drawing may happen at any time, as with a window
// painted directly), shows it when Qt repaints, and reports mouse clicks.
// Bitmaps, font metrics and the palette calls that have no meaning here.
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>

#include "kit.h"

namespace gk {

namespace {

// Keeps a pixmap per window canvas and routes every drawing call through it. A gk_dw_ function
// hands a lambda to paint, which finds the canvas from the window number, runs the lambda on the
// pixmap and schedules a repaint; paintEvent then only copies the pixmap to the screen. Mouse
// clicks and resizes go the other way, as events through deliver. Bitmaps live in a table shared
// by the whole process and are named by number.
class KitCanvas : public QWidget {
public:
    explicit KitCanvas(QWidget* parent) : QWidget(parent) {}

    // The picture to draw on, as large as the client area.
    QPixmap& picture() {
        // The picture follows the widget's size only when something is drawn. Growing from 100x50
        // to 200x50 keeps the old pixels at the top left and fills the rest with the window
        // colour; shrinking crops. With a zero width or height the old picture stays, possibly
        // null, which paint checks for.
        if (picture_.size() != size() && width() > 0 && height() > 0) {
            QPixmap grown(size());
            grown.fill(palette().color(QPalette::Window));
            if (!picture_.isNull()) {
                QPainter p(&grown);
                p.drawPixmap(0, 0, picture_);
            }
            picture_ = grown;
        }
        return picture_;
    }
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull()) return;
        QPainter p(this);
        p.drawPixmap(0, 0, picture_);
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        Obj* o = objOfWidget(this);
        // Posted rather than delivered here, so the program's handler runs from the event loop and
        // not inside Qt's resize handling.
        if (o != nullptr && o->kind != OBJ_CONTROL && o->created && !o->destroying) postUpdate(o->id);
    }
    void mousePressEvent(QMouseEvent* e) override { mouse(e, GK_E_MOUSE_DOWN); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(e, GK_E_MOUSE_UP); }
    // Qt sends this in place of the second press, so a double click arrives as DOWN, UP, DBL, UP.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(e, GK_E_MOUSE_DBL); }

private:
    void mouse(QMouseEvent* e, int type) {
        Obj* o = objOfWidget(this);
        if (o == nullptr || o->kind == OBJ_CONTROL || !o->created || o->destroying) return;
        GkEvent ev;
        ev.type = type;
        ev.x = static_cast<int>(e->position().x());
        ev.y = static_cast<int>(e->position().y());
        ev.button = e->button() == Qt::RightButton ? 2 : e->button() == Qt::MiddleButton ? 3 : 1;
        deliver(o, ev);
    }
    QPixmap picture_;
};

KitCanvas* canvasOf(GkWin win) {
    Obj* o = findWindowOf(win);
    return o != nullptr ? dynamic_cast<KitCanvas*>(o->client) : nullptr;
}

QColor color(GkColor c, const QWidget* w) {
    // Tested first because this value stands for the palette's colour and must not be split into
    // channels. Other values are 0xRRGGBB: 0xFF8000 gives 255, 128, 0.
    if (c == GK_COLOR_BACKGROUND) return w->palette().color(QPalette::Window);
    return QColor(static_cast<int>((c >> 16) & 0xff), static_cast<int>((c >> 8) & 0xff), static_cast<int>(c & 0xff));
}

// Right and bottom are exclusive: left 10 and right 30 give width 20, with column 29 the last one
// covered.
QRect rectOf(const GkRect* r) { return QRect(r->left, r->top, r->right - r->left, r->bottom - r->top); }

std::map<long, QPixmap>& bitmaps() {
    static std::map<long, QPixmap> b;
    return b;
}
// Starts at 1 because gk_bitmap_load returns 0 for failure; numbers are not reused after a free.
long nextBitmap = 1;

// Runs draw with a painter on win's picture and shows the result.
template <typename Draw>
void paint(GkWin win, Draw draw) {
    KitCanvas* c = canvasOf(win);
    if (c == nullptr) return;
    QPixmap& pic = c->picture();
    if (pic.isNull()) return;
    {
        QPainter p(&pic);
        draw(p, c);
    }
    c->update();
}

}  // namespace

QWidget* newCanvas(QWidget* parent) { return new KitCanvas(parent); }

void postUpdate(GkWin win) {
    // Captures the number, not the Obj pointer: the object may be gone when the timer fires, so it
    // is looked up and its state checked again. Calls are not merged; two calls can deliver two
    // updates.
    QTimer::singleShot(0, [win]() {
        Obj* o = find(win);
        if (o == nullptr || !o->created || o->destroying || ending()) return;
        GkEvent ev;
        ev.type = GK_E_UPDATE;
        deliver(o, ev);
    });
}

}  // namespace gk

using namespace gk;

void gk_dw_clear(GkWin win, GkColor c) {
    paint(win, [c](QPainter& p, QWidget* w) { p.fillRect(w->rect(), color(c, w)); });
}

void gk_dw_text(GkWin win, int x, int y, const char* text, long font, GkColor c) {
    paint(win, [=](QPainter& p, QWidget* w) {
        const QFont* f = kitFont(font);
        p.setFont(f != nullptr ? *f : w->font());
        p.setPen(color(c, w));
        // Here y is the text's baseline, not its top.
        p.drawText(x, y, QString::fromLocal8Bit(text != nullptr ? text : ""));
    });
}

void gk_dw_rect(GkWin win, const GkRect* rect, GkColor pen, GkColor fill) {
    if (rect == nullptr) return;
    GkRect r = *rect;
    paint(win, [=](QPainter& p, QWidget* w) {
        QRect q = rectOf(&r);
        if (fill != GK_COLOR_NONE) p.fillRect(q, color(fill, w));
        if (pen != GK_COLOR_NONE) {
            p.setPen(color(pen, w));
            // A one-pixel outline reaches one pixel past a QRect's width and height, so the size
            // is cut by one to keep the frame on the filled area's edge.
            p.drawRect(q.adjusted(0, 0, -1, -1));
        }
    });
}

void gk_dw_line(GkWin win, int x1, int y1, int x2, int y2, GkColor pen) {
    paint(win, [=](QPainter& p, QWidget* w) {
        p.setPen(color(pen, w));
        p.drawLine(x1, y1, x2, y2);
    });
}

void gk_dw_frame3d(GkWin win, const GkRect* rect, GkColor light, GkColor dark) {
    if (rect == nullptr) return;
    GkRect r = *rect;
    paint(win, [=](QPainter& p, QWidget* w) {
        int right = r.right - 1, bottom = r.bottom - 1;
        p.setPen(color(light, w));
        p.drawLine(r.left, r.top, right, r.top);
        p.drawLine(r.left, r.top, r.left, bottom);
        // Drawn after the light lines, so the shared bottom-left and top-right corner pixels end
        // up dark.
        p.setPen(color(dark, w));
        p.drawLine(r.left, bottom, right, bottom);
        p.drawLine(right, r.top, right, bottom);
    });
}

long gk_bitmap_load(const char* path) {
    QPixmap pixmap;
    if (path == nullptr || !pixmap.load(QString::fromLocal8Bit(path))) return 0;
    long id = nextBitmap++;
    bitmaps()[id] = pixmap;
    return id;
}

bool gk_bitmap_size(long bitmap, int* width, int* height) {
    auto it = bitmaps().find(bitmap);
    if (it == bitmaps().end()) return false;
    if (width != nullptr) *width = it->second.width();
    if (height != nullptr) *height = it->second.height();
    return true;
}

void gk_dw_bitmap(GkWin win, long bitmap, int x, int y) {
    auto it = bitmaps().find(bitmap);
    if (it == bitmaps().end()) return;
    QPixmap picture = it->second;
    paint(win, [=](QPainter& p, QWidget*) { p.drawPixmap(x, y, picture); });
}

// An unknown number is ignored, and pictures the bitmap was already drawn into keep their pixels.
void gk_bitmap_free(long bitmap) { bitmaps().erase(bitmap); }

void gk_font_metrics(long font, int* ascent, int* descent, int* leading) {
    const QFont* f = kitFont(font);
    QFontMetrics m(f != nullptr ? *f : QFont());
    if (ascent != nullptr) *ascent = m.ascent();
    if (descent != nullptr) *descent = m.descent();
    if (leading != nullptr) *leading = m.leading();
}

int gk_font_text_width(long font, const char* text) {
    const QFont* f = kitFont(font);
    QFontMetrics m(f != nullptr ? *f : QFont());
    return m.horizontalAdvance(QString::fromLocal8Bit(text != nullptr ? text : ""));
}

long gk_palette_create(GkWin) { return 1; }
void gk_palette_destroy(long) {}
long gk_palette_get(GkWin) { return 1; }
void gk_palette_set(GkWin, long) {}

char* gk_get_current_dir(char* buf, int n) {
    // The size must include the closing null: "/tmp" needs n of at least 5, otherwise getcwd fails
    // and the result is null.
    if (buf == nullptr || n <= 0 || getcwd(buf, static_cast<size_t>(n)) == nullptr) return nullptr;
    return buf;
}

// Changes the directory for the whole process, so relative paths given later to gk_bitmap_load
// resolve against it.
bool gk_set_current_dir(const char* path) { return path != nullptr && chdir(path) == 0; }
