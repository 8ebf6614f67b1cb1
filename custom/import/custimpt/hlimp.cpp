// The host link component of the import: the local node, the partner nodes and
// the ASPs of a ".MLI" file, checked against each other and the queues of the
// area, and written through the control-database writer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cidread/cidread.h"
#include "ctltabls/ctltabls.h"
#include "ctlwrite.h"
#include "importers.h"
#include "loglibry/loglibry.h"

namespace {

// Imports the host link definitions of a file in three stages: parse turns the nested groups into
// records, CheckZLinkTable checks them against each other and the queues of the area, and
// WriteControlTables replaces the rows. Each stage runs only when the one before it found no
// error, so a faulty file does not touch the tables. Within parsing and checking most errors are
// noted and the work goes on, so that one run reports as many of them as it can. A Table owns the
// records throughout, and the bits in their given fields tell the later stages which keywords had
// a value.
constexpr const char* kGroup = "ZIBOL_Link";

// Owns all records of a run. entries keeps them in file order across the kinds and points into the
// other three vectors; as each record has its own allocation, the pointers stay valid while the
// vectors grow. The Table has to live until WriteControlTables has returned.
struct Table {
    std::vector<std::unique_ptr<CTL_ENTRY>> entries;
    std::vector<std::unique_ptr<ML_LOCAL>> locals;
    std::vector<std::unique_ptr<ML_PARTNER>> partners;
    std::vector<std::unique_ptr<ML_ASP>> asps;

    // Appends a cleared record and the entry that points to it. Cleared means no given bits and
    // empty texts, which the checks and the writer read as "not in the file". The kind has to
    // match the record type, as later code casts by kind alone.
    template <typename Record>
    Record* add(int32_t kind, std::vector<std::unique_ptr<Record>>& records) {
        records.push_back(std::make_unique<Record>());
        memset(records.back().get(), 0, sizeof(Record));
        entries.push_back(std::make_unique<CTL_ENTRY>(CTL_ENTRY{kind, records.back().get()}));
        return records.back().get();
    }
};

bool read(const std::string& value, char* target, int size, const char* tmpl, const std::string& keyword,
          bool* empty) {
    return ReadValue(value, target, size, tmpl, keyword, kGroup, empty);
}

// A value out of its fixed values: 6408 and an error.
bool invalid(const std::string& keyword, const std::string& value) {
    CID_Entry_Message(6408, kGroup, keyword.c_str(), value.c_str());
    return false;
}

// A text keyword of at most size - 1 characters under a template.
bool textValue(const std::string& k, const std::string& v, char* target, int size, const char* tmpl, uint32_t bit,
               uint32_t* given) {
    // An empty value is accepted but leaves its bit clear, so a required keyword written without a
    // value is later reported as missing.
    bool empty = false;
    if (!read(v, target, size, tmpl, k, &empty)) return false;
    if (!empty) *given |= bit;
    return true;
}

// One of the fixed words, given as its code; an empty value leaves the field unset.
bool choice(const std::string& k, const std::string& v, std::initializer_list<std::pair<const char*, int>> words,
            int* code, bool* set) {
    // The words are compared exactly, upper and lower case included. *set tells an empty value
    // from a word whose code is 0; *code is left alone when nothing was set.
    char word[64];
    bool empty = false;
    *set = false;
    if (!read(v, word, sizeof word, nullptr, k, &empty)) return false;
    if (empty) return true;
    for (const auto& [text, value] : words)
        if (strcmp(word, text) == 0) {
            *code = value;
            *set = true;
            return true;
        }
    return invalid(k, v);
}

// Takes the levels "0" to "3". Level 0 also sets the bit, so a 0 in the file differs from a
// missing keyword.
bool traceLevel(const std::string& k, const std::string& v, unsigned char* target, uint32_t bit, uint32_t* given) {
    int code = 0;
    bool set = false;
    if (!choice(k, v, {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}}, &code, &set)) return false;
    if (set) {
        *target = static_cast<unsigned char>(code);
        *given |= bit;
    }
    return true;
}

bool localKeyword(ML_LOCAL* l, const std::string& k, const std::string& v) {
    if (k == "Nodename") {
        // Reading the node name sets both inbound trace levels to 0.
        l->snaTrace = l->tcpTrace = 0;
        // Both levels count as given from here on. Because they are reset at this point, a trace
        // level takes effect only when it follows Nodename in the group.
        l->given |= 0x2 | 0x8;
        return textValue("Nodename (Local_Node)", v, l->node, 9, "nnnnnnnn", 0x1, &l->given);
    }
    if (k == "SNA_Inbound_Trace_Level") return traceLevel(k, v, &l->snaTrace, 0x2, &l->given);
    if (k == "TCP/IP_Inbound_Trace_Level") return traceLevel(k, v, &l->tcpTrace, 0x8, &l->given);
    // An unknown keyword fails the import here, unlike in partnerKeyword and aspKeyword, where the
    // same message is only a warning.
    CID_Entry_Message(6409, kGroup, k.c_str(), v.c_str());
    return false;
}

// false on an error; unknown keywords are warnings here.
bool partnerKeyword(ML_PARTNER* p, const std::string& k, const std::string& v) {
    if (k == "Nodename") return textValue("Nodename (Partner_Node)", v, p->node, 9, "nnnnnnnn", 0x1, &p->given);
    if (k == "SNA_Symbolic_Destination") return textValue(k, v, p->symDest, 9, "bbbbbbbb", 0x4, &p->given);
    if (k == "User_ID") return textValue(k, v, p->userId, 9, "xxxxxxxx", 0x8, &p->given);
    if (k == "TCP/IP_Host_Name")
        return textValue(k, v, p->host, 65, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0x80,
                         &p->given);
    if (k == "SNA_TP_Name") return textValue(k, v, p->tpName, 9, "bbbbbbbb", 0x2, &p->given);
    if (k == "Gateway_Alternate") return textValue(k, v, p->gateway, 9, "nnnnnnnn", 0x200, &p->given);
    if (k == "Passwd_Encrypt_Method") {
        // "crypt" is method 0, which the export writes for it.
        int code = 0;
        bool set = false;
        // "crypt" has code 0, so the bit 0x40 is what keeps it: without the bit the writer would
        // store its default, 1 for basic.
        if (!choice(k, v, {{"basic", 1}, {"crypt", 0}}, &code, &set)) return false;
        if (set) {
            p->method = static_cast<unsigned char>(code);
            p->given |= 0x40;
        }
        return true;
    }
    if (k == "TCP/IP_Port_Number") {
        char digits[8];
        bool empty = false;
        if (!read(v, digits, 6, nullptr, k, &empty)) return false;
        long port = 0;
        // A character that is not a digit turns port into -1, and the test for port >= 0 keeps it
        // there: "8a0" goes 8, -1, -1. At most five digits are read, so the number cannot
        // overflow, but 99999 is still possible and needs the upper limit below.
        for (const char* c = digits; *c; ++c) port = *c >= '0' && *c <= '9' && port >= 0 ? port * 10 + (*c - '0') : -1;
        if (port < 0 || port > 65535) {
            CID_Entry_Message(6426, kGroup, k.c_str(), v.c_str());
            return false;
        }
        p->port = static_cast<int32_t>(port);
        p->given |= 0x100;
        return true;
    }
    CID_Entry_Message(6409, kGroup, k.c_str(), v.c_str());
    return true;
}

// Stores one keyword of an ASP. Texts and YES/NO flags are looked up in two tables, the keywords
// with other rules follow one by one. Returns false for a bad value; an unknown keyword gets a
// message but returns true.
bool aspKeyword(ML_ASP* a, const std::string& k, const std::string& v) {
    struct Text {
        const char* keyword;
        char* field;
        int size;
        const char* tmpl;
        // The bit has to be the one that the structure gives for the field, because
        // CheckZLinkTable and the writer test these numbers directly.
        uint32_t bit;
    } texts[] = {
        {"Local_ASP_Name", a->localAsp, 9, "UUUUUUUU", 0x1},
        {"Description", a->description, 61, nullptr, 0x2},
        {"Local_MTP_Name", a->localMtp, 9, "UUUUUUUU", 0x4},
        {"Partner_ASP_Name", a->partnerAsp, 9, "UUUUUUUU", 0x8},
        {"Partner_MTP_Name", a->partnerMtp, 9, "UUUUUUUU", 0x10},
        {"Partner_Node_Name", a->partnerNode, 9, "UUUUUUUU", 0x20},
        {"Urgent_Send_Queue", a->sendQueue[0], 9, "uuuuuuuu", 0x40},
        {"Normal_Send_Queue", a->sendQueue[1], 9, "uuuuuuuu", 0x80},
        {"Low_Send_Queue", a->sendQueue[2], 9, "uuuuuuuu", 0x100},
        {"ACK_Wait_Queue", a->ackWait, 9, "uuuuuuuu", 0x200},
        {"Receive_Queue", a->receive, 9, "uuuuuuuu", 0x400},
        {"Application_User_Exit", a->applExit, 9, "AAAAAAAA", 0x2000000},
        {"Security_User_Exit", a->secExit, 9, "AAAAAAAA", 0x4000000},
        {"Security_Key_Modifier", a->keyMod, 9, "AAAAAAAA", 0x8000000},
    };
    for (const Text& t : texts)
        if (k == t.keyword) return textValue(k, v, t.field, t.size, t.tmpl, t.bit, &a->given);
    struct Flag {
        const char* keyword;
        unsigned char* field;
        uint32_t bit;
    } flags[] = {
        {"User_Exit_Flag_1", &a->uxFlag1, 0x8000},   {"User_Exit_Flag_2", &a->uxFlag2, 0x10000},
        {"Autostart", &a->autostart, 0x100000},      {"Authentication", &a->authenticate, 0x800000},
        {"Message_Audit_Logging", &a->audit, 0x10000000},
    };
    int code = 0;
    bool set = false;
    for (const Flag& f : flags) {
        if (k != f.keyword) continue;
        // NO sets the bit as well. For Authentication this matters, as the writer takes a missing
        // keyword for 1.
        if (!choice(k, v, {{"YES", 1}, {"NO", 0}}, &code, &set)) return false;
        if (set) {
            *f.field = static_cast<unsigned char>(code);
            a->given |= f.bit;
        }
        return true;
    }
    if (k == "Encryption") {
        char word[64];
        bool empty = false;
        if (!read(v, word, sizeof word, nullptr, k, &empty)) return false;
        if (empty) return true;
        // YES has to match in full, while for NO the first two letters are enough: "NO" and "NONE"
        // both give 0.
        if (strcmp(word, "YES") != 0 && strncmp(word, "NO", 2) != 0) return invalid(k, v);
        a->encrypt = strcmp(word, "YES") == 0 ? 1 : 0;
        a->given |= 0x80000;
        return true;
    }
    if (k == "Preferred_Connection") {
        if (!choice(k, v, {{"SNA APPC", 1}, {"TCP/IP", 2}}, &code, &set)) return false;
        if (set) {
            a->prefConnection = static_cast<uint16_t>(code);
            a->given |= 0x2000;
        }
        return true;
    }
    if (k == "Transfer_Format") {
        // Two characters travel in one code, the format in the high byte and the text encoding in
        // the low one. "Line EBCDIC" is 'N' << 8 | 'E', 0x4E45, and is split below into format1
        // 'N' and format2 'E'. Both bits are set together.
        if (!choice(k, v, {{"Queue Buffer", 'Q' << 8 | 'A'}, {"Line ASCII", 'N' << 8 | 'A'}, {"Line EBCDIC", 'N' << 8 | 'E'}},
                    &code, &set))
            return false;
        if (set) {
            a->format1 = static_cast<unsigned char>(code >> 8);
            a->format2 = static_cast<unsigned char>(code & 0xFF);
            a->given |= 0x20000 | 0x40000;
        }
        return true;
    }
    if (k == "State_of_Receiving_Process") {
        if (!choice(k, v, {{"Enabled", 0}, {"Disabled", 1}}, &code, &set)) return false;
        if (set) {
            a->recvDisabled = static_cast<unsigned char>(code);
            a->given |= 0x400000;
        }
        return true;
    }
    if (k == "Outbound_Trace_Level") return traceLevel(k, v, &a->traceLevel, 0x1000000, &a->given);
    CID_Entry_Message(6409, kGroup, k.c_str(), v.c_str());
    return true;
}

// The groups nested in a partner node or an ASP: an ASP group of the next number
// takes an entry of its own whose keywords are all refused; any other is an error.
bool nestedGroup(Table& t, const Walk& outer, const std::string& name, const std::string& body, int* number) {
    // The number goes up even when the name is wrong. The first nested group has to be "ASP1"; if
    // it is "ASP3", an error is reported and the next one is still expected to be "ASP2".
    ++*number;
    if (name != "ASP" + std::to_string(*number)) {
        CID_Entry_Message(6410, kGroup, "ASP", std::to_string(*number).c_str(), name.c_str());
        return false;
    }
    // The new record is never filled, so it has no Local_ASP_Name, which CheckZLinkTable reports
    // as an error.
    t.add(ML_ASP_KIND, t.asps);
    Walk walk(outer, body);
    std::string k, v;
    int kind;
    bool ok = true;
    while (walk.next(k, v, kind)) {
        // A further group inside is an error, a plain keyword only a warning. Either way the walk
        // goes on to the end of the body.
        if (kind == CID_KIND_GROUP) {
            CID_Entry_Message(6411, "three", kGroup);
            ok = false;
        } else {
            CID_Entry_Message(6411, "three", "ZIBOL Link ");
        }
    }
    return ok;
}

// The group "ZIBOL_Link": the number of entries, or -1 after an error.
int parse(Table& t, const std::string& body) {
    bool ok = true;
    Walk outer(body.c_str());
    std::string group, value;
    int kind;
    while (outer.next(group, value, kind)) {
        if (kind != CID_KIND_GROUP) {
            // A plain keyword directly under "ZIBOL_Link" is only reported; ok stays as it is and
            // the import goes on.
            CID_Entry_Message(6406, kGroup);
            continue;
        }
        Walk inner(outer, value);
        std::string k, v;
        int itemKind;
        if (group == "Local_Node") {
            // One local node: a second one would be a second row of the one node.
            if (!t.locals.empty()) {
                message(6402, "Local_Node");
                ok = false;
                continue;
            }
            ML_LOCAL* l = t.add(ML_LOCAL_KIND, t.locals);
            while (inner.next(k, v, itemKind)) {
                if (itemKind == CID_KIND_GROUP) {
                    CID_Entry_Message(6411, "two", "ZIBOL Link Local Node");
                    ok = false;
                } else {
                    // The call stands before "&& ok" on purpose: the other way round, the first
                    // error would keep the later keywords from being read and reported. The calls
                    // for partner nodes and ASPs below are ordered alike.
                    ok = localKeyword(l, k, v) && ok;
                }
            }
        } else if (group == "Partner_Nodes" || group == "Application_Support") {
            const bool partners = group == "Partner_Nodes";
            const char* member = partners ? "Partner_Node" : "ASP";
            while (inner.next(k, v, itemKind)) {
                // A group "Partner_Nodes" may hold only "Partner_Node" groups and
                // "Application_Support" only "ASP" groups. Anything else is an error, and no
                // record is made for it.
                if (itemKind != CID_KIND_GROUP || k != member) {
                    CID_Entry_Message(6409, kGroup, k.c_str(), itemKind == CID_KIND_GROUP ? "(...)" : v.c_str());
                    ok = false;
                    continue;
                }
                // Exactly one of p and a is set, by the kind of the outer group, and partners
                // picks the matching keyword function below.
                ML_PARTNER* p = partners ? t.add(ML_PARTNER_KIND, t.partners) : nullptr;
                ML_ASP* a = partners ? nullptr : t.add(ML_ASP_KIND, t.asps);
                Walk fields(inner, v);
                std::string fk, fv;
                // The nested number starts again for each partner node or ASP.
                int fieldKind, nested = 0;
                while (fields.next(fk, fv, fieldKind)) {
                    if (fieldKind == CID_KIND_GROUP)
                        ok = nestedGroup(t, fields, fk, fv, &nested) && ok;
                    else
                        ok = (partners ? partnerKeyword(p, fk, fv) : aspKeyword(a, fk, fv)) && ok;
                }
            }
        } else {
            CID_Entry_Message(6409, kGroup, group.c_str(), "(...)");
            ok = false;
        }
    }
    // Names given twice.
    for (size_t i = 0; i < t.partners.size(); ++i)
        for (size_t j = i + 1; j < t.partners.size(); ++j)
            if (t.partners[i]->node[0] && strcmp(t.partners[i]->node, t.partners[j]->node) == 0) {
                message(6413, "ZIBOL_Link (PartnerNodeName) ", t.partners[j]->node);
                ok = false;
            }
    // Compares each pair once, so three ASPs of one name give three messages, for the pairs 0-1,
    // 0-2 and 1-2. ASPs without a name are left out, since the check reports them as incomplete.
    for (size_t i = 0; i < t.asps.size(); ++i)
        for (size_t j = i + 1; j < t.asps.size(); ++j)
            if (t.asps[i]->localAsp[0] && strcmp(t.asps[i]->localAsp, t.asps[j]->localAsp) == 0) {
                message(6413, "ZIBOL_Link (ASP Name) ", t.asps[j]->localAsp);
                ok = false;
            }
    // The count covers the records of all kinds, so one local node, two partner nodes and three
    // ASPs give 6.
    return ok ? static_cast<int>(t.entries.size()) : -1;
}

// The product and purpose id of a queue of the area's names table; false when it is none.
bool queueOfArea(const char* queue, std::string* product, uint16_t* purposeId, bool* failed) {
    BTPurposeRec group{};
    // A negative result is an internal failure and sets *failed, 0 means that the queue is
    // unknown. Both return false, so the caller has to look at *failed to tell them apart. *failed
    // is never reset here.
    int found = QueueOfArea(queue, kGroup, product, &group);
    if (found < 0) *failed = true;
    if (found <= 0) return false;
    *purposeId = group.groupNumber;
    return true;
}

// 0, or 8 after an internal failure; *error after the messages of faulty entries.
int CheckZLinkTable(Table& t, bool* error) {
    *error = false;
    // Entries without a name can only be pointed out by their position, so partner nodes and ASPs
    // are counted separately, from 1, in file order.
    int partner = 0, asp = 0;
    std::vector<const ML_ASP*> earlier;
    for (auto& entry : t.entries) {
        if (entry->kind == ML_LOCAL_KIND) {
            if (!(static_cast<ML_LOCAL*>(entry->record)->given & 0x1)) {
                message(6510, kGroup, "Local_Node", "Nodename");
                *error = true;
            }
            continue;
        }
        if (entry->kind == ML_PARTNER_KIND) {
            ++partner;
            if (!(static_cast<ML_PARTNER*>(entry->record)->given & 0x1)) {
                message(6510, kGroup, ("Partner_Node no. " + std::to_string(partner)).c_str(), "Nodename");
                *error = true;
            }
            continue;
        }
        const ML_ASP* a = static_cast<ML_ASP*>(entry->record);
        ++asp;
        // The later messages identify an ASP by its name, so without one the check ends here. The
        // 0 says that the check itself worked; the fault is in *error.
        if (!(a->given & 0x1)) {
            message(6510, kGroup, ("ASP no. " + std::to_string(asp)).c_str(), "Local_ASP_Name");
            *error = true;
            return 0;
        }
        const char* name = a->localAsp;
        if (!(a->given & 0x8)) {
            message(6526, name, "Partner_ASP_Name");
            *error = true;
        }
        if (!(a->given & 0x20)) {
            message(6526, name, "Partner_Node");
            *error = true;
        } else {
            bool known = false;
            // All partner nodes of the file are searched, so they may stand before or after the
            // ASPs that name them.
            for (const auto& p : t.partners) known = known || strcmp(p->node, a->partnerNode) == 0;
            if (!known) {
                message(6559, name, a->partnerNode);
                *error = true;
            }
        }
        // Encryption needs authentication. Only an explicit "Authentication" = "NO" is refused, as
        // the writer stores 1 when the keyword is missing.
        if (a->encrypt == 1 && (a->given & 0x800000) && a->authenticate == 0) {
            message(6427, kGroup, "Local_ASP_Name", name, "Nodename", a->partnerNode, "Encryption", "Authentication");
            *error = true;
        }
        bool failed = false;
        // A queue of the area of product ZIBOL LINK with the purpose id of its role.
        auto role = [&](const char* queue, uint16_t purpose, int notFound, int wrong) {
            std::string product;
            uint16_t id = 0;
            if (!queueOfArea(queue, &product, &id, &failed)) {
                // After an internal failure no message blames the queue; the code after the role
                // checks reports 4000 instead and returns 8.
                if (!failed) message(notFound, name, queue);
                *error = true;
            } else if (product != "ZIBOL LINK" || id != purpose) {
                message(wrong, name, queue);
                *error = true;
            }
        };
        bool anySend = false;
        for (int q = 0; q < 3; ++q) {
            // The shift gives 0x40, 0x80 and 0x100 for the urgent, normal and low queue. The
            // message numbers move along: the low queue, q = 2, has 6530 when unknown and 6535
            // when it has the wrong role.
            if (!(a->given & (0x40u << q))) continue;
            anySend = true;
            role(a->sendQueue[q], 2, 6528 + q, 6533 + q);
        }
        // A receive queue is required, an ACK wait queue is checked only if given, and of the
        // three send queues at least one has to be there.
        if (!(a->given & 0x400)) {
            message(6526, name, "Receive_Queue");
            *error = true;
        } else {
            role(a->receive, 1, 6531, 6536);
        }
        if (a->given & 0x200) role(a->ackWait, 3, 6532, 6537);
        if (failed) {
            message(4000);
            return 8;
        }
        if (!anySend) {
            message(6527, name);
            *error = true;
        }
        // One queue may not serve two priorities of the same ASP. Empty slots are skipped,
        // otherwise two missing queues would count as equal.
        for (int q = 0; q < 3; ++q)
            for (int r = q + 1; r < 3; ++r)
                if (a->sendQueue[q][0] && strcmp(a->sendQueue[q], a->sendQueue[r]) == 0) {
                    message(6538, name);
                    *error = true;
                }
        // A send queue may belong to one ASP only. Comparing with the earlier ASPs alone covers
        // each pair once; the message goes to the later ASP and names the earlier one.
        for (const ML_ASP* before : earlier)
            for (const auto& mine : a->sendQueue)
                for (const auto& theirs : before->sendQueue)
                    if (mine[0] && strcmp(mine, theirs) == 0) {
                        message(6539, name, mine, before->localAsp);
                        *error = true;
                    }
        earlier.push_back(a);
    }
    return 0;
}

}  // namespace

// Returns 0 when the rows were written or the file has no entries, else 1, on which the main
// program rolls the whole run back. It does not look at the test mode: a test writes the rows too,
// and the rollback at its end takes them away.
int ImportZibolLink(const char* fileName) {
    Table t;
    int count = 0;
    auto walk = [](void* table, const std::string& body) { return parse(*static_cast<Table*>(table), body); };
    if (int read = ReadComponentGroup(fileName, kGroup, "\n    serious error in CID parsing - end of execution\n", false,
                                      walk, &t, &count);
        read != 0)
        return 1;
    if (count < 0) return 1;
    // With no entries the writer is not called, so the existing rows stay; an empty group does not
    // clear the tables.
    if (count == 0) {
        printf("\n\n   no Entries in ZLink Table detected \n");
        printf("\n\n   --> Nothing to do --- end \n");
        return 0;
    }
    bool error = false;
    if (int checked = CheckZLinkTable(t, &error); checked != 0) {
        char text[80];
        snprintf(text, sizeof text, "CheckZLinkTable () returns %d (counter: %d)", checked, count);
        QRXProgTrace("     ", 1, "hlimp", "ImportZibolLink", "", 0, 0, __FILE__, __LINE__, text);
        message(4000);
        return 1;
    }
    if (error) {
        message(6405, kGroup);
        return 1;
    }
    std::vector<CTL_ENTRY*> pointers;
    for (auto& e : t.entries) pointers.push_back(e.get());
    int32_t sqlcode = 0;
    // The writer takes the last index for this type, hence the - 1; count is above 0 here, so
    // there is at least one pointer. Its failure code 4 becomes 1, and the SQL code is not used
    // further, as the writer has already given its messages.
    return WriteControlTables(CTL_ZIBOL_LINK, pointers.data(), static_cast<int>(pointers.size()) - 1, &sqlcode) == 0 ? 0
                                                                                                                     : 1;
}
