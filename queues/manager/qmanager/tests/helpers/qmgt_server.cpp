// A queue management server for the supervisor tests: signs on as "qserverm"
// to the daemon of the instance, loads the control tables from the sample
// image files with the workstation name of QMGT_WORKSTATION, creates and holds
// "Q_Sem_Name_Run" and the pipetable lock, and runs q_starter and
// q_supervisor, printing "STARTER rc=N" and "SUPERVISOR rc=N". The message
// database must exist.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ctltabls/ctltabls.h"
#include "daemnapi/daemnapi.h"
#include "qmanager/qobjects.h"
#include "qmanager/qpipetab.h"

namespace {

void say(const char* what, int rc) {
    std::printf("%s rc=%d\n", what, rc);
    std::fflush(stdout);
}

// The sample tables with the workstation name, stamped as a finished load.
int loadTables(const char* workstation) {
    const char* root = std::getenv("QRX_PATH");
    const std::string prefix = std::string(root ? root : ".") + "/samples/smi/";
    RCODES rc{};
    if (BTLoadSMIFile(prefix.c_str(), &rc) != 0) return 1;
    void* sysdata = nullptr;
    void* directory = nullptr;
    if (BTGetTablePtr(TID_SYSDATA, &sysdata, &rc) != 0 || BTGetTablePtr(TID_DIRECTORY, &directory, &rc) != 0) return 2;
    std::memset(sysdata, 0, sizeof(BTSysData::instanceName));
    std::memcpy(sysdata, workstation, std::strlen(workstation) < 9 ? std::strlen(workstation) : 9);
    std::memcpy(static_cast<char*>(directory) - BT_OFF_DIRECTORY - BT_TOC_OFFSET, "Date:12:00:00", 14);
    return 0;
}

}  // namespace

int main() {
    if (QRXDOpen() != 0 || QRXDSignon("qserverm") != 0) {
        say("SIGNON", 12);
        return 12;
    }
    const char* workstation = std::getenv("QMGT_WORKSTATION");
    if (int rc = loadTables(workstation ? workstation : "AB"); rc != 0) {
        say("TABLES", rc);
        return 12;
    }
    void* run = nullptr;
    void* lock = nullptr;
    if (q_create_sem("Q_Sem_Name_Run", &run) != 0 || q_sem_request(run, 0) != 0 ||
        q_create_sem("Q_Sem_Shared_Tab", &lock) != 0) {
        say("SEMAPHORES", 12);
        return 12;
    }
    int rc = q_starter(nullptr);
    say("STARTER", rc);
    if (rc == 0) {
        rc = q_supervisor(nullptr);
        say("SUPERVISOR", rc);
    }
    q_sem_close(&lock);
    q_sem_close(&run);
    QRXDSignoff();
    return rc;
}
