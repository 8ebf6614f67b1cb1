// The bind of a database package from its bind file. The layer prepares every
// statement when it first runs, so a package holds nothing to run: the bind
// checks that the bind file is a statement list of the layer's own, records
// the package with its options in the instance's package list and reports
// through the SQL communication area as any call of the layer does.
//
// A bind file is text: SQL statements, each ended by ";" (quotes '...' and
// "..." may hold one), "--" comments to the end of a line. A statement begins
// with SELECT, INSERT, UPDATE, DELETE, DECLARE, WITH or VALUES. The package
// is named after the file without its folder and extension, upper-cased
// (1 to 8 letters, digits or "_").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rdx/sqlcode.h"

// Bind option types and their values.
enum RdxBindOptionType : int32_t {
    RDX_BIND_FORMAT = 1,     // the date and time format of the package (a number)
    RDX_BIND_ISOLATION = 4,  // the isolation level (below)
    RDX_BIND_TEXT = 31,      // further options as text: the address of an RdxBindText
};
enum RdxIsolation : int32_t {
    RDX_ISO_REPEATABLE_READ = 0,
    RDX_ISO_CURSOR_STABILITY = 1,
    RDX_ISO_UNCOMMITTED_READ = 2,
    RDX_ISO_NO_COMMIT = 4,
};

// A length-prefixed text of a bind option.
struct RdxBindText {
    uint16_t length;
    char data[260];
};

struct RdxBindOption {
    int32_t type;
    intptr_t value;  // a number, or the address of an RdxBindText
};

// The option list: used of allocated entries count.
constexpr uint32_t RDX_BIND_MAX_OPTIONS = 8;
struct RdxBindOptions {
    uint32_t allocated;
    uint32_t used;
    RdxBindOption option[RDX_BIND_MAX_OPTIONS];
};

// Binds the package of bindFile with the options (null: none) and writes the
// outcome into messageFile (none when null or empty). 0, or the SQL code, also
// in ca: -1013 the bind file cannot be read, -104 it is no statement list of
// the layer's (the detail names the file's line), -901 an option the layer
// does not know or a malformed option list, -902 the package list cannot be
// written, -1390 no instance. After success the area holds code 0 and no state.
int32_t rdxBind(const char* bindFile, const char* messageFile, const RdxBindOptions* options, sqlca* ca);

namespace rdx {

// A package as its last bind recorded it. A number option that was not given
// is -1.
struct Package {
    std::string name;
    std::string bindFile;
    int32_t statements = 0;
    int32_t format = -1;
    int32_t isolation = -1;
    bool hasText = false;
    std::string text;  // the text options
};

// The package of that name from the instance's package list: 0, +100 none,
// -1390 no instance.
int32_t queryPackage(std::string_view name, Package* package);

}  // namespace rdx
