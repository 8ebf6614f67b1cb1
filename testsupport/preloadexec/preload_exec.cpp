// Runs the program of the installation that it is named after (a link to it
// named "ufmprocs" runs $QRX_PATH/bin/ufmprocs) with the libraries of
// PRELOAD_EXEC_LIBS preloaded: a test instance's daemon starts the UFM process,
// which checks passwords, through it under the test's account and PAM wrappers
// while the other processes run as they are. Same process, same arguments.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    (void)argc;
    if (std::getenv("QRX_PATH") == nullptr) return 2;
    std::string name = argv[0];
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
    const std::string program = std::string(std::getenv("QRX_PATH")) + "/bin/" + name;
    if (const char* libs = std::getenv("PRELOAD_EXEC_LIBS")) setenv("LD_PRELOAD", libs, 1);
    execv(program.c_str(), argv);
    std::perror("execv");
    return 127;
}
