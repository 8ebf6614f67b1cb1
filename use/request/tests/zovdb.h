// Test support for the ZOV request functions that work on the ZOV database: a
// fresh control database with its schema, the ZOV tables library connected to
// it, and the diagnosis log of the test (processlog.h).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "authkydb/authkydb.h"
#include "processlog.h"
#include "keyrec_testing.h"
#include "usereqs/keysettings.h"
#include "usetabls/usetabls.h"

namespace zovdb {

class ZovDb : public keyrectest::Database {
protected:
    void SetUp() override {
        log.begin();
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
        tpz_reset_key_settings();
    }
    void TearDown() override {
        dbm_close(1);
        term_use_sql();
        keyrectest::Database::TearDown();
    }
    // The diagnosis log from the test's start on.
    std::string diag() const { return log.diag(); }
    processlog::TestLog log;
};

}  // namespace zovdb
