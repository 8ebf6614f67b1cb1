// The two certificate identification lists of a card reader row: where a list
// that the reader returned for a version is stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "certlists.h"

namespace {

// A list whose first entry names its content.
std::string list(const char* first) {
    std::string l = std::string(first) + std::string(CV_ENTRY - std::strlen(first), ' ');
    return l + std::string(CV_LIST - l.size(), ' ');
}

rdr_tab1_s rowWith(const char* v1, const char* v2) {
    rdr_tab1_s row{};
    std::memset(row.rdr_cv_data, ' ', sizeof row.rdr_cv_data);
    std::memcpy(cvList(row, 0), list("BANKDEFF6912LIST0001").data(), CV_LIST);
    std::memcpy(cvList(row, 1), list("BANKDEFF6912LIST0002").data(), CV_LIST);
    std::memcpy(cvVersion(row, 0), v1, 3);
    std::memcpy(cvVersion(row, 1), v2, 3);
    return row;
}

std::string first(const rdr_tab1_s& row, int n) { return std::string(cvList(row, n), 20); }
std::string version(const rdr_tab1_s& row, int n) { return std::string(cvVersion(row, n), 3); }

TEST(CertLists, TheLowestVersionStaysInListOne) {
    struct Case {
        const char* name;
        const char* v1;
        const char* v2;
        const char* returned;  // the version the reader returned the new list for
        const char* list1;     // first entry and version of each list afterwards
        const char* version1;
        const char* list2;
        const char* version2;
    } cases[] = {
        {"000 moves a higher list 1 on", "001", "002", "000", "BANKDEFF6912NEW00001", "000", "BANKDEFF6912LIST0001",
         "001"},
        {"000 replaces list 1 of 000", "000", "001", "000", "BANKDEFF6912NEW00001", "000", "BANKDEFF6912LIST0002",
         "001"},
        {"lower than list 1", "002", "003", "001", "BANKDEFF6912NEW00001", "001", "BANKDEFF6912LIST0001", "002"},
        {"list 1's own", "001", "002", "001", "BANKDEFF6912NEW00001", "001", "BANKDEFF6912LIST0002", "002"},
        {"list 1 without version", "   ", "002", "001", "BANKDEFF6912NEW00001", "001", "BANKDEFF6912LIST0002",
         "002"},
        {"list 2's own", "001", "002", "002", "BANKDEFF6912LIST0001", "001", "BANKDEFF6912NEW00001", "002"},
        {"list 2 without version", "001", "   ", "003", "BANKDEFF6912LIST0001", "001", "BANKDEFF6912NEW00001",
         "003"},
        // Between the two: list 1 keeps its own, list 2 takes the new list
        // under the version it was returned for.
        {"between list 1 and list 2", "001", "003", "002", "BANKDEFF6912LIST0001", "001", "BANKDEFF6912NEW00001",
         "002"},
        {"above list 2", "001", "002", "003", "BANKDEFF6912LIST0001", "001", "BANKDEFF6912LIST0002", "002"},
    };
    const std::string fresh = list("BANKDEFF6912NEW00001");
    for (const Case& c : cases) {
        rdr_tab1_s row = rowWith(c.v1, c.v2);
        storeReaderList(row, c.returned, fresh.data());
        EXPECT_EQ(first(row, 0), c.list1) << c.name;
        EXPECT_EQ(version(row, 0), c.version1) << c.name;
        EXPECT_EQ(first(row, 1), c.list2) << c.name;
        EXPECT_EQ(version(row, 1), c.version2) << c.name;
    }
}

}  // namespace
