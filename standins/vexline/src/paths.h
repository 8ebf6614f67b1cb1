// Where a queue manager keeps its files: $QVHOME/<name>/ holds its database
// (qm.db), its socket (qm.sock), its settings (qm.ini: "port=", "stopgrace=")
// and its lock (qm.lock). The client library's table of managers reachable over
// TCP is $QVHOME/qvclient.tab, or the file QVCLNTAB names.
#pragma once

#include <string>

namespace vexline {

std::string home();
// The name trimmed of its blanks and NULs (at most 48 bytes read); empty when it
// is not a name a folder can carry.
std::string managerName(const char* field, size_t len = 48);
std::string managerDir(const std::string& name);
// One setting of the manager's qm.ini, or def.
long iniValue(const std::string& name, const std::string& key, long def);

struct ClientEntry {
    std::string name, host;
    int port = 0;
};
// The table's entry for name; a name that begins with "*" takes the entry marked
// "default" (else the first). False when there is none.
bool clientEntry(const std::string& name, ClientEntry* out);

// Blank-pads s into a field of len bytes.
void padField(char* field, size_t len, const std::string& s);
std::string trimField(const char* field, size_t len);

}  // namespace vexline
