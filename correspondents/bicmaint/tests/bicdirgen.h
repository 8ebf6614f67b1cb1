// BIC directory records for the tests and the benchmark: 848 bytes each, the
// fields at their offsets, padded with blanks, the modification flag at 2.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct DirRecord {
    std::string type = "FI";
    char flag = ' ';
    std::string bic, name, branch, city, subtype, valueAdded, extra, address, location, country, pobNumber,
        pobLocation, pobCountry;
};

inline std::string dirRecord(const DirRecord& r) {
    std::string out(848, ' ');
    const auto put = [&](size_t at, size_t n, const std::string& v) { out.replace(at, std::min(n, v.size()), v.substr(0, n)); };
    put(0, 2, r.type);
    out[2] = r.flag;
    put(3, 11, r.bic);
    put(14, 105, r.name);
    put(119, 70, r.branch);
    put(189, 35, r.city);
    put(224, 4, r.subtype);
    put(228, 60, r.valueAdded);
    put(288, 35, r.extra);
    put(323, 140, r.address);
    put(463, 105, r.location);
    put(568, 70, r.country);
    put(638, 35, r.pobNumber);
    put(673, 105, r.pobLocation);
    put(778, 70, r.pobCountry);
    return out;
}

// n records of the BICs prefix0000XXX upwards (prefix of 4 letters), sorted.
inline std::string dirFile(const std::string& prefix, int n, int first = 0) {
    std::string out;
    char bic[16];
    for (int i = first; i < first + n; ++i) {
        std::snprintf(bic, sizeof bic, "%s%04dXXX", prefix.c_str(), i);
        DirRecord r;
        r.bic = bic;
        r.name = "BANK NUMBER " + std::to_string(i);
        r.city = "CITY";
        r.subtype = "BANK";
        r.address = "STREET " + std::to_string(i);
        r.country = "COUNTRY";
        out += dirRecord(r);
    }
    return out;
}
