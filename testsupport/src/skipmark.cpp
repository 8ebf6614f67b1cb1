// Compiled into every test program (an interface source of testsupport): CTest
// counts a test program as skipped only by the line printed here, which comes
// when tests were skipped and nothing failed. GoogleTest also prints
// "[  SKIPPED ]" for the tests of a suite whose SetUpTestSuite failed, so that
// text alone reported a failed set-up as a skip, and the run passed.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SkipMark : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (unit.Passed() && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
            std::printf("zibol-test: every test that ran was skipped\n");
    }
};

const bool skipMarkAdded = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipMark);
    return true;
}();

}  // namespace
