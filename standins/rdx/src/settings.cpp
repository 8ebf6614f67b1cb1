// The instance's database settings (see settings.h): "key = value" lines,
// "#" starts a comment. Unknown keys are refused, so that a misspelt setting
// does not silently fall back to a default.
#include "settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace rdx::detail {
namespace {

// Turns the instance's rdx.cfg into a DbSettings and, as a separate later step, fetches the
// password from the file those settings name. Both readers store their result in the sqlca and
// return the same code, so a caller may look at either. After a failed readSettings the output can
// hold the values of the lines before the bad one, so it is to be used only when the code is
// RDX_SQL_OK.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    // For a string of blanks only, b is npos, and substr would throw std::out_of_range.
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string settingsPath(const std::string& dir) { return dir + "/rdx.cfg"; }

int32_t readSettings(const std::string& dir, DbSettings* out, sqlca* ca) {
    *out = DbSettings{};
    std::ifstream in(settingsPath(dir));
    if (!in) {
        // No file: the defaults. A file that cannot be read is no reason to
        // take another engine than the one it names.
        int e = errno;
        if (e == ENOENT) {
            rdxSetSqlca(ca, RDX_SQL_OK);
            return RDX_SQL_OK;
        }
        rdxSetSqlca(ca, RDX_SQL_NO_PRIVILEGE, settingsPath(dir) + ": " + std::strerror(e));
        return RDX_SQL_NO_PRIVILEGE;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so that the number in an error is
        // the line's place in the file.
        ++number;
        // The cut is made at the first "#" wherever it stands, so a value cannot contain one:
        // "host = db1 # main" leaves "host = db1".
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        // Only the first "=" splits the line; later ones belong to the value.
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? line : trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        // Keys match in exact case, and of a repeated key the last line wins.
        std::string* field = key == "backend"        ? &out->backend
                             : key == "host"         ? &out->host
                             : key == "port"         ? &out->port
                             : key == "user"         ? &out->user
                             : key == "passwordfile" ? &out->passwordFile
                             : key == "cluster"      ? &out->cluster
                             : key == "bindir"       ? &out->bindir
                                                     : nullptr;
        // A known key without "=" is refused too, while "host =" is accepted and sets an empty
        // value.
        if (!field || eq == std::string::npos) {
            rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, settingsPath(dir) + " line " + std::to_string(number));
            return RDX_SQL_SYSTEM_ERROR;
        }
        *field = value;
    }
    // Checked after the whole file, so the default passes when no line names a backend, but
    // "backend =" is refused.
    if (out->backend != "sqlite" && out->backend != "pg") {
        rdxSetSqlca(ca, RDX_SQL_SYSTEM_ERROR, settingsPath(dir) + ": backend " + out->backend);
        return RDX_SQL_SYSTEM_ERROR;
    }
    rdxSetSqlca(ca, RDX_SQL_OK);
    return RDX_SQL_OK;
}

int32_t readPassword(const DbSettings& settings, std::string* password, sqlca* ca) {
    password->clear();
    // No password file configured is a success with an empty password.
    if (settings.passwordFile.empty()) {
        rdxSetSqlca(ca, RDX_SQL_OK);
        return RDX_SQL_OK;
    }
    struct stat sb;
    if (::stat(settings.passwordFile.c_str(), &sb) != 0) {
        rdxSetSqlca(ca, RDX_SQL_CANNOT_OPEN, settings.passwordFile + ": " + std::strerror(errno));
        return RDX_SQL_CANNOT_OPEN;
    }
    // One permission bit for others is enough to refuse: mode 0640 passes, 0644 and 0641 do not.
    if (sb.st_mode & S_IRWXO) {
        rdxSetSqlca(ca, RDX_SQL_NO_PRIVILEGE, settings.passwordFile + " is open to others");
        return RDX_SQL_NO_PRIVILEGE;
    }
    std::ifstream in(settings.passwordFile);
    // An empty file fails here, whereas a file whose first line is blank gives an empty password.
    if (!in || !std::getline(in, *password)) {
        password->clear();
        rdxSetSqlca(ca, RDX_SQL_CANNOT_OPEN, settings.passwordFile);
        return RDX_SQL_CANNOT_OPEN;
    }
    // Only the "\r" of a CRLF line end goes; blanks stay, as they may be part of the password.
    if (!password->empty() && password->back() == '\r') password->pop_back();
    rdxSetSqlca(ca, RDX_SQL_OK);
    return RDX_SQL_OK;
}

}  // namespace rdx::detail
