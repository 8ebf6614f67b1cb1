// The message-type list functions: the library is taken from $QRX_PATH/lib
// only, the load is tried again while it fails, and missing entries give the
// codes the callers expect.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/instance.h"
#include "usrclss/mtypes.h"

namespace {

struct APPLLIST_probe {
    int magic;
};

class MessageTypes : public zibol::test::InstanceTest {
protected:
    void SetUp() override {
        qrxPath = inst.root() + "/qrx";
        std::filesystem::create_directories(qrxPath + "/lib");
        setenv("QRX_PATH", qrxPath.c_str(), 1);
    }
    void installLibrary() {
        std::filesystem::copy_file(zibol::test::helperPath("libfakemtype.so"), qrxPath + "/lib/libmtypelib.so");
    }
    std::string qrxPath;
};

TEST_F(MessageTypes, WithoutTheLibraryTheLoadersCodeComesBackAndTheListIsUntouched) {
    APPLLIST* appl = reinterpret_cast<APPLLIST*>(0x1234);
    MTLIST* mt = reinterpret_cast<MTLIST*>(0x5678);
    EXPECT_EQ(QueryAllMT(&appl), 12);
    EXPECT_EQ(appl, reinterpret_cast<APPLLIST*>(0x1234));
    char f[] = "1";
    EXPECT_EQ(QueryFilterMT(f, f, f, &mt), 12);
    EXPECT_EQ(mt, reinterpret_cast<MTLIST*>(0x5678));
    EXPECT_EQ(FreeGXTApplList(appl), 12);

    // The load is tried again on every call.
    installLibrary();
    EXPECT_EQ(QueryAllMT(&appl), 0);
    ASSERT_NE(appl, nullptr);
    EXPECT_EQ(reinterpret_cast<APPLLIST_probe*>(appl)->magic, 4711);
}

TEST_F(MessageTypes, QueriesPassTheLibrarysResultAndMissingEntriesGiveTheirCodes) {
    installLibrary();
    APPLLIST* appl = nullptr;
    ASSERT_EQ(QueryAllMT(&appl), 0);
    EXPECT_EQ(FreeGXTApplList(appl), 0);
    void* lib = dlopen((qrxPath + "/lib/libmtypelib.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(*static_cast<int*>(dlsym(lib, "fakeFrees")), 1);
    dlclose(lib);

    MTLIST* mt = nullptr;
    char bad[] = "bad", any[] = "";
    EXPECT_EQ(QueryFilterMT(bad, any, any, &mt), 3);
    EXPECT_EQ(mt, nullptr);
    EXPECT_EQ(QueryFilterMT(any, any, any, &mt), 0);
    EXPECT_NE(mt, nullptr);

    // No GXTQueryFINMT: 8; no GXTFreeMTList: 0, the list stays as it is.
    EXPECT_EQ(QueryFINMT(&appl), 8);
    EXPECT_EQ(FreeGXTMTList(mt), 0);
}

}  // namespace
