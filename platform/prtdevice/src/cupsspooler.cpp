// The printers of CUPS: the destinations of the user's server (the local
// queues and the user's own instances; those the server found on the network
// are the remote ones), each document drawn into a temporary PDF file and
// printed as one job. A queue whose device URI begins with "file:" prints into
// a file on the server: it is reported with the port "FILE:".
#include <cups/cups.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "pdfdevice.h"
#include "spoolers.h"

namespace prtdevice {

namespace {

std::string option(const cups_dest_t* dest, const char* name) {
    const char* v = cupsGetOption(name, dest->num_options, dest->options);
    return v != nullptr ? v : "";
}

bool isRemote(const cups_dest_t* dest) {
    return (std::strtoul(option(dest, "printer-type").c_str(), nullptr, 10) & CUPS_PRINTER_REMOTE) != 0;
}

std::string tempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t != nullptr && *t != '\0' ? t : "/tmp";
}

const char* mediaOf(int16_t paper) {
    switch (paper) {
        case QRX_DMPAPER_A3: return "iso_a3_297x420mm";
        case QRX_DMPAPER_A5: return "iso_a5_148x210mm";
        case QRX_DMPAPER_B4: return "jis_b4_257x364mm";
        case QRX_DMPAPER_B5: return "jis_b5_182x257mm";
        case QRX_DMPAPER_LETTER: return "na_letter_8.5x11in";
        case QRX_DMPAPER_LEGAL: return "na_legal_8.5x14in";
        default: return "iso_a4_210x297mm";
    }
}

class CupsSpooler : public QRXPrintSpooler {
public:
    bool getPrinter(const char* name, QRXPrinterData* data) override {
        if (name == nullptr || *name == '\0') return false;
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr);
        if (dest == nullptr) return false;
        *data = QRXPrinterData{};
        data->name = name;
        data->comment = option(dest, "printer-info");
        data->driver = option(dest, "printer-make-and-model");
        const std::string uri = option(dest, "device-uri");
        data->port = strncasecmp(uri.c_str(), "file:", 5) == 0 ? "FILE:" : uri;
        data->status = std::atoi(option(dest, "printer-state").c_str());
        data->priority = 1;
        data->printProcessor = "cups";
        int16_t orientation =
            option(dest, "orientation-requested") == "4" ? QRX_DMORIENT_LANDSCAPE : QRX_DMORIENT_PORTRAIT;
        const std::string media = option(dest, "media");
        int16_t paper = QRX_DMPAPER_A4;
        for (int16_t p : {QRX_DMPAPER_A3, QRX_DMPAPER_A5, QRX_DMPAPER_B4, QRX_DMPAPER_B5, QRX_DMPAPER_LETTER,
                          QRX_DMPAPER_LEGAL})
            if (media == mediaOf(p) || (p == QRX_DMPAPER_LETTER && media == "Letter") ||
                (p == QRX_DMPAPER_LEGAL && media == "Legal"))
                paper = p;
        int copies = std::atoi(option(dest, "copies").c_str());
        data->devmode = QRXMakeDevMode(name, orientation, paper, static_cast<int16_t>(copies > 0 ? copies : 1));
        cups_job_t* jobs = nullptr;
        int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name, 0, CUPS_WHICHJOBS_ACTIVE);
        data->jobs = n > 0 ? n : 0;
        cupsFreeJobs(n > 0 ? n : 0, jobs);
        cupsFreeDests(1, dest);
        return true;
    }

    bool enumPrinters(bool remote, std::vector<std::string>* names) override {
        cups_dest_t* dests = nullptr;
        int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        if (n <= 0) {
            cupsFreeDests(0, dests);
            return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
        }
        for (int i = 0; i < n; ++i) {
            if (isRemote(&dests[i]) != remote) continue;
            std::string name = dests[i].name;
            if (dests[i].instance != nullptr) name += std::string("/") + dests[i].instance;
            names->push_back(name);
        }
        cupsFreeDests(n, dests);
        return true;
    }

    std::unique_ptr<QRXPrintDevice> createDC(const QRXPrinterData& printer, const QRXDEVMODE* settings) override {
        std::string temp = tempFolder() + "/qrxprint-XXXXXX";
        int fd = mkstemp(temp.data());
        if (fd < 0) return nullptr;
        ::close(fd);
        QRXDEVMODE own{};
        if (settings == nullptr && readDevMode(printer.devmode, &own)) settings = &own;
        const QRXDEVMODE job = settings != nullptr ? *settings : QRXDEVMODE{};
        const std::string name = printer.name;
        auto device = makePdfDevice(temp, settings, [name, job](const std::string& path, const std::string& title) {
            cups_option_t* options = nullptr;
            int count = 0;
            if (job.dmCopies > 1) count = cupsAddOption("copies", std::to_string(job.dmCopies).c_str(), count, &options);
            count = cupsAddOption("media", mediaOf(job.dmPaperSize), count, &options);
            // The pages are drawn in their orientation already.
            int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.c_str(), path.c_str(), title.c_str(), count, options);
            cupsFreeOptions(count, options);
            ::unlink(path.c_str());
            return id > 0;
        });
        if (device == nullptr) ::unlink(temp.c_str());
        return device;
    }
};

}  // namespace

std::unique_ptr<QRXPrintSpooler> makeCupsSpooler() { return std::make_unique<CupsSpooler>(); }

}  // namespace prtdevice
