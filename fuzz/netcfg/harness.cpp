// The TCP dispatcher's configuration: the input is qrxinetd.cfg; the services
// it names are looked up in a services file of the harness, and each one's
// argument text is split as a started program receives it.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "inetd.h"
#include "osfacet/process.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string& dir = zibol::fuzz::scratchDir();
    const std::string services = "qrxapi 5001/tcp api\nqrxrmt 5002/tcp\nqrxudp 5003/udp\n";
    zibol::fuzz::writeFile("services", reinterpret_cast<const uint8_t*>(services.data()), services.size());
    setenv("QRX_ETC_DIR", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zibol::fuzz::writeFile("qrxinetd.cfg", data, size);
    chmod(path.c_str(), 0644);
    inetd.services.clear();
    inetd.exitCode = INETD_OK;
    if (ReadInetConfig(path) == 0)
        for (const InetService& s : inetd.services)
            zibol::fuzz::use(QRXOSSplitArguments(s.arguments.c_str()).size() + s.port);
    inetd.services.clear();
    return 0;
}
