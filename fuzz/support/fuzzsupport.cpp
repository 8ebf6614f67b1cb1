// Private folder of a harness process (see fuzzsupport.h).
#include "fuzzsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace zibol::fuzz {

namespace {

// Construction makes the folder and points the environment into it; destruction removes it. The
// one instance is the static in scratchDir(), so that function must be called before any code that
// reads these settings.
struct Scratch {
    std::string root;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zibol-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = buf.data();
        for (const char* d : {"obj", "log", "data", "rdx"}) fs::create_directories(root + "/" + d);
        // Sticky, as every object folder of an instance must be.
        fs::permissions(root + "/obj", fs::perms::sticky_bit, fs::perm_options::add);
        setenv("QRX_OBJ_DIR", (root + "/obj").c_str(), 1);
        setenv("QRX_LOG_DIR", (root + "/log").c_str(), 1);
        setenv("RDX_HOME", (root + "/rdx").c_str(), 1);
        setenv("RDXINSTANCE", "FUZZINST", 1);
        // Process 4711 gets "f4711_", so harnesses running side by side have different values.
        setenv("QRXD_IPC_DIR", ("f" + std::to_string(getpid()) + "_").c_str(), 1);
        setenv("QRX_EVENTLOG_FILE", (root + "/log/eventlog").c_str(), 1);
        // The installation's storage key: no key is stored or read without one.
        setenv("QRX_ZOV_STORAGE_KEY", "5A1B2C3D4E5F6071", 1);
    }
    // With the error_code a failed removal does not throw out of the destructor.
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

const std::string& scratchDir() {
    static Scratch scratch;
    return scratch.root;
}

void use(size_t value) {
    static size_t total;
    total += value;
}

// Folders within name must exist already, as ofstream creates only the file. Size 0 leaves an
// empty file and data untouched. The stream closes on return, before the caller uses the path.
std::string writeFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = scratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace zibol::fuzz
