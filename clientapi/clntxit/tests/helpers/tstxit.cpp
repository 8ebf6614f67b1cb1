// The tests' exit library. TestExit reads "rc=N len=M" from its input: an
// answer of M characters 'a' (none for 0) and the code N. Every load of the
// library appends one byte to the file $TSTXIT_LOADS.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void countLoad() {
    if (const char* path = std::getenv("TSTXIT_LOADS")) {
        if (FILE* f = std::fopen(path, "a")) {
            std::fputc('L', f);
            std::fclose(f);
        }
    }
}

}  // namespace

extern "C" int TestExit(const char* input, char** output) {
    int rc = 0;
    long length = 0;
    if (input) {
        if (const char* r = std::strstr(input, "rc=")) rc = std::atoi(r + 3);
        if (const char* l = std::strstr(input, "len=")) length = std::atol(l + 4);
    }
    if (length > 0) {
        *output = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        std::memset(*output, 'a', static_cast<size_t>(length));
        (*output)[length] = '\0';
    }
    return rc;
}

// Exported, but never listed.
extern "C" int Unlisted(const char*, char** output) {
    *output = static_cast<char*>(std::malloc(8));
    std::strcpy(*output, "ran");
    return 0;
}
