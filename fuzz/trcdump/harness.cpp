// The trace dump of sltrcdmp: the input is a binary trace file. The dump walks
// the chain of heads, finds the oldest entry and prints the entries from it
// round the end of the file; whatever the file holds, it must end (normally
// or with its abnormal end) and read nothing but the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzzsupport.h"
#include "tracedump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zibol::fuzz::writeFile("TRACE.DAT", data, size);
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) std::abort();
    FILE* sink = std::fopen("/dev/null", "w");
    const int rc = trcdump(fd, sink, sink);
    std::fclose(sink);
    close(fd);
    if (rc != TRCDUMP_OK && rc != TRCDUMP_ABEND) std::abort();
    return 0;
}
