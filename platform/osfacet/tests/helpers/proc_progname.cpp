// Test child: prints what OsGetProgName and OsGetProgArgs give, whole and cut
// to a 5-byte buffer.
#include <cstdio>

#include "osfacet/osutil.h"

int main() {
    char name[256], args[1024], shortName[5], shortArgs[5];
    OsGetProgName(name, sizeof name);
    OsGetProgArgs(args, sizeof args);
    OsGetProgName(shortName, sizeof shortName);
    OsGetProgArgs(shortArgs, sizeof shortArgs);
    std::printf("NAME=[%s]\nARGS=[%s]\nSHORTNAME=[%s]\nSHORTARGS=[%s]\n", name, args, shortName, shortArgs);
    return 0;
}
