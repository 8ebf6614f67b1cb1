// The file printer (QRX_PRINTER=file:DIR): every folder of DIR is a printer of
// the same name, described by the optional file "settings" in it (lines
// "key=value": port, comment, driver, separator, processor, parameters,
// priority, start, until, status, orientation, paper, copies, remote), and
// every document printed on it becomes the next numbered PDF file there
// ("000001.pdf", ...). Made for tests and for machines without printers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "pdfdevice.h"
#include "spoolers.h"

namespace prtdevice {

namespace {

// A printer name is one folder of DIR: no path in it.
bool plainName(const char* name) {
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

std::map<std::string, std::string> readSettings(const std::string& folder) {
    std::map<std::string, std::string> s;
    std::ifstream in(folder + "/settings");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        s[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return s;
}

int number(const std::map<std::string, std::string>& s, const char* key, int otherwise) {
    auto it = s.find(key);
    if (it == s.end() || it->second.empty()) return otherwise;
    const long v = std::strtol(it->second.c_str(), nullptr, 10);
    return v < -32768 ? -32768 : (v > 2147483647 ? 2147483647 : static_cast<int>(v));
}

std::string text(const std::map<std::string, std::string>& s, const char* key, const char* otherwise = "") {
    auto it = s.find(key);
    return it == s.end() ? otherwise : it->second;
}

bool isPdf(const char* name) {
    size_t n = std::strlen(name);
    return n > 4 && name[0] != '.' && std::strcmp(name + n - 4, ".pdf") == 0;
}

int documentCount(const std::string& folder) {
    int count = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (isPdf(e->d_name)) ++count;
        closedir(d);
    }
    return count;
}

class FileSpooler : public QRXPrintSpooler {
public:
    explicit FileSpooler(std::string root) : root_(std::move(root)) {}

    bool getPrinter(const char* name, QRXPrinterData* data) override {
        if (!plainName(name)) return false;
        const std::string folder = root_ + "/" + name;
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        auto s = readSettings(folder);
        *data = QRXPrinterData{};
        data->name = name;
        data->port = text(s, "port", "PDF:");
        data->comment = text(s, "comment");
        data->driver = text(s, "driver", "PDF");
        data->separatorFile = text(s, "separator");
        data->printProcessor = text(s, "processor", "pdf");
        data->parameters = text(s, "parameters");
        data->priority = number(s, "priority", 1);
        data->startTime = number(s, "start", 0);
        data->untilTime = number(s, "until", 0);
        data->status = number(s, "status", 0);
        data->jobs = documentCount(folder);
        data->devmode = QRXMakeDevMode(name, static_cast<int16_t>(number(s, "orientation", QRX_DMORIENT_PORTRAIT)),
                                       static_cast<int16_t>(number(s, "paper", QRX_DMPAPER_A4)),
                                       static_cast<int16_t>(number(s, "copies", 1)));
        return true;
    }

    bool enumPrinters(bool remote, std::vector<std::string>* names) override {
        DIR* d = opendir(root_.c_str());
        if (d == nullptr) return false;
        std::vector<std::string> found;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string folder = root_ + "/" + e->d_name;
            struct stat st {};
            if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if ((number(readSettings(folder), "remote", 0) != 0) == remote) found.push_back(e->d_name);
        }
        closedir(d);
        std::sort(found.begin(), found.end());
        names->insert(names->end(), found.begin(), found.end());
        return true;
    }

    std::unique_ptr<QRXPrintDevice> createDC(const QRXPrinterData& printer, const QRXDEVMODE* settings) override {
        if (!plainName(printer.name.c_str())) return nullptr;
        const std::string folder = root_ + "/" + printer.name;
        std::string temp = folder + "/.job-XXXXXX";
        int fd = mkstemp(temp.data());
        if (fd < 0) return nullptr;
        ::close(fd);
        QRXDEVMODE own{};
        if (settings == nullptr && readDevMode(printer.devmode, &own)) settings = &own;
        auto device = makePdfDevice(temp, settings, [folder](const std::string& path, const std::string&) {
            // The next free number; a link never replaces a document.
            for (int n = documentCount(folder) + 1; n < 1000000; ++n) {
                char target[32];
                std::snprintf(target, sizeof target, "/%06d.pdf", n);
                if (::link(path.c_str(), (folder + target).c_str()) == 0) {
                    ::unlink(path.c_str());
                    return true;
                }
                if (errno != EEXIST) break;
            }
            ::unlink(path.c_str());
            return false;
        });
        if (device == nullptr) ::unlink(temp.c_str());
        return device;
    }

private:
    std::string root_;
};

}  // namespace

std::unique_ptr<QRXPrintSpooler> makeFileSpooler(const std::string& root) {
    return std::make_unique<FileSpooler>(root);
}

}  // namespace prtdevice
