// The start of a program that is installed setgid to the service group: the
// caller's environment is not trusted, so before any library reads it the
// program keeps an allow-list of it and takes the instance's paths from the
// root-owned configuration of its installation.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The first call of every program that may be installed setgid. A program that
// runs with its own ids (not set-id) is left as it is. A set-id program keeps
// only the allowed variables (display, locale, terminal, home, the instance's
// name, QT_QPA_PLATFORM with a known value, the session process id of the
// caller's own main menu) and gets its paths (QRX_PATH, RDX_HOME,
// QRX_OBJ_DIR, QRX_LOG_DIR ...) and the service account's name from
// `<bin>/../etc/zibol.conf`, a
// file that root owns and only root may change (and so every folder above it);
// a real user in the service group (the program's effective group) keeps his
// environment. Without a trusted configuration the program ends with exit
// code 126 and one line on stderr naming the file. The platform layer runs it
// when it is loaded, before its own code reads the environment (the trace
// switch, the process's objects); a later call does nothing.
void QRXOSStartGuard(const char* program);

// True once QRXOSStartGuard has cleaned the environment of a set-id process;
// then the GUI kit tells Qt that running setgid is allowed.
bool QRXOSStartGuardCleaned();

// True when QRXOSStartGuard took the environment of a set-id process from the
// configuration (not for a real user of the service group). A GUI script and
// transcript then come only from the configuration's QRX_GUI_DIR (a folder of
// root's that others may not write, in folders only root may change), by a
// plain name the caller gives; the kit creates its transcript and pictures
// there only as new files and follows no link.
bool QRXOSStartGuardConfined();

namespace osfacet_setid {

// The settings of the configuration file, NAME=VALUE a line.
struct Setting {
    std::string name;
    std::string value;
};

// Reads the configuration at path when it is trusted: a regular file (not a
// link) owned by root, not writable by group or others, in folders of the same
// kind up to "/". Each line is NAME=VALUE, '#' starts a comment; only the
// path and instance settings are allowed, paths absolute, the services'
// account (QRX_SERVICE_USER, which the program's clients prove their servers
// by), and the lengths of waits in milliseconds (QRX_..._MS, a number) that a
// test installation shortens. False with a reason in why otherwise.
bool readTrustedConfig(const std::string& path, std::vector<Setting>& out, std::string& why);

// The folder QRX_GUI_DIR names is usable: an absolute path of a directory (not
// a link) that root owns and others may not write, in folders only root may
// change. False with a reason in why otherwise.
bool trustedGuiFolder(const std::string& dir, std::string& why);

// The lines of a configuration (as readTrustedConfig): false with the line
// in why at the first line that is not an allowed setting.
bool parseConfig(const std::string& text, std::vector<Setting>& out, std::string& why);

// The environment that a set-id program keeps: the allowed entries of env
// ("NAME=VALUE"), then the configuration's settings (an instance name of env,
// when it is a plain name, wins over the configuration's), then PATH. With a
// QRX_GUI_DIR in config, QRX_GUI_SCRIPT and QRX_GUI_TRANSCRIPT of env that are
// plain names become paths in that folder, and a numeric QRX_GUI_SCRIPT_WAIT
// is kept, and so are full paths of such names in that folder (as the main
// menu passes them on); without it, or with any other value, they are dropped.
std::vector<std::string> cleanEnvironment(const std::vector<std::string>& env,
                                          const std::vector<Setting>& config);

// The session process id a set-id program is given (ZBLPPID) is the caller's
// own: the process of that number runs menuProgram (the installation's main
// menu) under the caller's real uid, as the kernel tells.
bool callersSession(const std::string& value, const std::string& menuProgram);

// The decision of callersSession on what the kernel shows of the process: its
// status text (/proc/<pid>/status) and program (/proc/<pid>/exe, empty when
// the kernel does not show it). The kernel hides the program of a set-id
// process (the installed menu) from other processes of its user; then its
// name, and its effective group being the caller's own set-id group (the
// service group, which only the installation's set-id programs give an
// operator), stand for it.
bool menuOfCaller(const std::string& status, const std::string& exe, const std::string& menuProgram, uid_t uid,
                  gid_t egid);

}  // namespace osfacet_setid
