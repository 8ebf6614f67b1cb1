// Parser of one line of a delimited (DEL) file: fields separated by ",",
// character fields in double quotes with "" for a quote, numbers unquoted; an
// empty unquoted field is NULL, an empty quoted one the empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rdx::del {

struct Field {
    bool null = false;
    bool quoted = false;
    std::string text;
};

// Splits line (without its line end) into fields. False with a reason when
// the line is malformed (an unclosed string, text after a closing quote).
bool parseLine(std::string_view line, std::vector<Field>* fields, std::string* error);

// Splits the file contents into lines: LF or CR LF ends a line; a DOS end of
// file mark (0x1A) ends the data.
std::vector<std::string_view> splitLines(std::string_view data);

}  // namespace rdx::del
