// The control database of a test instance as the installation leaves it: the
// schema run, then the sample customization written by the control table
// library (image files loaded into a private segment and saved).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../../ctltabls/tests/btdaemon.h"
#include "ctltabls/ctltabls.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "smiset.h"

namespace holdertest {

inline std::string installed(const std::string& relative) {
    const char* path = std::getenv("QRX_PATH");
    return std::string(path ? path : ".") + "/" + relative;
}

// Fills QRXCNTRL of the current instance; workDir receives the image files.
// The daemon's name service is answered in this process only for that while.
inline void fillControlDatabase(const std::string& workDir) {
    ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
    rdx::Connection c;
    ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &c), 0);
    ASSERT_EQ(c.runScriptFile(installed("samples/schema/qrxcntrl.sql")), 0);
    c.close();

    QrxdPrcHandle* before = GlobalQRXDpPrcHandle;
    bttest::installSelfDaemon();
    std::string dir = workDir + "/smi/";
    ASSERT_EQ(mkdir(dir.c_str(), 0770), 0);
    std::string error;
    ASSERT_TRUE(smiset::writeImageSet(smiset::sampleSet(), dir, &error)) << error;
    RCODES rc;
    ASSERT_EQ(BTSetTableAiasName("BASETABLE_SECOND"), 0);
    ASSERT_EQ(BTLoadSMIFile(dir.c_str(), &rc), 0);
    ASSERT_EQ(rdx::connect("QRXCNTRL"), 0);
    ASSERT_EQ(BTSaveSMI(&rc), 0);
    ASSERT_EQ(rdx::commitWork(), 0);
    rdx::disconnect("QRXCNTRL");
    BTDetachShrSeg();
    GlobalQRXDpPrcHandle = before;
}

}  // namespace holdertest
