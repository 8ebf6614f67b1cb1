// The conversation log of a remote API server and its first error, created
// exclusively so that no other file is written through a link.
#include "rapiexec/rapilog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <ctime>

#include "loglibry/loglibry.h"
#include "rapiexec/rapienv.h"

extern char** environ;

RapiLogged::~RapiLogged() { RapiCloseLog(*this); }

void RapiLogf(RapiLogged& c, const char* format, ...) {
    if (!c.log) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(c.log, format, args);
    va_end(args);
}

std::string RapiNow() {
    char text[64];
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    std::strftime(text, sizeof text, "%c", &local);
    return text;
}

// Replaces any error set before. The text is cut to the size of its field.
void RapiSetError(RapiLogged& c, int rc, int rs, int errorClass, int place, const char* function) {
    c.error.rc = rc;
    c.error.rs = rs;
    c.error.errorClass = errorClass;
    c.error.place = place;
    std::snprintf(c.error.text, sizeof c.error.text, "%s ERROR: Function %s, rc=%d, rs=%d, line=%d", c.name,
                  function, rc, rs, place);
}

namespace {

// Log files are never made in a directory that everybody may write.
bool privateDirectory(const char* dir) {
    // A missing path or one that is no directory also gives false. Mode 0775 passes, while 1777 is
    // refused in spite of its sticky bit.
    struct stat st {};
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

// Without a usable directory of its own the log goes to the general log path. On false c.log is
// null, and RapiLogf then does nothing, so callers can go on without a log.
bool RapiOpenLog(RapiLogged& c, const char* prefix) {
    std::string dir = c.logDirectory;
    if (dir.empty() || !privateDirectory(dir.c_str())) {
        QRXString path;
        GetLogPath(path, 0);
        dir = static_cast<const char*>(path);
    }
    if (!dir.empty() && dir.back() != '/') dir += '/';
    time_t t = time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    char name[64];
    // With prefix "had", 09:05:07 and process 4711 the name is "had090507_4711.log". A second log
    // with the same prefix, second and process fails at O_EXCL.
    std::snprintf(name, sizeof name, "%s%02d%02d%02d_%ld.log", prefix, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(getpid()));
    c.logPath = dir + name;
    int fd = open(c.logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    c.log = fdopen(fd, "w");
    // A failed fdopen leaves the descriptor open, so it is closed here.
    if (!c.log) close(fd);
    return c.log != nullptr;
}

void RapiLogEnvironment(RapiLogged& c, const char* lead) {
    int n = 0;
    // The number counts only the variables shown, so the list has no gaps where one was left out.
    for (char** e = environ; e && *e; ++e)
        if (RapiLoggedVariable(*e)) RapiLogf(c, "%s%sEnv var  %2d is %s\n", c.name, lead, ++n, *e);
}

void RapiCloseLog(RapiLogged& c) {
    if (c.log) std::fclose(c.log);
    // Setting null lets the destructor run after an explicit close without closing the file twice.
    c.log = nullptr;
}

// The width in "%*s" is the depth, so a step at depth 2 is indented by two blanks before the ">".
// done uses the same depth, which lines up the "<" of a step with its start.
RapiStep::RapiStep(RapiLogged& context, const char* n) : c(context), name(n) {
    ++c.depth;
    if (c.trace >= 3) RapiLogf(c, "%s     %d%*s> %s\n", c.name, c.depth, c.depth, "", name);
}

void RapiStep::done(int result) {
    if (c.trace >= 3) RapiLogf(c, "%s     %d%*s< %s(%d)\n", c.name, c.depth, c.depth, "", name, result);
}
