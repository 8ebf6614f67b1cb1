// The rows of the ZOV tables as the ZOV tables library reads them: rows that
// other programs or an earlier version wrote, with any column NULL, shorter or
// longer than its width, or holding any bytes. The input is the values of one
// ZOV parameters row (11 columns), one card reader row (20) and one
// certificate row (11) in table order, each a flag byte (bit 0: NULL), then a
// 16-bit little-endian length and that many bytes; missing values are NULL.
// No read may write past its record, a key column that is not 32 upper-case
// hexadecimal digits must be refused with the record unchanged, and a key
// that is read must write back as the same digits.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzsupport.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "usetabls/certs.h"
#include "usetabls/hexconv.h"
#include "usetabls/params.h"
#include "usetabls/readers.h"
#include "usetabls/usetabls.h"

namespace {

struct Value {
    bool null = true;
    std::string bytes;
};

std::vector<Value> takeValues(const uint8_t* data, size_t size, size_t* at, int n) {
    std::vector<Value> values(n);
    for (Value& v : values) {
        if (*at >= size) break;
        uint8_t flag = data[(*at)++];
        size_t length = 0;
        if (*at + 2 <= size) {
            length = data[*at] | (data[*at + 1] << 8);
            *at += 2;
        }
        if (length > size - *at) length = size - *at;
        v.null = (flag & 1) != 0;
        v.bytes.assign(reinterpret_cast<const char*>(data + *at), length);
        *at += length;
    }
    return values;
}

void insert(const char* sql, const std::vector<Value>& values) {
    rdx::Statement st(sql);
    for (size_t i = 0; i < values.size(); ++i) {
        const int pos = static_cast<int>(i + 1);
        if (values[i].null) st.bindNull(pos);
        else st.bindVarchar(pos, values[i].bytes);
    }
    if (st.execute() == 0) rdx::current().commit();
    else rdx::current().rollback();
}

template <class Record>
struct Guarded {
    Record record;
    char guard[8];
    explicit Guarded(unsigned char fill) {
        std::memset(&record, fill, sizeof record);
        std::memset(guard, 0x5A, sizeof guard);
    }
    void check() const {
        for (char g : guard)
            if (g != 0x5A) std::abort();
    }
};

bool isKey(const Value& v) {
    if (v.bytes.size() != 32) return false;
    for (char c : v.bytes)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zibol::fuzz::scratchDir();
    rdx::Connection setup;
    const char* install = std::getenv("QRX_PATH");
    if (rdx::createDatabase("QRXCNTRL") != 0 || rdx::Connection::open("QRXCNTRL", &setup) != 0 ||
        setup.runScriptFile(std::string(install ? install : ".") + "/samples/schema/qrxcntrl.sql") != 0 ||
        init_use_sql() != 0)
        std::abort();
    setup.close();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    const std::vector<Value> params = takeValues(data, size, &at, 11);
    const std::vector<Value> reader = takeValues(data, size, &at, 20);
    const std::vector<Value> cert = takeValues(data, size, &at, 11);
    insert("INSERT INTO QRXUSEPARAM (STK, STKKCV, PARAMA, PARAMB, BLVAL1, BLVAL2, BLDATE, PARAMTEXT, AUTOSTART, "
           "PARAMC, PARAMD) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           params);
    insert("INSERT INTO TPZRDRTAB1 (ROWSTAMP, RDRTYPE, RDRNO, RDRVAR8, RDRNAME, COMPORT, TCPPORT, RDRHOST, "
           "LINESPEED, LINEPARAMS, RDRREF1, RDRREF2, RDRREF3, RDRDESCR, RDRINFO3, RDRINFO2, RDRREF4, RDRREF5, "
           "RDRREF6, RDRCVDATA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           reader);
    insert("INSERT INTO QRXUSECV (ROWSTAMP, CVDEST, CVID1, CVID2, CVREQREF, CVRDRNO, CVDATA8, CVSTATUS, "
           "CVSTATUSTEXT, CVDATE, CVDATA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           cert);

    Guarded<use_tab1_s> p(0x33);
    const use_tab1_s before = p.record;
    long rc = get_tab1_1(&p.record);
    p.check();
    if (!params.empty() && !params[0].null && rc == 0) {
        if (!isKey(params[0])) std::abort();  // a key that is no key was taken
        char hex[32];
        short written = 0;
        trans_to_rdr(p.record.stk, 16, hex, &written);
        if (std::memcmp(hex, params[0].bytes.data(), 32) != 0) std::abort();
    }
    if (rc == USE_STK_INVALID && std::memcmp(&p.record, &before, sizeof before) != 0) std::abort();
    if (rc == 0 && (p.record.param_text.length > 288 || p.record.autostart_state.length > 256)) std::abort();

    Guarded<rdr_tab1_s> r(0);
    if (get_rdr_no_GT(&r.record) == 0) {
        r.check();
        if (r.record.rdr_var_8.length > 8) std::abort();
        Guarded<rdr_tab1_s> one(0x44);
        std::memcpy(one.record.rdr_name, r.record.rdr_name, sizeof one.record.rdr_name);
        get_rdr_1(&one.record);
        one.check();
    }
    term_rdr_no_GT();

    Guarded<cv_tab2_s> c(0x55);
    if (get_cv_ALL(&c.record) == 0) {
        c.check();
        if (strnlen(c.record.cv_status_text, sizeof c.record.cv_status_text) >= sizeof c.record.cv_status_text)
            std::abort();
    }
    term_cv();

    for (const char* sql : {"DELETE FROM QRXUSEPARAM", "DELETE FROM TPZRDRTAB1", "DELETE FROM QRXUSECV"}) {
        rdx::Statement clear(sql);
        clear.execute();
    }
    rdx::current().commit();
    return 0;
}
