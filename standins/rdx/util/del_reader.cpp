// Parser of the delimited (DEL) import format (see del_reader.h).
#include "del_reader.h"

namespace rdx::del {

// Each pass of the loop reads one field from position i and stops on a comma or at the end of the
// line. On a false return, fields holds the ones read before the bad field.
bool parseLine(std::string_view line, std::vector<Field>* fields, std::string* error) {
    fields->clear();
    size_t i = 0;
    const size_t n = line.size();
    auto skipBlanks = [&] {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    while (true) {
        Field f;
        skipBlanks();
        if (i < n && line[i] == '"') {
            f.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                // Two quotes in a row are taken together and add one to the text, so "a""b" gives
                // a"b; a quote on its own ends the field.
                if (line[i] == '"') {
                    if (i + 1 < n && line[i + 1] == '"') {
                        f.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                f.text += line[i++];
            }
            if (!closed) {
                *error = "field " + std::to_string(fields->size() + 1) + ": the string is not closed";
                return false;
            }
            skipBlanks();
            if (i < n && line[i] != ',') {
                *error = "field " + std::to_string(fields->size() + 1) +
                         ": text follows the closing quote";
                return false;
            }
        } else {
            size_t start = i;
            while (i < n && line[i] != ',') ++i;
            std::string_view raw = line.substr(start, i - start);
            while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
            f.text.assign(raw);
            f.null = f.text.empty();
        }
        fields->push_back(std::move(f));
        // The end is tested before the comma is passed, so a trailing comma yields one more empty
        // field: a, gives a and NULL.
        if (i >= n) return true;
        ++i;  // the ","
    }
}

// The views point into data, so its buffer must outlive them. Empty lines are kept so that a
// caller can count line numbers; a line end at the very end adds no further line.
std::vector<std::string_view> splitLines(std::string_view data) {
    size_t eof = data.find('\x1a');
    if (eof != std::string_view::npos) data = data.substr(0, eof);
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        std::string_view line = data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace rdx::del
