// Small conveniences over the Vexline calls for the stand-in's tests.
#pragma once

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "vexline/qv.h"

namespace qvtest {

// Wraps the raw calls so that tests pass C++ strings and get both codes back in one Result, whose
// -1 values mark codes that no call has written. A test connects, opens a queue with the handle it
// got, then puts and gets through the object handle; depth opens and closes a handle of its own.
// Nothing here asserts, so checking the codes is left to the caller.
struct Result {
    QVLONG cc = -1, rc = -1;
};

inline QVHCONN connect(const std::string& name, Result* r = nullptr) {
    char field[48];
    std::memset(field, ' ', sizeof field);
    // The field is padded with blanks and has no terminator; a name may be at most 48 bytes.
    std::memcpy(field, name.data(), name.size());
    QVHCONN h = QVHC_UNUSABLE;
    Result x;
    QVCONN(field, &h, &x.cc, &x.rc);
    if (r) *r = x;
    return h;
}

inline QVHOBJ open(QVHCONN h, const std::string& queue, QVLONG options, Result* r = nullptr,
                   QVLONG type = QVOT_Q) {
    QVOD od;
    od.ObjectType = type;
    std::memset(od.ObjectName, ' ', 48);
    std::memcpy(od.ObjectName, queue.data(), queue.size());
    QVHOBJ o = -1;
    Result x;
    QVOPEN(h, &od, options, &o, &x.cc, &x.rc);
    if (r) *r = x;
    return o;
}

inline Result put(QVHCONN h, QVHOBJ o, const std::string& body, QVLONG options, QVMD* mdOut = nullptr) {
    QVMD md;
    std::memcpy(md.Format, QVFMT_STRING, 8);
    md.Persistence = QVPER_PERSISTENT;
    // A caller's descriptor replaces the defaults above entirely, so it must set its own Format
    // and Persistence.
    if (mdOut) md = *mdOut;
    QVPMO pmo;
    pmo.Options = options;
    Result x;
    QVPUT(h, o, &md, &pmo, static_cast<QVLONG>(body.size()), body.data(), &x.cc, &x.rc);
    if (mdOut) *mdOut = md;
    return x;
}

// A get of at most bufLen bytes; the data in *body, its full length in *len.
inline Result get(QVHCONN h, QVHOBJ o, QVLONG options, std::string* body = nullptr, QVMD* md = nullptr,
                  QVLONG wait = 0, QVLONG bufLen = 65536, QVLONG* len = nullptr) {
    QVMD local;
    QVMD* d = md ? md : &local;
    QVGMO gmo;
    gmo.Options = options;
    gmo.WaitInterval = wait;
    std::string buf(static_cast<size_t>(bufLen), '\0');
    QVLONG n = 0;
    Result x;
    QVGET(h, o, d, &gmo, bufLen, buf.data(), &n, &x.cc, &x.rc);
    // n is the full message length and can exceed the buffer: with n = 100 and bufLen = 50 the
    // body gets 50 bytes, while *len still says 100.
    if (body) *body = buf.substr(0, static_cast<size_t>(std::min(n, bufLen)));
    if (len) *len = n;
    return x;
}

// Gives -1 when the queue cannot be opened, and also when the inquiry leaves d unwritten.
inline QVLONG depth(QVHCONN h, const std::string& queue) {
    Result r;
    const QVHOBJ o = open(h, queue, QVOO_INQUIRE, &r);
    if (r.cc != QVCC_OK) return -1;
    QVLONG sel = QVIA_CURRENT_Q_DEPTH, d = -1;
    QVINQ(h, o, 1, &sel, 1, &d, 0, nullptr, &r.cc, &r.rc);
    QVHOBJ oo = o;
    QVCLOSE(h, &oo, 0, &r.cc, &r.rc);
    return d;
}

inline void disconnect(QVHCONN h) {
    Result r;
    // QVDISC gets the address of the local copy, so the caller's variable keeps its old value. The
    // codes are dropped, which lets tests call this after a kill.
    QVDISC(&h, &r.cc, &r.rc);
}

}  // namespace qvtest
