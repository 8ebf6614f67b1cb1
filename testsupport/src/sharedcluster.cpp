// Linked into a test program whose tests run one after the other in one
// process (testsupport_sharedcluster): on PostgreSQL they share one cluster,
// and each test's instance starts from a cluster without databases.
#include "testsupport/instance.h"

namespace {

const bool kShared = (zibol::test::Instance::shareClusterInProcess(), true);

}  // namespace
