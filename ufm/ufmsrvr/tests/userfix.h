// Test users in a test's control database: the user rows with rights, both
// sets of right-queue rows, message types and the product password digest,
// and the check values computed here by the rules the user administration
// shares (so that a test compares the server with an independent reckoning).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "crcsum16/crcsum16.h"
#include "rdx/connection.h"
#include "rdx/instance.h"
#include "rdx/statement.h"
#include "ufmclnt/cryptpw.h"

namespace userfix {

struct MsgType {
    std::string application, category, text;
    std::optional<std::string> filter{};
    int16_t include = 0;
};

struct User {
    std::string id;
    std::optional<std::string> lt{};
    int16_t status = 0;
    int16_t revoke = 0;
    std::vector<int32_t> rights{};
    std::vector<std::pair<int32_t, std::string>> queues{};   // QRXQEUSR
    std::vector<std::pair<int32_t, std::string>> queues2{};  // QRXQURSD
    std::vector<MsgType> msgTypes{};
    std::optional<std::string> password{};  // its digest is stored; none: NULL
    bool userRow = true;                  // QRXUSER
    bool shadowRow = true;                // QRXUSRSD
};

inline std::string installed(const std::string& relative) { return std::string(std::getenv("QRX_PATH")) + "/" + relative; }

inline std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

inline int16_t crc(const std::string& bytes) {
    crc_tab_init();
    return static_cast<int16_t>(
        calccrc(reinterpret_cast<const unsigned char*>(bytes.data()), 1, static_cast<unsigned>(bytes.size())));
}

inline int16_t userCrc(const User& u) {
    std::string b = u.id + (u.lt ? padded(*u.lt, 12) : "");
    b.push_back('\0');
    return crc(b);
}

inline int16_t rightCrc(const User& u) {
    std::vector<int32_t> r = u.rights;
    std::sort(r.begin(), r.end());
    std::string b = u.id;
    b.push_back('\0');
    for (int32_t id : r) {
        b.push_back(static_cast<char>((id >> 8) & 0xFF));
        b.push_back(static_cast<char>(id & 0xFF));
    }
    return crc(b);
}

inline int16_t queueCrc(const std::string& id, std::vector<std::pair<int32_t, std::string>> q) {
    std::sort(q.begin(), q.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : padded(a.second, 8) < padded(b.second, 8);
    });
    std::string b = id;
    for (const auto& [right, name] : q) b += padded(name, 8);
    return crc(b);
}

inline int16_t msgTypeCrc(const User& u) {
    if (u.msgTypes.empty()) return 0;
    std::vector<MsgType> m = u.msgTypes;
    std::sort(m.begin(), m.end(), [](const MsgType& a, const MsgType& b) {
        return a.application != b.application ? a.application < b.application : a.category < b.category;
    });
    std::string b = u.id;
    b.push_back('\0');
    for (const MsgType& t : m) {
        std::string filter = t.include != 0 && t.filter ? *t.filter : "";
        while (!filter.empty() && filter.back() == ' ') filter.pop_back();
        for (const std::string& part : {t.application, t.category, t.text, filter, std::to_string(t.include)}) {
            b += part;
            b.push_back('\0');
        }
    }
    return crc(b);
}

// The test's control database: made with the installation's schema, with a
// connection of the test's own beside the server's.
class ControlDb {
public:
    void create() {
        ASSERT_EQ(rdx::createDatabase("QRXCNTRL"), 0);
        ASSERT_EQ(rdx::Connection::open("QRXCNTRL", &db), 0);
        ASSERT_EQ(db.runScriptFile(installed("samples/schema/qrxcntrl.sql")), 0);
    }
    void close() {
        if (db) db.close();
    }
    std::string file() const {
        std::string dir;
        rdx::instanceDirectory(&dir);
        return dir + "/QRXCNTRL.sqlite";
    }

    void exec(const std::string& sql) { ASSERT_EQ(rdx::Statement(db, sql).execute(), 0) << sql; }

    void add(const User& u) {
        if (u.userRow) {
            rdx::Statement s(db,
                             "INSERT INTO QRXUSER (USERID, LTID, STATUS, REVOKECOUNT, INUSE, APPROVEBY, UPDATEBY, "
                             "PASSWORD, CRCUSER, CRCRIGHT, CRCQUEUE, CRCMSGTYPE) VALUES (?, ?, ?, ?, 0, 'admin1', "
                             "'admin2', NULL, ?, ?, ?, ?)");
            s.bindChar(1, u.id, 8);
            if (u.lt) s.bindChar(2, *u.lt, 12); else s.bindNull(2);
            s.bindInt16(3, u.status).bindInt16(4, u.revoke);
            s.bindInt16(5, userCrc(u)).bindInt16(6, rightCrc(u)).bindInt16(7, queueCrc(u.id, u.queues));
            s.bindInt16(8, msgTypeCrc(u));
            ASSERT_EQ(s.execute(), 0) << u.id;
        }
        if (u.shadowRow) {
            rdx::Statement s(db,
                             "INSERT INTO QRXUSRSD (USERID, LTID, NUMBER1, STATUS, UPDATEBY, APPROVEBY, CRCUSER, "
                             "CRCRIGHT, CRCQUEUE, CRCMSGTYPE, PASSWORD, NUMBER2) VALUES (?, NULL, 0, ?, '', '', 0, "
                             "0, ?, 0, ?, NULL)");
            s.bindChar(1, u.id, 8).bindInt16(2, u.status).bindInt16(3, queueCrc(u.id, u.queues2));
            if (u.password) {
                unsigned char d[UFM_DIGEST_LENGTH];
                ASSERT_EQ(CryptZibolPasswordDigest(u.id.c_str(), u.password->c_str(), d), UFM_PW_OK);
                s.bindBlob(4, d, sizeof d);
            } else {
                s.bindNull(4);
            }
            ASSERT_EQ(s.execute(), 0) << u.id;
        }
        for (int32_t r : u.rights)
            ASSERT_EQ(rdx::Statement(db, "INSERT INTO QRXRIGHT VALUES (?, ?, ?)")
                          .bindChar(1, u.id, 8).bindInt32(2, r).bindInt16(3, static_cast<int16_t>(r / 100))
                          .execute(), 0);
        for (const char* table : {"QRXQEUSR", "QRXQURSD"})
            for (const auto& [r, q] : std::string(table) == "QRXQEUSR" ? u.queues : u.queues2)
                ASSERT_EQ(rdx::Statement(db, std::string("INSERT INTO ") + table + " VALUES (?, ?, ?)")
                              .bindChar(1, u.id, 8).bindInt32(2, r).bindChar(3, q, 8).execute(), 0);
        for (const MsgType& t : u.msgTypes) {
            rdx::Statement s(db, "INSERT INTO QRXMSGT VALUES (?, ?, ?, ?, ?, ?)");
            s.bindChar(1, u.id, 8).bindVarchar(2, t.application).bindVarchar(3, t.category).bindVarchar(4, t.text);
            if (t.filter) s.bindChar(5, *t.filter, 8); else s.bindNull(5);
            s.bindInt16(6, t.include);
            ASSERT_EQ(s.execute(), 0) << u.id;
        }
        ASSERT_EQ(db.commit(), 0);
    }

    // One integer or text column of a single row.
    std::string value(const std::string& sql, const std::string& user) {
        rdx::Statement s(db, sql);
        s.bindChar(1, user, 8);
        if (s.selectRow() != 0) return "<none>";
        if (s.isNull(1)) return "<null>";
        std::string v;
        s.columnText(1, &v);
        return v;
    }
    int32_t number(const std::string& sql, const std::string& user) {
        rdx::Statement s(db, sql);
        s.bindChar(1, user, 8);
        int32_t n = -99999;
        int16_t indicator = 0;
        if (s.selectRow() == 0) s.column(1, &n, &indicator);
        return indicator < 0 ? -99998 : n;
    }
    int count(const std::string& sql, const std::string& user) {
        rdx::Statement s(db, sql);
        s.bindChar(1, user, 8);
        int32_t n = -1;
        if (s.selectRow() == 0) s.column(1, &n);
        return n;
    }

    rdx::Connection db;
};

}  // namespace userfix
