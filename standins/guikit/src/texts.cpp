// Text controls: a text longer than its rectangle is wide wraps at words; one
// that does not fit even wrapped shows its beginning with "…" and carries its
// whole text as the tooltip, so that no text is cut silently. The same measure
// checks the layout of resources (controls inside their window, texts that fit).
#include <algorithm>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QResizeEvent>

#include <climits>
#include <cstdio>

#include "kit.h"

namespace gk {

namespace {

bool fitsIn(const QFontMetrics& fm, const QString& text, int width, int height) {
    QRect r = fm.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::AlignLeft | Qt::TextWordWrap, text);
    return r.width() <= width && r.height() <= height;
}

// The height that one line of the font takes where fitsIn measures it (it
// may exceed the font's height by its leading).
int lineHeight(const QFont& font) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), Qt::AlignLeft | Qt::TextWordWrap,
                                           QStringLiteral("Xg")).height();
}

}  // namespace

QString fittedText(const QString& text, const QFont& font, int width, int height, bool* fits) {
    QFontMetrics fm(font);
    *fits = text.isEmpty() || fitsIn(fm, text, width, height);
    if (*fits) return text;
    // The longest beginning that fits with the ellipsis (none: the ellipsis alone).
    const QString ellipsis = QString::fromUtf8("\u2026");
    int low = 0, high = static_cast<int>(text.size()) - 1;
    while (low < high) {
        int mid = (low + high + 1) / 2;
        if (fitsIn(fm, text.left(mid).trimmed() + ellipsis, width, height)) low = mid;
        else high = mid - 1;
    }
    return text.left(low).trimmed() + ellipsis;
}

QFont controlFont(unsigned flags) {
    return (flags & GK_F_FIXEDFONT) ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
}

KitText::KitText(const QString& text, QWidget* parent) : QLabel(parent), full_(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    refit();
}

void KitText::setFullText(const QString& text) {
    full_ = text;
    refit();
}

void KitText::resizeEvent(QResizeEvent* ev) {
    QLabel::resizeEvent(ev);
    refit();
}

void KitText::changeEvent(QEvent* ev) {
    QLabel::changeEvent(ev);
    if (ev->type() == QEvent::FontChange) refit();
}

void KitText::refit() {
    bool fits = true;
    QRect r = contentsRect();
    // A rectangle lower than one line of its font (a fixed font is taller
    // than the dialog units it was laid out in) grows to the line: its text
    // is drawn, not elided to nothing.
    const int line = lineHeight(font());
    if (r.height() < line) {
        resize(width(), height() + line - r.height());
        r.setHeight(line);
    }
    QString shown = fittedText(full_, font(), r.width(), r.height(), &fits);
    if (shown != text()) setText(shown);
    setToolTip(fits ? QString() : full_);
}

std::vector<std::string> layoutFaults(const Resources& res) {
    std::vector<std::string> faults;
    char line[400];
    for (const auto& [id, win] : res.windows) {
        const int width = win.rect.right - win.rect.left;
        const int height = win.rect.bottom - win.rect.top;
        for (const ResControl& c : win.controls) {
            const GkRect& r = c.rect;
            if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height) {
                std::snprintf(line, sizeof line, "%s %d control %d: rect %d %d %d %d lies outside the client area %dx%d",
                              win.dialog ? "dialog" : "window", id, c.id, r.left, r.top, r.right, r.bottom, width,
                              height);
                faults.push_back(line);
            }
            if (c.type != GK_CTL_TEXT) continue;
            bool fits = true;
            const QFont font = controlFont(c.flags);
            fittedText(QString::fromStdString(c.title), font, r.right - r.left,
                       std::max(r.bottom - r.top, lineHeight(font)), &fits);
            if (!fits) {
                std::snprintf(line, sizeof line, "%s %d text %d: \"%s\" does not fit its rect %d %d %d %d",
                              win.dialog ? "dialog" : "window", id, c.id, c.title.c_str(), r.left, r.top, r.right,
                              r.bottom);
                faults.push_back(line);
            }
        }
    }
    return faults;
}

}  // namespace gk
