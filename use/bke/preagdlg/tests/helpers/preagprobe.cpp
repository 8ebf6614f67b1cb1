// A harness window for the relationship dialog: its menu item 1 opens the
// dialog with a record filled from the command line (name=value words), and
// the record that comes back in the closing event goes into the kit's
// transcript as one line "closed <event> cancelled=... result=...". It works on
// the control database of the instance its environment names.
//
//   preagprobe [mode=N] [flags=N] [own=D] [cor=D] [ownkma=K] [corkma=K]
//              [apprownkma=K] [apprcorkma=K] [dir=N] [kind=N] [options=N]
//              [date=YYMMDD] [time=HHMM] [ownren=N] [corren=N] [start=YYYYMMDD]
//              [end=YYYYMMDD] [approved=1] [view=TYPE,OWNREN,CORREN,AUTO,TECH,MT960,DIST,EXCL]
//              [kmaaddr=TEXT] [coraddr=TEXT] [tt=N] [inst=N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bkemaint/bkequery.h"
#include "guikit/guikit.h"
#include "preagdlg/preagdlg.h"
#include "rdx/connection.h"

namespace {

std::map<std::string, std::string> args;
int32_t ttAnswer = 0;
int32_t instAnswer = 0;

std::string arg(const std::string& name, const std::string& otherwise = "") {
    const auto it = args.find(name);
    return it == args.end() ? otherwise : it->second;
}
int16_t number(const std::string& name, int otherwise = 0) {
    return static_cast<int16_t>(std::atoi(arg(name, std::to_string(otherwise)).c_str()));
}

void copy(char* to, size_t size, const std::string& from) {
    std::memset(to, 0, size);
    std::memcpy(to, from.data(), std::min(from.size(), size - 1));
}

// CR LF for each "|" of a text given on the command line.
char* text(const std::string& name) {
    if (!args.count(name)) return nullptr;
    std::string t;
    for (char c : args[name]) t += c == '|' ? std::string("\r\n") : std::string(1, c);
    return strdup(t.c_str());
}

int32_t fixedTt(const char*, const char*, const char*, const char*) { return ttAnswer; }
int32_t fixedInst(const char*, const char*, bke_inst_holder_s* holder) {
    holder->first = nullptr;
    return instAnswer;
}

RelationDlgData* record(GkWin parent) {
    auto* d = static_cast<RelationDlgData*>(std::calloc(1, sizeof(RelationDlgData)));
    d->parent = parent;
    d->mode = number("mode", 1);
    d->dlgFlags = number("flags");
    copy(d->title, sizeof d->title, arg("title"));
    copy(d->ownDest, sizeof d->ownDest, arg("own"));
    copy(d->corDest, sizeof d->corDest, arg("cor"));
    copy(d->ownKma, sizeof d->ownKma, arg("ownkma"));
    copy(d->corKma, sizeof d->corKma, arg("corkma"));
    copy(d->apprOwnKma, sizeof d->apprOwnKma, arg("apprownkma"));
    copy(d->apprCorKma, sizeof d->apprCorKma, arg("apprcorkma"));
    d->direction = number("dir", 1);
    d->kind = number("kind", 5);
    d->options = number("options", 1);
    copy(d->validDate, sizeof d->validDate, arg("date"));
    copy(d->validTime, sizeof d->validTime, arg("time"));
    d->ownRenewal = number("ownren", 6);
    d->corRenewal = number("corren", 6);
    copy(d->startDate, sizeof d->startDate, arg("start"));
    copy(d->endDate, sizeof d->endDate, arg("end"));
    d->approved = number("approved");
    d->kmaAddress = text("kmaaddr");
    d->corAddress = text("coraddr");
    if (args.count("view")) {
        PreagBlock& p = d->approvedPreag;
        int ownRen = 0, corRen = 0, automatic = 0, mt960 = 0, distribute = 0, exclusion = 0;
        char type = '0', technique = '0';
        std::sscanf(arg("view").c_str(), "%c,%d,%d,%d,%c,%d,%d,%d", &type, &ownRen, &corRen, &automatic, &technique,
                    &mt960, &distribute, &exclusion);
        p.type = type;
        p.ownRenewal = static_cast<int16_t>(ownRen);
        p.corRenewal = static_cast<int16_t>(corRen);
        p.automatic = static_cast<char>(automatic);
        p.technique = technique;
        p.sendMt960 = static_cast<char>(mt960);
        p.distribute = static_cast<char>(distribute);
        p.exclusion = static_cast<char>(exclusion);
        copy(p.date, sizeof p.date, arg("viewdate", "240315"));
        copy(p.time, sizeof p.time, arg("viewtime", "1230"));
        copy(p.startDate, sizeof p.startDate, arg("viewstart"));
        copy(p.endDate, sizeof p.endDate, arg("viewend"));
    }
    return d;
}

std::string shown(const char* t) {
    std::string out;
    for (const char* c = t ? t : "(null)"; *c; ++c) out += *c == '\r' ? std::string("\\r") : *c == '\n' ? std::string("\\n") : std::string(1, *c);
    return out;
}

long mainHandler(GkWin win, GkEvent* ev) {
    if (ev->type == GK_E_CLOSE) gk_app_destroy();
    if (ev->type == GK_E_COMMAND && ev->command == 1) {
        RelationDlgData* d = record(win);
        if (!FnOpenPreagDlg(d)) {
            gk_transcript("probe: the dialog did not open");
            FnFreeRelationDlgData(d);
        }
    }
    if (ev->type == GK_E_USER && ev->userId >= PREAG_EV_NEW && ev->userId <= PREAG_EV_APPROVE) {
        auto* d = static_cast<RelationDlgData*>(ev->userData);
        gk_transcript("closed %ld cancelled=%d result=%d dir=%d kind=%d options=%d own=%s cor=%s ownkma=%s corkma=%s "
                      "date=%s time=%s ownren=%d corren=%d start=%s end=%s kmaaddr=%s coraddr=%s",
                      ev->userId, d->cancelled, d->result, d->direction, d->kind, d->options, d->ownDest, d->corDest,
                      d->ownKma, d->corKma, d->validDate, d->validTime, d->ownRenewal, d->corRenewal, d->startDate,
                      d->endDate, shown(d->kmaAddress).c_str(), shown(d->corAddress).c_str());
        FnFreeRelationDlgData(d);
    }
    return 0;
}

long taskHandler(GkWin, GkEvent* ev) {
    if (ev->type == GK_E_CREATE) {
        if (const int32_t rc = rdx::connect("QRXCNTRL"); rc != 0) gk_transcript("probe: connect %d", rc);
        gk_win_create_res(101, 0, mainHandler, 0);
    }
    if (ev->type == GK_E_CLOSE) gk_app_destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::printf("usage: preagprobe [name=value ...]\n");
            return 0;
        }
        const size_t eq = a.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "preagprobe: not name=value: %s\nusage: preagprobe [name=value ...]\n", a.c_str());
            return 2;
        }
        args[a.substr(0, eq)] = a.substr(eq + 1);
    }
    if (args.count("tt")) {
        ttAnswer = std::atoi(args["tt"].c_str());
        preag_check_tt = fixedTt;
    }
    if (args.count("inst")) {
        instAnswer = std::atoi(args["inst"].c_str());
        preag_rel_inst_list = fixedInst;
    }
    GkAppConfig config;
    config.baseName = "preagprobe";
    config.appName = config.taskTitle = "Relationship probe";
    config.resources = gk_program_resources;
    config.ownArguments = true;
    return gk_app_create(argc, argv, &config, taskHandler, 0);
}
