// The keyed record store's tests: a fresh control database, the store closed
// after each test, and record calls through the generic entries.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "authkydb/authkydb.h"
#include "keyrec_testing.h"

class Store : public keyrectest::Database {
protected:
    void TearDown() override {
        dbm_close(1);
        keyrectest::Database::TearDown();
    }

    static auth_sxxx key(const char* own, const char* cor) {
        auth_sxxx r{};
        std::memcpy(r.own_dest, own, std::strlen(own));
        std::memcpy(r.cor_dest, cor, std::strlen(cor));
        return r;
    }
    static char* bytes(auth_sxxx& r) { return reinterpret_cast<char*>(&r); }

    static int read(auth_sxxx& r, int access, int function) {
        return dbm_read(DBM_SEL_AUTK, bytes(r), access, function);
    }
    // The key of the record that a read gave, "own/cor".
    static std::string keyText(const auth_sxxx& r) { return std::string(r.own_dest) + "/" + r.cor_dest; }

    // The keys a scan gives: the first call, then next calls until a nonzero
    // result, which ends the list as "=rc/vsqlerr".
    static std::string scan(auth_sxxx start, int access, int first, int next) {
        std::string out;
        int rc = read(start, access, first);
        while (rc == 0) {
            out += keyText(start) + " ";
            rc = read(start, access, next);
        }
        return out + "=" + std::to_string(rc) + "/" + std::to_string(vsqlerr);
    }
};
