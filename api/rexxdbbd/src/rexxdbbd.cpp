// The REXX database bind package: QRXZRxRDXBind binds a database package from
// its bind file through the database client and hands the SQL code, the SQL
// state and the message text back in three variables of the procedure.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "rdx/bind.h"
#include "rdx/sqlcode.h"
#include "rexxcommon/rxcall.h"

using rxcall::arg;
using rxcall::kValid;
using rxcall::setResult;

namespace {

// Results beside 0 and the SQL code of a failed bind.
constexpr long kWrongArguments = 10004;
constexpr long kVariableRefused = 10007;
constexpr long kEmptyName = 10008;

// Each name and text argument is kept in an area of 260 characters.
constexpr std::size_t kArea = 260;
constexpr std::size_t kIsolation = 8;
// The format option's value that the package always passes.
constexpr intptr_t kFormat = 51;

std::string copied(const RXSTRING& a, std::size_t limit) {
    const std::string_view s = arg(a);
    return std::string(s.substr(0, std::min(limit, s.find('\0'))));
}

// The isolation code of the level's text: RR, CS, UR, NC; any other is 0.
intptr_t isolationCode(const std::string& level) {
    if (level == "CS") return RDX_ISO_CURSOR_STABILITY;
    if (level == "UR") return RDX_ISO_UNCOMMITTED_READ;
    if (level == "NC") return RDX_ISO_NO_COMMIT;
    return RDX_ISO_REPEATABLE_READ;
}

}  // namespace

extern "C" {

APIRET QRXZRXLOADFUNCS(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
    const APIRET rc = RexxRegisterFunctionDll("QRXZRxRDXBind", "REXXDBBD", "QRXZRXRDXBIND");
    const bool fine = rc == RXFUNC_OK || rc == RXFUNC_DEFINED || rc == RXFUNC_NOTREG;
    setResult(result, fine ? "0" : "1");
    return kValid;
}

APIRET QRXZRXRDXBIND(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
    if (argc != 7) {
        setResult(result, kWrongArguments);
        return kValid;
    }
    // Names with a zero byte inside are cut there, as the areas hold C strings;
    // an empty bind file or variable name is refused before anything is bound.
    const std::string bindFile = copied(argv[0], kArea - 1);
    const std::string messageFile = copied(argv[1], kArea - 1);
    const std::string optionText = copied(argv[2], kArea - 1);
    const std::string isolation = copied(argv[3], kIsolation);
    const std::string codeVar = copied(argv[4], kArea - 1), stateVar = copied(argv[5], kArea - 1),
                      textVar = copied(argv[6], kArea - 1);
    if (bindFile.empty() || codeVar.empty() || stateVar.empty() || textVar.empty()) {
        setResult(result, kEmptyName);
        return kValid;
    }

    RdxBindText text{};
    text.length = static_cast<uint16_t>(std::min(optionText.size(), sizeof text.data));
    std::memcpy(text.data, optionText.data(), text.length);
    RdxBindOptions options{};
    options.allocated = 3;
    options.option[options.used++] = {RDX_BIND_TEXT, reinterpret_cast<intptr_t>(&text)};
    options.option[options.used++] = {RDX_BIND_FORMAT, kFormat};
    if (!isolation.empty()) options.option[options.used++] = {RDX_BIND_ISOLATION, isolationCode(isolation)};

    sqlca ca;
    const int32_t code = rdxBind(bindFile.c_str(), messageFile.c_str(), &options, &ca);

    std::string message;
    if (code != 0) {
        char area[1024] = {};
        const int n = rdxFormatMessage(area, sizeof area, &ca, 0);
        if (n >= 1 && n <= 1023) message.assign(area, static_cast<std::size_t>(n - 1));
    }
    std::string state(ca.sqlstate, strnlen(ca.sqlstate, 5));
    if (code == 0 && state.empty()) state = " ";
    if (code == 0 && message.empty()) message = " ";

    long outcome = code;
    const std::string codeText = std::to_string(code);
    const std::pair<const std::string*, const std::string*> variables[] = {
        {&codeVar, &codeText}, {&stateVar, &state}, {&textVar, &message}};
    for (const auto& v : variables) {
        const unsigned answer = rxcall::setVariable(*v.first, *v.second);
        if (answer != RXSHV_OK && answer != RXSHV_NEWV) outcome = kVariableRefused;
    }
    setResult(result, outcome);
    return kValid;
}

}  // extern "C"
