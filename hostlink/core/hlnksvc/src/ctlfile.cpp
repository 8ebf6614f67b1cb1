// The ASP control files: one CRC-protected record per file, kept open per
// process, that a sender (".cts") or receiver (".ctr") resumes from after a
// restart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "crcsum16/crcsum16.h"
#include "daemnapi/daemnapi.h"
#include "hlnksvc/hlnksvc.h"
#include "loglibry/loglibry.h"

int32_t qrxozwfl_reason = 0;

namespace {

bool pleaseLog = true;

// One kind of control file: its open handle, name and record buffer.
struct CtlFile {
    const char* ext;
    size_t size;
    int already, wrongSize, badCrc;  // message numbers of the failures
    int fd = -1;
    std::string name;
    unsigned char rec[100];
};

CtlFile requestor{".cts", sizeof(ctlrec_requestor), 8102, 8104, 8106, -1, {}, {}};
CtlFile server{".ctr", sizeof(ctlrec_server), 8101, 8103, 8105, -1, {}, {}};

void trace(int level, const char* function, int msg, int rc, const std::string& text) {
    QRXProgTrace("ZLINK", level, "OZWCMLOG", function, "", rc, qrxozwfl_reason, __FILE__, msg,
                 text.c_str());
}

// The environment directory of the instance, "/" and the ASP name with ext.
std::string fullName(const char* asp, const char* ext) {
    const char* dir = QRXDQueryText(9);
    std::string name = dir != nullptr ? dir : "";
    if (!name.empty() && name.back() != '/') name += '/';
    return name + asp + ext;
}

uint16_t crcOf(const unsigned char* rec, size_t size) {
    static bool tableBuilt = [] {
        crc_tab_init();
        return true;
    }();
    (void)tableBuilt;
    return calccrc(rec, 1, static_cast<unsigned>(size - 2));
}

// Opens with the caller's flags; a file this call creates gets read and
// write for owner and group whatever the umask. -1 with the reason set.
int openFile(const std::string& name, int flags) {
    int fd = -1;
    if (flags & O_CREAT) {
        fd = open(name.c_str(), flags | O_EXCL | O_CLOEXEC, 0660);
        if (fd >= 0) fchmod(fd, 0660);
        else if (errno != EEXIST) fd = -2;
    }
    if (fd == -1) fd = open(name.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
    if (fd < 0) {
        qrxozwfl_reason = errno;
        if (pleaseLog) trace(1, "FileOpen", 8051, -8, "\n open(). Name=" + name + "; errno=" + std::to_string(errno) + " \n");
        return -1;
    }
    return fd;
}

int32_t initRecord(CtlFile& f, const char* asp, void** out, int flags, const char* function) {
    int32_t rc;
    int msg;
    std::string insert;
    if (f.fd >= 0) {
        insert = std::string(asp) + f.ext;
        qrxozwfl_reason = 101;
        rc = 8;
        msg = f.already;
    } else {
        f.name = fullName(asp, f.ext);
        std::memset(f.rec, 0, sizeof f.rec);
        *out = nullptr;
        f.fd = openFile(f.name, flags);
        if (f.fd < 0) {
            insert = f.name + ", errno=" + std::to_string(qrxozwfl_reason);
            rc = -8;
            msg = 8051;
        } else {
            ssize_t n = pread(f.fd, f.rec, f.size, 0);
            if (n == 0) {
                *out = f.rec;
                qrxozwfl_reason = 8100;
                insert = f.name;
                rc = 4;
                msg = 8100;
            } else if (n < 0) {
                qrxozwfl_reason = errno;
                insert = f.name + ", errno=" + std::to_string(errno);
                rc = -8;
                msg = 8052;
            } else if (static_cast<size_t>(n) != f.size) {
                qrxozwfl_reason = 102;
                insert = f.name;
                rc = 8;
                msg = f.wrongSize;
            } else {
                uint16_t stored;
                std::memcpy(&stored, f.rec + f.size - 2, 2);
                if (stored == crcOf(f.rec, f.size)) {
                    *out = f.rec;
                    if (pleaseLog) trace(4, function, 8000, 0, f.name);
                    return 0;
                }
                qrxozwfl_reason = 103;
                insert = f.name;
                rc = 8;
                msg = f.badCrc;
            }
        }
    }
    if (pleaseLog) trace(msg == 8100 ? 4 : 1, function, msg, rc, insert);
    return rc;
}

// Rewrites the record at offset 0 of the open file and, with flush, flushes
// it to disk before the caller goes on. The record (at most 100 bytes) lies within the
// first sector, whose write the disk makes whole or not at all, and one
// write call is whole against a kill of the process; the CRC still catches a
// record that is not. One flush per update: a rename of a fresh file would
// cost a second flush of the directory on every step of every message.
int32_t updateRecord(CtlFile& f, const void* rec, bool flush) {
    if (f.fd < 0) return 8;
    std::memmove(f.rec, rec, f.size);
    uint16_t crc = crcOf(f.rec, f.size);
    std::memcpy(f.rec + f.size - 2, &crc, 2);
    std::memmove(const_cast<void*>(rec), f.rec, f.size);
    ssize_t n = pwrite(f.fd, f.rec, f.size, 0);
    if (n >= 0 && n != static_cast<ssize_t>(f.size) && pleaseLog)
        trace(1, "FileWrite", 0, 8,
              "\n FileWrite(). File and Rec.str. sizes are different. Handle=" + std::to_string(f.fd) + " \n");
    if (n != static_cast<ssize_t>(f.size) || (flush && fdatasync(f.fd) != 0)) return 8;
    return 0;
}

int32_t closeRecord(CtlFile& f) {
    if (f.fd < 0) return 8;
    int rc = close(f.fd);
    f.fd = -1;
    return rc;
}

}  // namespace

int32_t InitReqCtrlRec(const char* asp, ctlrec_requestor** rec, int flags) {
    void* out = *rec;
    int32_t rc = initRecord(requestor, asp, &out, flags, "InitReqCtrlRec");
    *rec = static_cast<ctlrec_requestor*>(out);
    return rc;
}

int32_t InitSrvCtrlRec(const char* asp, ctlrec_server** rec, int flags) {
    void* out = *rec;
    int32_t rc = initRecord(server, asp, &out, flags, "InitSrvCtrlRec");
    *rec = static_cast<ctlrec_server*>(out);
    return rc;
}

int32_t UpdateCtlrecRequestor(ctlrec_requestor* rec, bool flush) { return updateRecord(requestor, rec, flush); }
int32_t UpdateCtlrecServer(ctlrec_server* rec, bool flush) { return updateRecord(server, rec, flush); }
int32_t CloseCtlrecRequestor() { return closeRecord(requestor); }
int32_t CloseCtlrecServer() { return closeRecord(server); }
void OZWFileSetOffPleaseLog() { pleaseLog = false; }
void OZWFileSetOnPleaseLog() { pleaseLog = true; }
