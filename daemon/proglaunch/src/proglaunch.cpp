// proglaunch: starts the program of one command line and ends at once, so that
// a program started from a shortcut or a script runs on by itself.
//
//   proglaunch "program [arguments]"
//
// The command line is split into words by the Windows command-line rules that
// such texts are written for, and the program is started directly, never through
// a shell: a name with a "/" is used as it stands, a bare name is taken from
// $QRX_PATH/bin. The program runs in a session of its own; there is no console
// window here to hide. The exit status is 0 once the program is started; 1 when
// it could not be started or the call is no command line (none, an option, a
// second argument), told on standard error.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Blanks and tabs separate; double quotes group and are removed; 2n
// backslashes before a quote give n, 2n+1 give n and a literal quote; "" inside
// quotes is a literal quote; other backslashes are literal.
std::vector<std::string> splitCommandLine(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0, n = text.size();
    while (true) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                size_t slashes = 0;
                while (i < n && text[i] == '\\') ++slashes, ++i;
                if (i < n && text[i] == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) word += '"', ++i;
                } else {
                    word.append(slashes, '\\');
                }
            } else if (text[i] == '"') {
                if (quoted && i + 1 < n && text[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                word += text[i++];
            }
        }
        words.push_back(word);
    }
    return words;
}

// The start result in the numbering of the platform's simple program start:
// 2 file not found, 3 path not found, 5 access denied, 11 not a program.
long startResult(int error) {
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES: case EPERM: return 5;
    case ENOEXEC: return 11;
    case ENOMEM: return 0;
    default: return error;
    }
}

// 0 when started, else errno.
int launch(const std::string& commandLine) {
    std::vector<std::string> words = splitCommandLine(commandLine);
    if (words.empty()) return ENOENT;
    std::string program = words[0];
    if (program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0)
        program.resize(program.size() - 4);
    if (program.find('/') == std::string::npos) {
        const char* root = std::getenv("QRX_PATH");
        if (!root || !*root) return ENOENT;
        program = std::string(root) + "/bin/" + program;
    }
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

const char kUsage[] =
    "\nproglaunch - start a program and end at once\n\n"
    "Usage:          proglaunch \"program [arguments]\"\n\n"
    "The one argument is the whole command line of the program (quoted when it holds\n"
    "blanks). A bare program name is taken from $QRX_PATH/bin.\n";

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "proglaunch: no command line given: nothing to start\n%s", kUsage);
        return 1;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-?") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 2 || argv[1][0] == '-') {
        // Not a command line: start nothing.
        std::fprintf(stderr, "proglaunch: unknown option or argument \"%s\"\n%s", argv[argc > 2 ? 2 : 1], kUsage);
        return 1;
    }
    int error = launch(argv[1]);
    if (error != 0) {
        // In place of the warning box titled "Starting ...".
        std::fprintf(stderr, "Starting ...\nCould not start '%s'!\nWinExec() returns: %ld\n",
                     argv[1], startResult(error));
        return 1;
    }
    return 0;
}
