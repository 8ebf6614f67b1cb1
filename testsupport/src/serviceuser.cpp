// Compiled into every test program (an interface source of testsupport): the
// services that a test starts run under the test's own account, as its fixture
// sets the service account to it, unless the test names another.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const bool serviceUserSet = [] {
    return ::setenv("QRX_SERVICE_USER", std::to_string(::geteuid()).c_str(), 0) == 0;
}();

}  // namespace
