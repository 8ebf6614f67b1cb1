// QRXUGlobal: the values a process reads before any setter, and the copies its
// string readers give.
#include <gtest/gtest.h>

#include "ufmsrvr/qrxuglobal.h"

TEST(QRXUGlobal, StartsWithLogLevel4ZerosAndEmptyStringsAndGivesCopies) {
    EXPECT_EQ(QRXUGlobal::logLevel(), 4);
    EXPECT_EQ(QRXUGlobal::umSysError(), 0);
    EXPECT_EQ(QRXUGlobal::umBadDBError(), 0);
    EXPECT_EQ(QRXUGlobal::ignorePPId(), 0);
    EXPECT_EQ(QRXUGlobal::moduleName().length(), 0u);
    EXPECT_EQ(QRXUGlobal::zibolGroup().length(), 0u);

    QRXUGlobal::setZibolGroup(QRXString("zibolsys"));
    QRXString group = QRXUGlobal::zibolGroup();
    group += "-changed";
    EXPECT_EQ(std::string(QRXUGlobal::zibolGroup()), "zibolsys");

    QRXUGlobal::setLogLevel(2);
    QRXUGlobal::setUmSysError(-202);
    QRXUGlobal::setUmBadDBError(12);
    QRXUGlobal::setIgnorePPId(1);
    QRXUGlobal::setModuleName(QRXString("ufmsrvr"));
    EXPECT_EQ(QRXUGlobal::logLevel(), 2);
    EXPECT_EQ(QRXUGlobal::umSysError(), -202);
    EXPECT_EQ(QRXUGlobal::umBadDBError(), 12);
    EXPECT_EQ(QRXUGlobal::ignorePPId(), 1);
    EXPECT_EQ(std::string(QRXUGlobal::moduleName()), "ufmsrvr");
}
