// HtmlHelpA on Qt: resolves a command into a page of the help directory and
// shows it in one QTextBrowser window per process. Every page shown (or not
// found) is written to the GUI kit's transcript, so tests can see which page
// and anchor the help would display.
#include "htmlhelp/htmlhelp.h"

#include <QApplication>
#include <QTextBrowser>
#include <QUrl>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "guikit/guikit.h"

namespace {

QTextBrowser* browser = nullptr;

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The help directory of a compiled help file name ("x/qrx2husr.chm" -> "x/qrx2husr").
std::string helpDir(const char* file) {
    std::string d = file != nullptr ? file : "";
    for (char& c : d)
        if (c == '\\') c = '/';
    if (d.size() > 4 && d.compare(d.size() - 4, 4, ".chm") == 0) d.erase(d.size() - 4);
    return d;
}

std::string contextPage(const std::string& dir, unsigned long topic) {
    std::ifstream in(dir + "/context.map");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        unsigned long number = 0;
        std::string page;
        if (words >> number >> page && number == topic) return page;
    }
    return "";
}

long show(const std::string& dir, const std::string& address) {
    std::string page = address, anchor;
    size_t hash = address.find('#');
    if (hash != std::string::npos) {
        page = address.substr(0, hash);
        anchor = address.substr(hash + 1);
    }
    std::string path = dir + "/" + page;
    std::string shown = path + (anchor.empty() ? "" : "#" + anchor);
    if (page.empty() || page.find("..") != std::string::npos || !isFile(path)) {
        gk_transcript("help missing \"%s\"", shown.c_str());
        return 0;
    }
    if (QApplication::instance() == nullptr) {
        gk_transcript("help missing \"%s\" (no application)", shown.c_str());
        return 0;
    }
    if (browser == nullptr) {
        browser = new QTextBrowser;
        browser->setWindowTitle("Help");
        browser->resize(640, 480);
        QObject::connect(QApplication::instance(), &QCoreApplication::aboutToQuit, []() {
            delete browser;
            browser = nullptr;
        });
    }
    QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str()));
    if (!anchor.empty()) url.setFragment(QString::fromLocal8Bit(anchor.c_str()));
    browser->setSource(url);
    browser->show();
    gk_transcript("help show \"%s\"", shown.c_str());
    return 1;
}

}  // namespace

extern "C" long HtmlHelpA(long, const char* file, unsigned int command, uintptr_t data) {
    std::string dir = helpDir(file);
    if (dir.empty() || !isDir(dir)) {
        gk_transcript("help missing \"%s\"", dir.c_str());
        return 0;
    }
    switch (command) {
        case HTMLHELP_DISPLAY_TOPIC: {
            const char* address = reinterpret_cast<const char*>(data);
            return show(dir, address != nullptr && *address != '\0' ? address : "index.html");
        }
        case HTMLHELP_DISPLAY_TOC:
        case HTMLHELP_DISPLAY_INDEX: return show(dir, "index.html");
        case HTMLHELP_DISPLAY_SEARCH: return show(dir, "search.html");
        case HTMLHELP_HELP_CONTEXT: {
            std::string page = contextPage(dir, static_cast<unsigned long>(data));
            if (page.empty()) {
                gk_transcript("help missing context %lu in \"%s\"", static_cast<unsigned long>(data), dir.c_str());
                return 0;
            }
            return show(dir, page);
        }
        default: return 0;
    }
}
