// QRXString: the value string used in the interfaces of the system's libraries.
// Every position it takes or gives counts from 1 (a position of 0 is taken as
// 1); the searches answer 0 for "not found".
#pragma once

#include <string>

class QRXString {
public:
    QRXString() = default;
    // Copy of the zero-terminated text (text must not be null).
    QRXString(const char* text);
    // The decimal text of the value ("-42", "0").
    QRXString(int value);
    QRXString(long value);
    QRXString(const QRXString& other) = default;
    ~QRXString() = default;

    // Copies the other's text up to its first zero byte.
    QRXString& operator=(const QRXString& other);
    void operator=(const char* text);

    void operator+=(const char* text);
    void operator+=(const QRXString& other);
    void operator+=(int value);
    void operator+=(long value);

    QRXString operator+(const QRXString& other) const;
    QRXString operator+(const char* text) const;

    // Byte-wise comparison of the zero-terminated texts as unsigned values.
    bool operator==(const QRXString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const QRXString& other) const;
    bool operator!=(const char* text) const;
    bool operator<(const QRXString& other) const;
    bool operator<(const char* text) const;
    bool operator<=(const QRXString& other) const;
    bool operator<=(const char* text) const;
    bool operator>(const QRXString& other) const;
    bool operator>(const char* text) const;
    bool operator>=(const QRXString& other) const;
    bool operator>=(const char* text) const;

    // The character at a 1-based position (0 taken as 1); 0 past the end or for
    // a negative position.
    char operator[](int position);
    char operator[](unsigned int position);
    char operator[](long position);
    char operator[](unsigned long position);
    char operator[](int position) const;
    char operator[](unsigned int position) const;
    char operator[](long position) const;
    char operator[](unsigned long position) const;

    // The zero-terminated text, valid until the string is next changed or
    // destroyed; never a null pointer.
    operator const char*() const { return text_.c_str(); }
    operator const unsigned char*() const {
        return reinterpret_cast<const unsigned char*>(text_.c_str());
    }

    unsigned int length() const { return static_cast<unsigned int>(text_.size()); }
    unsigned int size() const { return static_cast<unsigned int>(text_.size()); }

    // Position of the first occurrence of text beginning at or after start; 0 if none.
    unsigned int indexOf(const char* text, unsigned int start) const;
    // Position of the last occurrence of text beginning at or before start; 0 if
    // none. A start of (unsigned)-1 searches the whole string.
    unsigned int lastIndexOf(const char* text, unsigned int start) const;
    // True when text occurs anywhere (always for an empty text).
    bool includes(const char* text) const;

    // The characters from start to the end.
    QRXString subString(unsigned int start) const;
    // Exactly count characters from start, padded at the end with fill when the
    // string ends first; empty (no fill) when start lies past the end.
    QRXString subString(unsigned int start, unsigned int count, char fill) const;

    // Removes the characters from start to the end / count characters at start.
    // A start beyond length + 1 throws std::out_of_range and changes nothing.
    QRXString& remove(unsigned int start);
    QRXString& remove(unsigned int start, unsigned int count);

    // In-place case change of the letters a-z / A-Z only.
    QRXString& upperCase();
    QRXString& lowerCase();

    // Overwrites the characters with zeros and empties the string: for texts
    // that held a password, before the string is released.
    void wipe();

private:
    int compare(const char* text) const;
    char at(long position) const;

    std::string text_;
};
