// QRXOSLibrary: where libraries are loaded from, the entry named like the
// library file, and the results of failed loads and lookups. Copies of the C
// maths library serve as libraries whose file names match one of their entries.
#include "osfacet/library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/instance.h"

namespace {

namespace fs = std::filesystem;

// Gets the path of the C maths library from its link map entry. An empty result means it could not
// be loaded or looked up, and SetUp stops the test on that.
std::string mathLibraryPath() {
    // RTLD_NOLOAD gives a handle just when the library is already in the process; otherwise the
    // second dlopen loads it.
    void* h = dlopen("libm.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!h) h = dlopen("libm.so.6", RTLD_NOW);
    link_map* map = nullptr;
    if (!h || dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map) return std::string();
    return map->l_name;
}

class LibraryTest : public zibol::test::InstanceTest {
protected:
    // Runs before each test, so a test that unsets QRX_PATH does not disturb the next. The
    // directories must exist before the copies, since copy_file creates none.
    void SetUp() override {
        libm = mathLibraryPath();
        ASSERT_FALSE(libm.empty());
        dir = inst.root() + "/libs";
        install = inst.root() + "/install";
        fs::create_directories(dir);
        fs::create_directories(install + "/lib");
        copy("/libs/libcos.so.6");
        copy("/libs/cos.dll");
        // The maths library has no function called noentry, so this copy loads but has no entry
        // named like its file.
        copy("/libs/libnoentry.so");
        copy("/install/lib/libcos.so");
        copy("/install/lib/libsin.so");
        setenv("QRX_PATH", install.c_str(), 1);
    }
    void copy(const std::string& to) { fs::copy_file(libm, inst.root() + to); }

    std::string libm, dir, install;
};

TEST_F(LibraryTest, EntryPointIsNamedLikeTheLibraryFile) {
    struct {
        std::string name;
        const char* entry;
    } cases[] = {
        {dir + "/libcos.so.6", "cos"},
        {dir + "/cos.dll", "cos"},
        {"cos", "cos"},
        {"cos.dll", "cos"},
        {"libcos.so", "cos"},
        {"sin", "sin"},
    };
    for (const auto& c : cases) {
        QRXOSLibrary lib;
        ASSERT_EQ(lib.loadLibrary(c.name.c_str()), 0) << c.name;
        EXPECT_EQ(lib.getLastError(), 0);
        void* entry = lib.getEntryPoint();
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(lib.getLastError(), 0);
        EXPECT_EQ(entry, lib.getProcAddress(c.entry)) << c.name;
        // Calling the entry proves it is the right function: at 0.0 cos gives 1.0 and sin gives
        // 0.0.
        auto fn = reinterpret_cast<double (*)(double)>(entry);
        EXPECT_DOUBLE_EQ(fn(0.0), std::string(c.entry) == "cos" ? 1.0 : 0.0);
    }
}

// A missing entry shows at lookup, not at load, and leaves the library usable: sqrt is still found
// and sets the error back to 0.
TEST_F(LibraryTest, MissingEntriesAre187) {
    QRXOSLibrary lib;
    ASSERT_EQ(lib.loadLibrary((dir + "/libnoentry.so").c_str()), 0);
    EXPECT_EQ(lib.getEntryPoint(), nullptr);
    EXPECT_EQ(lib.getLastError(), 187);
    EXPECT_NE(lib.getProcAddress("sqrt"), nullptr);
    EXPECT_EQ(lib.getLastError(), 0);
    EXPECT_EQ(lib.getProcAddress("no_such_entry_zz"), nullptr);
    EXPECT_EQ(lib.getLastError(), 187);

    // An object that never loaded a library answers lookups with null and 187 as well.
    QRXOSLibrary none;
    EXPECT_EQ(none.getProcAddress("cos"), nullptr);
    EXPECT_EQ(none.getLastError(), 187);
    EXPECT_EQ(none.getEntryPoint(), nullptr);
}

TEST_F(LibraryTest, SecondLoadIsRefusedWith801) {
    QRXOSLibrary lib;
    ASSERT_EQ(lib.loadLibrary("cos"), 0);
    EXPECT_EQ(lib.loadLibrary("sin"), 8);
    EXPECT_EQ(lib.getLastError(), 801);
    EXPECT_NE(lib.getEntryPoint(), nullptr);  // still the first library ("cos")
    EXPECT_EQ(lib.getEntryPoint(), lib.getProcAddress("cos"));
}

TEST_F(LibraryTest, BareNamesComeFromTheInstallationOnly) {
    // Present in the working directory and on the system search path, but not
    // in $QRX_PATH/lib: refused.
    fs::path old = fs::current_path();
    // The working directory belongs to the whole process. The checks up to its restoration are
    // EXPECTs, so a failed one still reaches that line.
    fs::current_path(dir);
    QRXOSLibrary fromCwd;
    EXPECT_EQ(fromCwd.loadLibrary("libcos.so.6"), 12);
    EXPECT_EQ(fromCwd.getLastError(), 800);
    QRXOSLibrary fromSystem;
    EXPECT_EQ(fromSystem.loadLibrary("m"), 12);
    EXPECT_EQ(fromSystem.getLastError(), 800);
    QRXOSLibrary fromSystem2;
    EXPECT_EQ(fromSystem2.loadLibrary("libm.so.6"), 12);
    fs::current_path(old);

    // "cos" loads in the other tests through QRX_PATH, so its failure here comes from the missing
    // setting.
    unsetenv("QRX_PATH");
    QRXOSLibrary noInstall;
    EXPECT_EQ(noInstall.loadLibrary("cos"), 12);
    EXPECT_EQ(noInstall.getLastError(), 800);
    QRXOSLibrary missing;
    EXPECT_EQ(missing.loadLibrary((dir + "/libabsent.so").c_str()), 12);
    EXPECT_EQ(missing.getLastError(), 800);
    // A file that is no library.
    std::string junk = dir + "/libjunk.so";
    // The file exists but holds plain text, and gives the same 12 and 800 as an absent one.
    FILE* f = fopen(junk.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a library\n", f);
    fclose(f);
    QRXOSLibrary notLib;
    EXPECT_EQ(notLib.loadLibrary(junk.c_str()), 12);
    EXPECT_EQ(notLib.getLastError(), 800);
}

}  // namespace
