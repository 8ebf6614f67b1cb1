// BzvIniFile: the attachment's INI profiles, read and written by our own code.
// Section names match without regard to case, keys exactly. A write changes one
// key, keeps every other line and comment, and replaces the file atomically
// with mode 0600, so a crash leaves the old profile or the new one.
#pragma once

#include <string>
#include <vector>

class BzvIniFile {
public:
    // Reads the file: false when it cannot be read.
    bool load(const std::string& path);
    // Takes the text as the file's content.
    void parse(const std::string& text);

    // The section names in file order, as written.
    std::vector<std::string> sectionNames() const;
    // The lines of the first section of that name, blanks around them removed
    // and empty lines left out, each as it stands (comments too): false when
    // there is no such section.
    bool sectionLines(const std::string& section, std::vector<std::string>* lines) const;
    // The same for the n-th section of the file (from 0), so that two sections
    // whose names differ in case only are read apart.
    bool sectionLinesAt(size_t n, std::vector<std::string>* lines) const;
    // The value of the first key of that name in the section, blanks around it
    // removed: false when absent.
    bool value(const std::string& section, const std::string& key, std::string* out) const;

    // Sets key in section of the file at path to value (adding the section or
    // the key when missing): true when the new file is in place.
    static bool writeKey(const std::string& path, const std::string& section, const std::string& key,
                         const std::string& value);

private:
    std::vector<std::string> lines_;
};

// Blanks at both ends removed.
std::string BzvTrim(const std::string& text);
