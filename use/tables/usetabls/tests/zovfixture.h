// Test support for the ZOV table families: a fresh control database and the
// library connected to it.
#pragma once

#include "keyrec_testing.h"
#include "usetabls/usetabls.h"

namespace zovtest {

class Tables : public keyrectest::Database {
protected:
    void SetUp() override {
        keyrectest::Database::SetUp();
        ASSERT_EQ(init_use_sql(), 0);
    }
    void TearDown() override {
        term_use_sql();
        keyrectest::Database::TearDown();
    }
};

}  // namespace zovtest
