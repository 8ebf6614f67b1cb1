// A probe of the automatic print objects for the end-to-end tests; it signs on
// as "autpprobe" and answers one command:
//   area             one line per queue entry: name printer file status waiting counter
//   objects          which of the area, its semaphore and the stop semaphore exist
//   status QUEUE S   sets the status of a queue entry under the area semaphore
//   printer NAME V   sets printer_enabled of a printer under the area semaphore
//   hold MS          holds the area semaphore for MS milliseconds ("held" once it has it)
//   waitstop MS      waits up to MS milliseconds for a stop request ("waiting" once it
//                    waits, then "asked rc=0" when the stop semaphore was cleared)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "daemnapi/daemnapi.h"
#include "dmnobjts/osfuncs.h"
#include "prtservr/autparea.h"

namespace {

std::string nameOf(const char* alias, const char* appendix = nullptr) {
    char real[120] = "";
    return QRXDGetName(alias, real, 0, appendix) == 0 ? real : "";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (QRXDOpen() != 0 || QRXDSignon("autpprobe") != 0) {
        std::printf("no daemon\n");
        return 2;
    }
    int rc = 0;
    void* address = nullptr;
    void* area = nullptr;
    if (command == "area" || command == "status" || command == "printer" || command == "hold") {
        if (OsGetNamedSharedMem(nameOf(AUTP_SHR_MEMORY).c_str(), &address, &area) != 0) {
            std::printf("no area\n");
            rc = 1;
        } else if (command == "area") {
            auto* a = static_cast<AutpSharedArea*>(address);
            for (int i = 0; i < a->queue_count; ++i) {
                const AutpQueueEntry& q = AutpQueues(a)[i];
                std::printf("%s %s %u %c %d %u\n", q.queue_name, a->printers[q.queue_printer].printer_name,
                            q.file_number, q.status, q.msgs_waiting, q.msg_counter);
            }
    } else {
            void* sem = nullptr;
            auto* a = static_cast<AutpSharedArea*>(address);
            rc = OsOpenResourceSem(&sem, nameOf(AUTP_SHR_MEM_SEM).c_str());
            if (rc == 0 && (rc = OsRequestResourceSem(sem, 1000)) == 0) {
                if (command == "status") {
                    for (int i = 0; i < a->queue_count; ++i)
                        if (argc > 3 && std::strcmp(AutpQueues(a)[i].queue_name, argv[2]) == 0)
                            AutpQueues(a)[i].status = argv[3][0];
                } else if (command == "printer") {
                    for (int i = 0; i < AUTP_MAX_PRINTERS; ++i)
                        if (argc > 3 && std::strcmp(a->printers[i].printer_name, argv[2]) == 0)
                            a->printers[i].printer_enabled = std::atoi(argv[3]);
                } else {
                    std::printf("held\n");
                    std::fflush(stdout);
                    usleep(static_cast<useconds_t>(argc > 2 ? std::atoi(argv[2]) : 0) * 1000);
                }
                OsClearResourceSem(sem);
            }
            if (sem != nullptr) OsCloseResourceSem(&sem);
            std::printf("%s rc=%d\n", command.c_str(), rc);
        }
        if (area != nullptr) OsFreeNamedSharedMem(&area);
    } else if (command == "waitstop") {
        void* stop = nullptr;
        rc = OsOpenEventSem(&stop, nameOf(AUTP_STOP_SEM).c_str());
        if (rc == 0) {
            std::printf("waiting\n");
            std::fflush(stdout);
            rc = OsWaitEventSem(stop, argc > 2 ? std::atoi(argv[2]) : 0);
            OsCloseEventSem(&stop);
        }
        std::printf("asked rc=%d\n", rc);
    } else if (command == "objects") {
        const bool hasArea = OsGetNamedSharedMem(nameOf(AUTP_SHR_MEMORY).c_str(), &address, &area) == 0;
        if (hasArea) OsFreeNamedSharedMem(&area);
        void* sem = nullptr;
        const bool hasAreaSem = OsOpenResourceSem(&sem, nameOf(AUTP_SHR_MEM_SEM).c_str()) == 0;
        if (hasAreaSem) OsCloseResourceSem(&sem);
        void* stop = nullptr;
        const bool hasStop = OsOpenEventSem(&stop, nameOf(AUTP_STOP_SEM).c_str()) == 0;
        if (hasStop) OsCloseEventSem(&stop);
        std::printf("area=%d areasem=%d stop=%d\n", hasArea, hasAreaSem, hasStop);
    } else {
        rc = 2;
    }
    QRXDSignoff();
    return rc;
}
