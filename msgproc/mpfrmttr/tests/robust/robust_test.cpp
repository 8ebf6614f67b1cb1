// The environment builders read queue buffers whose fields came from the
// queue and need not hold a zero. This program is built with AddressSanitizer
// over the sources, with the queue buffer in a heap block of its exact size, so
// a read past a field into the end of the buffer, or a write past an
// environment buffer, fails it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "mpfrmttr/mpenv.h"
#include "qmanager/qmgtbuf.h"
#include "testsupport/instance.h"

namespace {

// An environment string: empty, or items after ":ZIBOL:" + name + 0xFF, ending
// with the zero inside its buffer.
void checkEnvironment(const char* env, size_t size, const char* name) {
    size_t length = strnlen(env, size);
    ASSERT_LT(length, size);
    if (length == 0) return;
    std::string s(env, length);
    ASSERT_EQ(s.rfind(std::string(":ZIBOL:") + name + "\xFF", 0), 0u) << s.substr(0, 20);
    ASSERT_EQ(s.back(), '\xFF');
}

TEST(BrokenQueueBuffers, RandomFieldsGiveBoundedEnvironments) {
    zibol::test::Instance instance;
    ASSERT_EQ(QrxMPAllocEnv(), 0);
    auto buffer = std::make_unique<QMGTBUF>();
    QrxMPSetQmgtBuf(buffer.get());
    std::mt19937 random(2700);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.get());
    for (int run = 0; run < 2000; ++run) {
        // Mostly bytes that are neither zero nor 0xFF, so that fields run to their ends.
        for (size_t i = 0; i < sizeof(QMGTBUF); ++i)
            bytes[i] = run % 4 == 0 ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(1 + random() % 254);
        buffer->netw = run % 2 ? 3 : static_cast<int16_t>(random());
        checkEnvironment(QrxMPMapQmgtToData(), QRX_MP_DATA_ENV_SIZE, "relUXQ");
        checkEnvironment(QrxMPMapQmgtToTelexEnv(), QRX_MP_TELEX_ENV_SIZE, "envTelex");
        checkEnvironment(QrxMPMapQmgtToZLinkEnv(), QRX_MP_ZLINK_ENV_SIZE, "envZlink");
        if (HasFatalFailure()) break;
    }
    QrxMPSetQmgtBuf(nullptr);
    EXPECT_EQ(QrxMPFreeEnv(), 0);
}

}  // namespace
