// The shared layout steps of the exported files.
#include "exportfile.h"

namespace {
const char kBorder[] = ";+------------------------------------------+";
}

// No result is returned. A failed write stays in the stream's error flag, which good() reads once
// the component is done.
void ExportFile::put(const std::string& text) { fwrite(text.data(), 1, text.size(), file_); }

// Each line brings its line feed in front, so the file starts with an empty line. The 25
// characters of the date text are padded to 31, which with the three fixed blanks gives nine
// before the "!".
void ExportFile::banner(const std::string& date, const char* headerLines) {
    char dateLine[80];
    snprintf(dateLine, sizeof dateLine, ";!  Date: %-31s   !", date.c_str());
    put(std::string("\n") + kBorder + " ");
    put("\n;!        ZIBOL Export Utility              ! ");
    put(std::string("\n") + kBorder + " ");
    put(std::string("\n") + dateLine);
    put(std::string("\n") + headerLines);
    put(std::string("\n") + kBorder + " ");
    put("\n;\n");
}

void ExportFile::tableHeader(const char* table) {
    char tableLine[80];
    snprintf(tableLine, sizeof tableLine, ";!  Table: %-31s  !", table);
    put(std::string(kBorder) + "\n;!  ZIBOL Export                            !\n" + tableLine + "\n" + kBorder + "\n");
    put(std::string(table) + " = (\n;");
    // The "(" of the table was written without open(), so the level is set here; the writer's last
    // close() takes it back to 0.
    level_ = 1;
}

void ExportFile::keyword(const char* keyword, const std::string& value) {
    put("\n" + indent() + " " + keyword + " = \"" + value + "\"");
}

void ExportFile::open(const std::string& name) {
    // The name is indented before the level rises: at level 1 it gets 6 blanks, and the keywords
    // inside it, at level 2, get 11.
    put("\n " + indent() + name + "  =  (");
    // The deepest component nests six groups; twelve is the layout's room.
    if (level_ < 12) ++level_;
}

void ExportFile::close() {
    // Lowering the level first puts the ")" under the group's name.
    if (level_ > 0) --level_;
    put("\n " + indent() + ")\n;");
}

void ExportFile::endComment(const std::string& text) { put(indent() + "End " + text + "\n;"); }

void ExportFile::componentEnd(const char* words) { put(std::string("\n; End ") + words); }

void ExportFile::trailer() {
    // The leading ";" ends the line that componentEnd left open, as in "; End Routing;".
    put(";\n;     +-----------------+\n;     !  End of Export  !\n;     +-----------------+\n");
}
