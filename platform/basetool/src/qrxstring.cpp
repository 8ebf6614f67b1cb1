// QRXString: 1-based positions over a std::string. The edge rules of the
// searches, subString and remove are kept exactly, because callers cut and pad
// fixed-width fields with them.
#include "basetool/qrxstring.h"

#include <cstring>
#include <stdexcept>

namespace {

// A position argument counted from 1 as an index counted from 0 (0 is taken as 1).
size_t indexFrom(unsigned int start) { return start == 0 ? 0 : static_cast<size_t>(start) - 1; }

}  // namespace

QRXString::QRXString(const char* text) : text_(text) {}

QRXString::QRXString(int value) : text_(std::to_string(value)) {}

QRXString::QRXString(long value) : text_(std::to_string(value)) {}

QRXString& QRXString::operator=(const QRXString& other) {
    if (this != &other) text_.assign(other.text_.c_str());
    return *this;
}

void QRXString::operator=(const char* text) { text_.assign(text); }

void QRXString::operator+=(const char* text) { text_.append(text); }

void QRXString::operator+=(const QRXString& other) { text_.append(other.text_); }

void QRXString::operator+=(int value) { text_.append(std::to_string(value)); }

void QRXString::operator+=(long value) { text_.append(std::to_string(value)); }

QRXString QRXString::operator+(const QRXString& other) const {
    QRXString r(*this);
    r.text_.append(other.text_);
    return r;
}

QRXString QRXString::operator+(const char* text) const {
    QRXString r(*this);
    r.text_.append(text);
    return r;
}

// strcmp compares as unsigned char, which is the order the callers sort by.
int QRXString::compare(const char* text) const { return std::strcmp(text_.c_str(), text); }

bool QRXString::operator==(const QRXString& o) const { return compare(o.text_.c_str()) == 0; }
bool QRXString::operator==(const char* t) const { return compare(t) == 0; }
bool QRXString::operator!=(const QRXString& o) const { return compare(o.text_.c_str()) != 0; }
bool QRXString::operator!=(const char* t) const { return compare(t) != 0; }
bool QRXString::operator<(const QRXString& o) const { return compare(o.text_.c_str()) < 0; }
bool QRXString::operator<(const char* t) const { return compare(t) < 0; }
bool QRXString::operator<=(const QRXString& o) const { return compare(o.text_.c_str()) <= 0; }
bool QRXString::operator<=(const char* t) const { return compare(t) <= 0; }
bool QRXString::operator>(const QRXString& o) const { return compare(o.text_.c_str()) > 0; }
bool QRXString::operator>(const char* t) const { return compare(t) > 0; }
bool QRXString::operator>=(const QRXString& o) const { return compare(o.text_.c_str()) >= 0; }
bool QRXString::operator>=(const char* t) const { return compare(t) >= 0; }

char QRXString::at(long position) const {
    if (position < 0) return 0;
    size_t i = position == 0 ? 0 : static_cast<size_t>(position) - 1;
    return i < text_.size() ? text_[i] : 0;
}

char QRXString::operator[](int p) { return at(p); }
char QRXString::operator[](unsigned int p) { return at(static_cast<long>(p)); }
char QRXString::operator[](long p) { return at(p); }
// An unsigned long beyond the range of long is past the end of any string.
char QRXString::operator[](unsigned long p) { return p > 0x7FFFFFFFUL ? 0 : at(static_cast<long>(p)); }
char QRXString::operator[](int p) const { return at(p); }
char QRXString::operator[](unsigned int p) const { return at(static_cast<long>(p)); }
char QRXString::operator[](long p) const { return at(p); }
char QRXString::operator[](unsigned long p) const { return p > 0x7FFFFFFFUL ? 0 : at(static_cast<long>(p)); }

unsigned int QRXString::indexOf(const char* text, unsigned int start) const {
    size_t s = indexFrom(start);
    size_t n = std::strlen(text);
    size_t len = text_.size();
    if (n == 0) return s <= len ? static_cast<unsigned int>(s + 1) : 0;
    if (s >= len || len - s < n) return 0;
    size_t found = text_.find(text, s, n);
    return found == std::string::npos ? 0 : static_cast<unsigned int>(found + 1);
}

unsigned int QRXString::lastIndexOf(const char* text, unsigned int start) const {
    size_t s = indexFrom(start);
    size_t n = std::strlen(text);
    size_t len = text_.size();
    if (n == 0) return static_cast<unsigned int>(s < len ? s + 1 : len + 1);
    if (n > len) return 0;
    size_t from = std::min(s, len - n);
    size_t found = text_.rfind(text, from, n);
    return found == std::string::npos ? 0 : static_cast<unsigned int>(found + 1);
}

bool QRXString::includes(const char* text) const { return text_.find(text) != std::string::npos; }

QRXString QRXString::subString(unsigned int start) const {
    size_t s = indexFrom(start);
    QRXString r;
    if (s < text_.size()) r.text_ = text_.substr(s);
    return r;
}

QRXString QRXString::subString(unsigned int start, unsigned int count, char fill) const {
    size_t s = indexFrom(start);
    QRXString r;
    if (s >= text_.size()) return r;
    r.text_ = text_.substr(s, count);
    if (r.text_.size() < count) r.text_.append(count - r.text_.size(), fill);
    return r;
}

QRXString& QRXString::remove(unsigned int start) {
    size_t s = indexFrom(start);
    if (s > text_.size()) throw std::out_of_range("QRXString::remove: start beyond the end");
    text_.erase(s);
    return *this;
}

QRXString& QRXString::remove(unsigned int start, unsigned int count) {
    size_t s = indexFrom(start);
    if (s > text_.size()) throw std::out_of_range("QRXString::remove: start beyond the end");
    text_.erase(s, count);
    return *this;
}

QRXString& QRXString::upperCase() {
    for (char& c : text_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return *this;
}

QRXString& QRXString::lowerCase() {
    for (char& c : text_)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return *this;
}

void QRXString::wipe() {
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
}
