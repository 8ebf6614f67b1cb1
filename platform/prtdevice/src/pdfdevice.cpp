// The PDF drawing of every printer: one QPdfWriter per document at 300 pixels
// per inch without margins of its own (the caller keeps its margins), the page
// size and orientation of the device settings, and the monospace font that
// stands for a face that is not installed. Qt draws fonts only inside a
// QGuiApplication; a program without one gets an offscreen one here, made once
// and kept for the life of the process.
#include "pdfdevice.h"

#include <unistd.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <cstring>

namespace prtdevice {

namespace {

constexpr int kResolution = 300;

// The face drawn for a face the machine lacks.
QString installedFace(const char* face) {
    static const struct {
        const char* asked;
        const char* drawn;
    } substitutes[] = {{"Courier New", "DejaVu Sans Mono"}, {"Courier", "DejaVu Sans Mono"}};
    for (const auto& s : substitutes)
        if (face != nullptr && strcasecmp(face, s.asked) == 0) return QString::fromLatin1(s.drawn);
    return QString::fromLatin1(face != nullptr && *face != '\0' ? face : "DejaVu Sans Mono");
}

bool haveGuiApplication() {
    if (QCoreApplication::instance() != nullptr) return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    static int argc = 3;
    static char arg0[] = "prtdevice", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // Never destroyed: the library may be used until the process ends.
    new QGuiApplication(argc, argv);
    return true;
}

QPageSize pageSizeOf(int16_t paper) {
    switch (paper) {
        case QRX_DMPAPER_A3: return QPageSize(QPageSize::A3);
        case QRX_DMPAPER_A5: return QPageSize(QPageSize::A5);
        case QRX_DMPAPER_B4: return QPageSize(QPageSize::JisB4);
        case QRX_DMPAPER_B5: return QPageSize(QPageSize::JisB5);
        case QRX_DMPAPER_LETTER: return QPageSize(QPageSize::Letter);
        case QRX_DMPAPER_LEGAL: return QPageSize(QPageSize::Legal);
        default: return QPageSize(QPageSize::A4);
    }
}

class PdfDevice : public QRXPrintDevice {
public:
    PdfDevice(const std::string& path, const QRXDEVMODE* settings, Deliver deliver)
        : path_(path), writer_(QString::fromLocal8Bit(path.c_str())), deliver_(std::move(deliver)) {
        writer_.setResolution(kResolution);
        const bool landscape = settings != nullptr && settings->dmOrientation == QRX_DMORIENT_LANDSCAPE;
        const int16_t paper = settings != nullptr ? settings->dmPaperSize : int16_t{QRX_DMPAPER_A4};
        writer_.setPageLayout(QPageLayout(pageSizeOf(paper),
                                          landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          QMarginsF(0, 0, 0, 0)));
        writer_.setCreator(QStringLiteral("ZIBOL"));
        font_ = QFont(installedFace(nullptr));
    }
    // A document that was not handed over leaves no file behind.
    ~PdfDevice() override {
        if (painter_.isActive()) painter_.end();
        if (!delivered_) ::unlink(path_.c_str());
    }

    int pixelsPerInchX() const override { return kResolution; }
    int pixelsPerInchY() const override { return kResolution; }
    int horizontalResolution() const override { return writer_.width(); }
    int verticalResolution() const override { return writer_.height(); }

    bool selectFont(const char* face, int height) override {
        QFont font(installedFace(face));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        font.setPixelSize(height < 0 ? -height : (height > 0 ? height : 10 * kResolution / 72));
        font_ = font;
        if (painter_.isActive()) painter_.setFont(font_);
        return QFontInfo(font_).fixedPitch() || QFontInfo(font_).family().contains(QStringLiteral("Mono"));
    }

    void textMetrics(int* height, int* internalLeading) const override {
        QFontMetrics fm(font_, const_cast<QPdfWriter*>(&writer_));
        const int cell = fm.height();
        const int em = font_.pixelSize();
        if (height != nullptr) *height = cell;
        if (internalLeading != nullptr) *internalLeading = cell > em ? cell - em : 0;
    }

    bool startDoc(const char* name) override {
        if (painter_.isActive()) return false;
        title_ = name != nullptr ? name : "";
        writer_.setTitle(QString::fromLocal8Bit(title_.c_str()));
        if (!painter_.begin(&writer_)) return false;
        painter_.setFont(font_);
        painter_.setPen(Qt::black);
        pages_ = 0;
        return true;
    }

    bool startPage() override {
        if (!painter_.isActive()) return false;
        // The writer opens the first page with the document.
        if (pages_++ > 0 && !writer_.newPage()) return false;
        return true;
    }

    bool textOut(int x, int y, const char* text, int length) override {
        if (!painter_.isActive() || pages_ == 0) return false;
        QFontMetrics fm(font_, &writer_);
        painter_.drawText(QPointF(x, y + fm.ascent()), QString::fromLatin1(text, length));
        return true;
    }

    bool endPage() override { return painter_.isActive() && pages_ > 0; }

    bool endDoc() override {
        if (!painter_.isActive()) return false;
        if (!painter_.end()) return false;
        delivered_ = true;
        return deliver_(path_, title_);
    }

private:
    std::string path_, title_;
    QPdfWriter writer_;
    QPainter painter_;
    QFont font_;
    Deliver deliver_;
    int pages_ = 0;
    bool delivered_ = false;
};

}  // namespace

bool readDevMode(const std::vector<unsigned char>& record, QRXDEVMODE* fixed) {
    if (record.size() < sizeof(QRXDEVMODE)) return false;
    std::memcpy(fixed, record.data(), sizeof(QRXDEVMODE));
    return true;
}

std::unique_ptr<QRXPrintDevice> makePdfDevice(const std::string& path, const QRXDEVMODE* settings,
                                              Deliver deliver) {
    if (!haveGuiApplication()) return nullptr;
    return std::make_unique<PdfDevice>(path, settings, std::move(deliver));
}

}  // namespace prtdevice
