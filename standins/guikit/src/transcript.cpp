// The transcript of a program run (QRX_GUI_TRANSCRIPT): one line per window,
// dialog, box and state change, written at once so that a test can follow the
// run while it goes on; and the PNG pictures of windows.
#include <QFile>
#include <QPixmap>
#include <QWidget>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kit.h"
#include "osfacet/setidguard.h"

namespace gk {

namespace {
std::mutex transcriptMutex;
FILE* transcriptFile = nullptr;
bool transcriptBegun = false;  // a later application of the process appends
}  // namespace

void transcriptOpen() {
    std::lock_guard<std::mutex> lock(transcriptMutex);
    const char* value = getenv("QRX_GUI_TRANSCRIPT");
    if (transcriptFile != nullptr || value == nullptr || *value == '\0') return;
    const std::string named = perProgramPath(value);
    const char* path = named.c_str();
    if (QRXOSStartGuardConfined()) {
        int fd = transcriptBegun ? ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC) : createConfinedFile(path);
        transcriptFile = fd >= 0 ? fdopen(fd, "a") : nullptr;
        if (fd >= 0 && transcriptFile == nullptr) ::close(fd);
    } else {
        transcriptFile = fopen(path, transcriptBegun ? "ae" : "we");
    }
    transcriptBegun = true;
}

std::string perProgramPath(const char* value) {
    std::string path = value;
    for (size_t at = path.find("%p"); at != std::string::npos; at = path.find("%p", at))
        path.replace(at, 2, program_invocation_short_name);
    return path;
}

int createConfinedFile(const std::string& path) {
    // A set-id process writes only new files of its own and follows no link,
    // so no name can make it write over a file of the service group's.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
}

void transcriptClose() {
    std::lock_guard<std::mutex> lock(transcriptMutex);
    if (transcriptFile != nullptr) fclose(transcriptFile);
    transcriptFile = nullptr;
}

void transcriptLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(transcriptMutex);
    if (transcriptFile == nullptr) return;
    fputs(line.c_str(), transcriptFile);
    fputc('\n', transcriptFile);
    fflush(transcriptFile);
}

std::string quoteText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    return out + "\"";
}

}  // namespace gk

void gk_transcript(const char* format, ...) {
    if (format == nullptr) return;
    char buf[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    gk::transcriptLine(buf);
}

bool gk_screenshot(GkWin win, const char* path) {
    gk::Obj* o = gk::findWindowOf(win);
    if (o == nullptr || o->widget == nullptr || path == nullptr) return false;
    bool ok = false;
    if (QRXOSStartGuardConfined()) {
        // Only a plain name, as a new file in the GUI folder.
        const char* dir = getenv("QRX_GUI_DIR");
        std::string name = path;
        int fd = -1;
        if (dir != nullptr && !name.empty() && name[0] != '.' && name.find('/') == std::string::npos)
            fd = gk::createConfinedFile(std::string(dir) + "/" + name);
        QFile file;
        if (fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ok = o->widget->grab().save(&file, "PNG");
        } else if (fd >= 0) {
            ::close(fd);
        }
    } else {
        ok = o->widget->grab().save(QString::fromLocal8Bit(path), "PNG");
    }
    gk::transcriptLine(std::string("screenshot ") + gk::kindName(o) + " " + std::to_string(o->resId) + " " +
                       gk::quoteText(path) + (ok ? "" : " failed"));
    return ok;
}
