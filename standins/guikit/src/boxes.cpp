// The kit's standard boxes (error, note, question) and file dialogs. A box
// shows its text literally and offers Help, which reaches the program's event
// hook as a help event of the box. Under a script the box is not drawn: the
// script must expect it and answer it.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kit.h"

using namespace gk;

namespace {

// A modal box with buttons in order; Help does not close it. The button
// pressed, or -1 when the box was closed.
int runBox(const char* title, const std::string& text, const std::vector<std::string>& buttons, long helpTopic) {
    // A local object, which the button handlers may refer to since they run just while exec()
    // below does. The active window becomes the parent; without one the box stands alone.
    QDialog box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromLocal8Bit(title));
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(QString::fromLocal8Bit(text.c_str()), &box);
    // Left to itself, QLabel would guess the format and could render text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* row = new QDialogButtonBox(&box);
    // Stays -1 unless a button handler sets it, so closing the box by Escape or its frame gives
    // -1.
    int answer = -1;
    for (size_t i = 0; i < buttons.size(); ++i) {
        // The action role has no accept or reject meaning for Qt, so each button's own handler
        // sets the answer and closes the box.
        QPushButton* b = row->addButton(QString::fromLocal8Bit(buttons[i].c_str()), QDialogButtonBox::ActionRole);
        if (i == 0) b->setDefault(true);
        // The index is captured by value, because the loop variable is gone when the button is
        // pressed.
        QObject::connect(b, &QPushButton::clicked, [&box, &answer, i]() {
            answer = static_cast<int>(i);
            box.accept();
        });
    }
    QPushButton* help = row->addButton(QDialogButtonBox::Help);
    QObject::connect(help, &QPushButton::clicked, [helpTopic]() { helpBox(helpTopic); });
    layout->addWidget(row);
    // Announces the nested loop, so that idle() works inside the box and gk_app_destroy knows that
    // there is a loop to end.
    loopEntered();
    box.exec();
    loopLeft();
    return answer;
}

// A script answers the box if one is active. Without an application the text goes to stderr and
// the result is 0, the first button. Otherwise the box is drawn and its button index returned.
int showBox(const char* kind, const char* title, const char* text, const std::vector<std::string>& buttons,
            long helpTopic) {
    std::string t = text != nullptr ? text : "";
    if (scriptActive()) return scriptBox(kind, t, buttons);
    std::string line = std::string(kind) + " " + quoteText(t);
    if (QApplication::instance() == nullptr) {
        fprintf(stderr, "%s: %s\n", title, t.c_str());
        transcriptLine(line);
        return 0;
    }
    int answer = runBox(title, t, buttons, helpTopic);
    // Just a question has its answer in the transcript, for example a trailing "-> 1" for the
    // second button.
    if (std::string(kind) == "ask") line += " -> " + std::to_string(answer);
    transcriptLine(line);
    return answer;
}

// Cuts the text to the buffer and ends it with a zero byte: "report" in 5 bytes becomes "repo". A
// null or empty buffer is left alone.
void copyTo(const std::string& s, char* buf, int n) {
    if (buf != nullptr && n > 0) snprintf(buf, static_cast<size_t>(n), "%s", s.c_str());
}

// Serves both the open and the save dialog. The result is GK_FILE_FAIL when there is neither a
// script nor an application to ask, and the caller's buffers are written just for GK_FILE_OK.
int fileDialog(bool save, const char* title, const char* startDir, const char* proposed, char* dir, int dirSize,
               char* name, int nameSize) {
    std::string d, f;
    int result = GK_FILE_FAIL;
    if (scriptActive()) {
        result = scriptFile(title != nullptr ? title : "", startDir != nullptr ? startDir : "",
                            proposed != nullptr ? proposed : "", d, f);
    } else if (QApplication::instance() != nullptr) {
        QString start = QString::fromLocal8Bit(startDir != nullptr ? startDir : "");
        // Joined to a start path, so "/tmp" with "a.txt" opens the dialog at "/tmp/a.txt".
        if (proposed != nullptr && *proposed != '\0') start += "/" + QString::fromLocal8Bit(proposed);
        loopEntered();
        QString path = save ? QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromLocal8Bit(title), start)
                            : QFileDialog::getOpenFileName(QApplication::activeWindow(), QString::fromLocal8Bit(title), start);
        loopLeft();
        if (path.isEmpty()) {
            result = GK_FILE_CANCEL;
        } else {
            // Splits the chosen path: "/home/u/a.txt" gives the directory "/home/u" and the name
            // "a.txt".
            QFileInfo info(path);
            d = info.absolutePath().toLocal8Bit().toStdString();
            f = info.fileName().toLocal8Bit().toStdString();
            result = GK_FILE_OK;
        }
        transcriptLine(std::string("file ") + quoteText(title != nullptr ? title : "") + " -> " +
                       (result == GK_FILE_OK ? quoteText(d + "/" + f) : "cancel"));
    }
    if (result == GK_FILE_OK) {
        copyTo(d, dir, dirSize);
        copyTo(f, name, nameSize);
    }
    return result;
}

}  // namespace

void gk_dm_error(const char* text) { showBox("error", "Error", text, {"OK"}, GK_HELP_ERROR_BOX); }

void gk_dm_note(const char* text) { showBox("note", "Note", text, {"OK"}, GK_HELP_NOTE_BOX); }

// Does not return. _exit skips the normal cleanup of the process, so the transcript is closed by
// hand before it.
void gk_dm_fatal(const char* text) {
    showBox("error", "Fatal error", text, {"OK"}, GK_HELP_ERROR_BOX);
    transcriptLine("fatal end");
    transcriptClose();
    _exit(1);
}

// Returns 0, 1 or 2 for the button pressed, or -1 when the box was closed. A null third label
// leaves that button out, while a null first or second one gives a button without text.
int gk_dm_ask(const char* b1, const char* b2, const char* b3, const char* text) {
    std::vector<std::string> buttons{b1 != nullptr ? b1 : "", b2 != nullptr ? b2 : ""};
    if (b3 != nullptr) buttons.push_back(b3);
    return showBox("ask", "Question", text, buttons, GK_HELP_ASK_BOX);
}

int gk_dm_file_open(const char* title, const char* startDir, char* dir, int dirSize, char* name, int nameSize) {
    return fileDialog(false, title, startDir, nullptr, dir, dirSize, name, nameSize);
}

int gk_dm_file_save(const char* title, const char* startDir, const char* proposedName, char* dir, int dirSize,
                    char* name, int nameSize) {
    return fileDialog(true, title, startDir, proposedName, dir, dirSize, name, nameSize);
}
