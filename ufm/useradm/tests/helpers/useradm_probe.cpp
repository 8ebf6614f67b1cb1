// Runs the user administration's database layer as an administrator's
// program does, in a process of its own, answering its own daemon calls
// (alias names and the instance group "zibolsys"), connected to QRXCNTRL.
//   useradm_probe lock       one request per line of standard input:
//                            "lock U" -> "rc=N status=S", "unlock U" -> "rc=N"
//   useradm_probe fill N     AsyFillUserList N times into a list box (GUI kit):
//                            "run=I rc=N count=C", then "line=<text> status=S" per line
//   useradm_probe template U SqlFillTemplateList for the edited user U:
//                            "rc=N selected=I", then "line=<text>" per line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "../../../../ctltables/ctltabls/tests/btdaemon.h"
#include "crcsum16/crcsum16.h"
#include "guikit/guikit.h"
#include "useradm/userdata.h"

namespace {

int argCount = 0;
char** args = nullptr;

void lineMode() {
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, user;
        in >> cmd >> user;
        if (cmd == "lock") {
            UserListEntry e{};
            e.status = -1;
            long rc = SqlLockUserRecord(user.c_str(), &e);
            std::printf("rc=%ld status=%d\n", rc, e.status);
        } else if (cmd == "unlock") {
            std::printf("rc=%ld\n", SqlUnlockUserRecord(user.c_str()));
        } else if (!cmd.empty()) {
            std::printf("unknown\n");
        }
        std::fflush(stdout);
    }
}

void guiOperation(GkWin list, GkWin text) {
    std::string op = args[1];
    if (op == "fill") {
        int runs = argCount > 2 ? std::atoi(args[2]) : 1;
        GkSList* entries = nullptr;
        for (int run = 1; run <= runs; ++run) {
            long rc = AsyFillUserList(list, text, &entries);
            char count[32] = "";
            gk_vobj_get_title(text, count, sizeof count);
            std::printf("run=%d rc=%ld count=%s\n", run, rc, count);
        }
        for (int i = 0; i < gk_list_count(list); ++i) {
            char line[200] = "";
            gk_list_get_elt(list, i, line, sizeof line);
            long data = 0;
            xvt_slist_get_elt(entries, i, &data);
            const auto* e = reinterpret_cast<const UserListEntry*>(data);
            std::printf("line=%s status=%d\n", line, e ? e->status : -1);
        }
        FreeUserList(&entries);
    } else if (op == "template") {
        GkSList* entries = nullptr;
        AsyFillUserList(list, text, &entries);  // sets the program's group
        FreeUserList(&entries);
        long rc = SqlFillTemplateList(list, args[2]);
        std::printf("rc=%ld selected=%d\n", rc, gk_list_get_first_sel(list));
        for (int i = 0; i < gk_list_count(list); ++i) {
            char line[200] = "";
            gk_list_get_elt(list, i, line, sizeof line);
            std::printf("line=%s\n", line);
        }
    }
    std::fflush(stdout);
}

long task(GkWin, GkEvent* ev) {
    if (ev->type != GK_E_CREATE) return 0;
    static GkCtlDef table[4];
    table[0].kind = GK_DEF_WINDOW;
    table[0].id = 101;
    table[0].rect = {0, 0, 600, 400};
    table[1].kind = GK_CTL_LISTBOX;
    table[1].id = 3;
    table[1].rect = {10, 40, 580, 380};
    table[2].kind = GK_CTL_TEXT;
    table[2].id = 2;
    table[2].rect = {10, 10, 200, 30};
    table[3].kind = GK_DEF_END;
    GkWin win = gk_win_create_def(table, 0, [](GkWin, GkEvent*) -> long { return 0; }, 0);
    guiOperation(gk_win_get_ctl(win, 3), gk_win_get_ctl(win, 2));
    gk_app_destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    argCount = argc;
    args = argv;
    if (argc < 2) return 2;
    bttest::installSelfDaemon();
    crc_tab_init();
    if (long rc = SqlStartUsingDb("QRXCNTRL"); rc != 0) {
        std::printf("no database %ld\n", rc);
        return 1;
    }
    if (long rc = AsyInitUfmSema(); rc != 0) {
        std::printf("no semaphore %ld\n", rc);
        return 1;
    }
    int status = 0;
    if (std::strcmp(argv[1], "lock") == 0) {
        lineMode();
    } else {
        static char name[] = "useradm_probe";
        static char* guiArgs[] = {name, nullptr};
        status = gk_app_create(1, guiArgs, nullptr, task, 0);
    }
    AsyCloseUfmSema();
    SqlStopUsingDb();
    return status;
}
